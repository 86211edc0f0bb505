// Build step: the entry page carries the main menu's static markup inside its root element
// (src/app/menuSkeleton.tsx), rendered from the menu's own components when the console is built;
// its first frame waits for nothing but the page itself, the menu comes up once its style sheet
// and letters are in, and the application's script starts only once that menu has reached the
// screen.

import react from '@vitejs/plugin-react';
import {
  createServer,
  type IndexHtmlTransformContext,
  type Plugin,
  type ResolvedConfig,
} from 'vite';
import {
  BACKDROP_SHOWN_AT,
  BACKDROP_SHOWN_CLASS,
  ENTRY_FONT_FACES,
  ENTRY_LOGO_ID,
  MENU_TEXT_MARK,
} from '../src/app/menuMark.ts';

const EMPTY_ROOT = '<div id="root"></div>';
const ROOT_START = '<div id="root">';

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
const STYLESHEET = /<link rel="stylesheet" crossorigin href="([^"]+)">/g;

// A rule of the entry sheet that puts the root element back into the layout.
const ROOT_SHOWN = /(?:^|[\s,;{}])#root\s*\{[^}]*\bdisplay:\s*block/;

/** The value of a custom property set in `css` (the first setting). */
function customProperty(css: string, name: string): string {
  const found = new RegExp(`(?:^|[\\s;{])${name}:\\s*([^;}]+)`).exec(css)?.[1]?.trim();
  if (found === undefined) throw new Error(`the entry style sheet sets no ${name}`);
  return found;
}

/** The woff2 file of the @font-face in `css` for family and weight. */
export function fontFile(css: string, family: string, weight: number): string {
  for (const [, block = ''] of css.matchAll(/@font-face\s*\{([^}]*)\}/g)) {
    const named = /font-family:\s*(['"]?)([^;'"}]+)\1/.exec(block)?.[2]?.trim();
    const heavy = /font-weight:\s*(\d+)/.exec(block)?.[1];
    const file = /url\(\s*(['"]?)([^'")]+\.woff2)\1\s*\)/.exec(block)?.[2];
    if (named === family && Number(heavy) === weight && file) return file;
  }
  throw new Error(`the entry style sheet has no woff2 face for ${family} ${weight}`);
}

/**
 * The declarations of each rule of `css` whose selector is exactly `selector`, in order, outside
 * any at-rule (a rule inside @media or @supports holds only sometimes).
 */
function ruleBodies(css: string, selector: string): string[] {
  const escaped = selector.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
  return [...css.matchAll(new RegExp(`(?<=^|\\})\\s*${escaped}\\s*\\{([^}]*)\\}`, 'g'))].map(
    (match) => match[1]?.trim() ?? '',
  );
}

/**
 * The value of `property` that the rules of `css` whose selector is exactly `selector` give it (the
 * last such rule that sets it), outside any at-rule.
 */
export function ruleValue(css: string, selector: string, property: string): string {
  let found: string | undefined;
  for (const body of ruleBodies(css, selector)) {
    // A later rule of the same selector overrides an earlier one.
    found = new RegExp(`(?:^|;)\\s*${property}\\s*:\\s*([^;]+)`).exec(body)?.[1]?.trim() ?? found;
  }
  if (found === undefined)
    throw new Error(`the entry style sheet sets no ${property} for ${selector}`);
  return found;
}

/** The declarations of the rules of `css` whose selector is exactly `selector`, outside at-rules. */
function ruleBody(css: string, selector: string): string {
  const bodies = ruleBodies(css, selector).filter(Boolean);
  if (bodies.length === 0) throw new Error(`the entry style sheet has no rule for ${selector}`);
  return bodies.join(';');
}

/**
 * How long the sheet waits, at most, for the page's first frame before it is switched on anyway
 * (a page that draws no frames, being hidden, would otherwise wait for ever).
 */
export const SHEET_AFTER_FRAME_LIMIT_MS = 250;

/**
 * The sheet's rules that lay out the menu's header (the logo, and beside it the brand's word and
 * the operator's access, which set the row's height), each as `[selector in the sheet, selector in
 * the header's copy]`.
 */
const HEADER_RULES: readonly (readonly [string, string])[] = [
  ['*,:before,:after', '*'],
  ['.menu-header', '.menu-header'],
  ['.brand', '.brand'],
  ['.brand-logo', '.brand-logo'],
  ['.brand-word', '.brand-word'],
  ['.access', '.access'],
  ['.access-button', '.access-button'],
];

/**
 * The brand's logo as the first frame draws it, before the style sheet is in: a copy of the static
 * menu's header (#ENTRY_LOGO_ID), laid out by the sheet's own rules for it, fixed at the top of the
 * window where the menu puts its header, everything in it hidden but the logo (no text before its
 * letters are in). The menu's own logo then comes in the same place.
 */
function logoBeforeSheet(html: string, css: string): { rule: string; markup: string } {
  const header = /<header class="menu-header">[\s\S]*?<\/header>/.exec(html)?.[0];
  if (header?.includes('class="brand-logo"') !== true) {
    throw new Error('the entry page has no brand logo in its menu header');
  }
  const scope = `#${ENTRY_LOGO_ID}`;
  const body = (property: string) => `${property}:${ruleValue(css, 'body', property)}`;
  const rule =
    `${scope}{position:fixed;top:0;left:0;right:0;${body('font-size')};${body('line-height')}}` +
    HEADER_RULES.map(([from, to]) => `${scope} ${to}{${ruleBody(css, from)}}`).join('') +
    `${scope} *{visibility:hidden}${scope} .brand-logo{visibility:visible}`;
  return {
    rule,
    // The logo's picture tells the page when it is in (see styleWithoutBlocking).
    markup: `<div id="${ENTRY_LOGO_ID}" aria-hidden="true" inert>${header.replace(
      '<img class="brand-logo"',
      () => '<img onload="helmbayLogoIn()" onerror="helmbayLogoIn()" class="brand-logo"',
    )}</div>`,
  };
}

/**
 * The built page with its style sheet no longer holding back the first frame. A linked sheet in
 * the head blocks rendering until it is in, and then the whole menu's first frame (33 KB of rules,
 * its text in stand-in letters until the fonts arrived) was the page's first frame. Instead, a few
 * rules in the page paint the base colour at once and keep the root element out of the layout;
 * the sheet and the menu's font faces are fetched at once, and the sheet is switched on when it has
 * arrived: its own rule (#root display: block) brings the menu in, styled and in its letters, with
 * no transition starting from an unstyled value (nothing in the root was styled before). Switching
 * it on needs no other script: the starter (startAfterMenuPaint) only does it again should the
 * switch not have happened by the time the application starts.
 *
 * The menu's first frame is heavy (styling and laying out the menu, decoding its faces, drawing its
 * text), and it was the page's first frame: the sheet is in before the engine draws one. So the
 * first frame draws the brand's logo alone, in its place (logoBeforeSheet), and the sheet is
 * switched on right after the first frame that has the logo's picture in it (or after
 * SHEET_AFTER_FRAME_LIMIT_MS should no such frame come), and the menu styled and laid out in the
 * same task, while that frame is still being drawn; the menu's own logo replaces the copy in the
 * frame that brings the menu.
 */
export function styleWithoutBlocking(html: string, css: string): string {
  const sheets = [...html.matchAll(STYLESHEET)].map((match) => match[1]);
  const href = sheets[0];
  if (sheets.length !== 1 || href === undefined) {
    throw new Error(`the entry page needs exactly one style sheet, found ${sheets.length}`);
  }
  if (!ROOT_SHOWN.test(css)) {
    throw new Error(
      'the entry style sheet never shows the root element (#root { display: block })',
    );
  }
  if (!html.includes(ROOT_START)) throw new Error('the entry page has no root element');
  const logo = logoBeforeSheet(html, css);
  const head = [
    `<style>html,body{margin:0;background:${customProperty(css, '--bg')};` +
      `color:${customProperty(css, '--text')}}#root{display:none}${logo.rule}</style>`,
    ...ENTRY_FONT_FACES.map(
      ([family, weight]) =>
        `<link rel="preload" as="font" type="font/woff2" crossorigin href="${fontFile(css, family, weight)}">`,
    ),
    // The sheet, switched on once a frame has drawn the logo.
    '<script>var helmbayFirstFrame=new Promise(function(done){' +
      'window.helmbayLogoIn=function(){requestAnimationFrame(function(){setTimeout(done,0)})};' +
      `setTimeout(done,${SHEET_AFTER_FRAME_LIMIT_MS})});` +
      'function helmbaySheetIn(link){helmbayFirstFrame.then(function(){' +
      `link.rel='stylesheet';var logo=document.getElementById('${ENTRY_LOGO_ID}');` +
      // Styled and laid out at once, while that frame is still being drawn, rather than when the
      // next one begins.
      'if(logo)logo.remove();document.body.offsetWidth})}</script>',
    `<link rel="preload" as="style" crossorigin href="${href}" ` +
      `onload="this.onload=null;helmbaySheetIn(this)">`,
    `<noscript><link rel="stylesheet" crossorigin href="${href}">` +
      `<style>#${ENTRY_LOGO_ID}{display:none}</style></noscript>`,
    '',
  ].join('\n    ');
  const unlinked = html.replace(/[ \t]*<link rel="stylesheet" crossorigin href="[^"]+">\n?/, '');
  // Before the application's script, so that the engine asks for them first.
  const at = unlinked.search(/<script type="module"/);
  if (at < 0) throw new Error('the entry page has no module entry script');
  return (unlinked.slice(0, at) + head + unlinked.slice(at)).replace(
    ROOT_START,
    () => `${logo.markup}${ROOT_START}`,
  );
}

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
    // The style sheet, should its own load handler not have switched it on yet.
    '    var sheet = document.querySelector(\'link[rel="preload"][as="style"]\');',
    '    if (sheet) {',
    "      sheet.rel = 'stylesheet';",
    `      var logo = document.getElementById(${JSON.stringify(ENTRY_LOGO_ID)});`,
    '      if (logo) logo.remove();',
    '    }',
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

/** The text of the emitted file that `href` (an address on the app's origin) names. */
function emittedText(bundle: IndexHtmlTransformContext['bundle'], href: string): string {
  const file = bundle?.[href.replace(/^\//, '')];
  if (file?.type !== 'asset') throw new Error(`the build emitted no ${href}`);
  return typeof file.source === 'string' ? file.source : new TextDecoder().decode(file.source);
}

/**
 * The entry page's style sheet and script tags, rewritten after the build has put them in
 * (styleWithoutBlocking, startAfterMenuPaint).
 */
export function entryScriptAfterMenuPaint(): Plugin {
  return {
    name: 'helmbay-entry-script-after-menu-paint',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler(html, context) {
        const href = [...html.matchAll(STYLESHEET)][0]?.[1] ?? '';
        const css = emittedText(context.bundle, href);
        return startAfterMenuPaint(styleWithoutBlocking(html, css));
      },
    },
  };
}
