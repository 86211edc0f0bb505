// Build step: the entry page carries the main menu's static markup inside its root element
// (src/app/menuSkeleton.tsx), rendered from the menu's own components when the console is built,
// and starts the application's script only once that menu has reached the screen.

import react from '@vitejs/plugin-react';
import { createServer, type Plugin, type ResolvedConfig } from 'vite';
import { BACKDROP_SHOWN_AT, BACKDROP_SHOWN_CLASS, MENU_TEXT_MARK } from '../src/app/menuMark.ts';

const EMPTY_ROOT = '<div id="root"></div>';

/** The page with `markup` inside its empty root element. */
export function insertIntoRoot(html: string, markup: string): string {
  if (!html.includes(EMPTY_ROOT)) {
    throw new Error(`the entry page has no empty root element (${EMPTY_ROOT})`);
  }
  return html.replace(EMPTY_ROOT, () => `<div id="root">${markup}</div>`);
}

/**
 * How long the page waits for the static menu's paint, once its first frame is under way, before
 * it starts the application anyway; and how long when no frame comes at all.
 */
export const START_AFTER_FRAME_MS = 1500;
export const START_WITHOUT_FRAME_MS = 4000;

const MODULE_SCRIPT = /<script type="module" crossorigin src="([^"]+)"><\/script>/g;

/**
 * The built page with its module entry script started late: the head fetches and compiles it
 * (modulepreload) while the static menu is parsed, styled and painted, and a small script at the
 * end of the body runs it once the browser reports the menu's text painted. Run at once, its
 * compile and first render held back the menu's first frame; and React replaced the static menu
 * before the paint of that frame had been reported, so the menu's mark got lost. A hidden page
 * starts it at once (nothing to paint first); without element timing it starts a while after the
 * first frame, or after a longer while if no frame comes. Whichever starts it also lets the
 * static menu's backdrop be drawn (BACKDROP_SHOWN_CLASS), one frame after the menu's text.
 */
export function startAfterMenuPaint(html: string): string {
  const scripts = [...html.matchAll(MODULE_SCRIPT)].map((match) => match[1]);
  const src = scripts[0];
  if (scripts.length !== 1 || src === undefined) {
    throw new Error(
      `the entry page needs exactly one module entry script, found ${scripts.length}`,
    );
  }
  if (!html.includes('</body>')) throw new Error('the entry page has no </body>');
  const starter = [
    '<script>',
    '(function () {',
    '  var started = false;',
    '  function start() {',
    '    if (started) return;',
    '    started = true;',
    '    var root = document.documentElement;',
    `    root.setAttribute(${JSON.stringify(BACKDROP_SHOWN_AT)}, String(performance.now()));`,
    `    root.classList.add(${JSON.stringify(BACKDROP_SHOWN_CLASS)});`,
    "    var script = document.createElement('script');",
    "    script.type = 'module';",
    "    script.crossOrigin = 'anonymous';",
    `    script.src = ${JSON.stringify(src)};`,
    '    document.head.appendChild(script);',
    '  }',
    '  try {',
    '    var observer = new PerformanceObserver(function (list) {',
    '      var entries = list.getEntries();',
    '      for (var i = 0; i < entries.length; i++) {',
    `        if (entries[i].identifier === ${JSON.stringify(MENU_TEXT_MARK)}) {`,
    '          observer.disconnect();',
    '          start();',
    '        }',
    '      }',
    '    });',
    "    observer.observe({ type: 'element', buffered: true });",
    '  } catch (error) {',
    '    /* no element timing: the time limits start it */',
    '  }',
    "  if (document.visibilityState === 'hidden') start();",
    '  requestAnimationFrame(function () {',
    `    setTimeout(start, ${START_AFTER_FRAME_MS});`,
    '  });',
    `  setTimeout(start, ${START_WITHOUT_FRAME_MS});`,
    '})();',
    '</script>',
  ].join('\n');
  return html
    .replace(MODULE_SCRIPT, () => `<link rel="modulepreload" crossorigin href="${src}">`)
    .replace('</body>', () => `${starter}\n  </body>`);
}

export function menuOnEntryPage(): Plugin {
  let config: ResolvedConfig | undefined;
  return {
    name: 'helmbay-menu-on-entry-page',
    apply: 'build',
    configResolved(resolved) {
      config = resolved;
    },
    async transformIndexHtml(html) {
      // A module loader of its own renders the menu's components in Node.
      const server = await createServer({
        root: config?.root,
        configFile: false,
        logLevel: 'error',
        appType: 'custom',
        server: { middlewareMode: true, hmr: false, ws: false },
        plugins: [react()],
      });
      try {
        const skeleton = (await server.ssrLoadModule('/src/app/menuSkeleton.tsx')) as {
          menuSkeletonMarkup: () => string;
        };
        return insertIntoRoot(html, skeleton.menuSkeletonMarkup());
      } finally {
        await server.close();
      }
    },
  };
}

/** The entry page's script tag, rewritten after the build has put it in (startAfterMenuPaint). */
export function entryScriptAfterMenuPaint(): Plugin {
  return {
    name: 'helmbay-entry-script-after-menu-paint',
    apply: 'build',
    transformIndexHtml: { order: 'post', handler: startAfterMenuPaint },
  };
}
