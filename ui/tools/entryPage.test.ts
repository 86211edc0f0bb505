import { describe, expect, it } from 'vitest';
import {
  BACKDROP_SHOWN_AT,
  BACKDROP_SHOWN_CLASS,
  ENTRY_FONT_FACES,
  ENTRY_LOGO_ID,
  MENU_TEXT_MARK,
} from '../src/app/menuMark';
import {
  fontFile,
  insertIntoRoot,
  ruleValue,
  SHEET_AFTER_FRAME_LIMIT_MS,
  START_AFTER_FRAME_MS,
  START_WITHOUT_FRAME_MS,
  startAfterMenuPaint,
  styleWithoutBlocking,
} from './entryPage';

describe('insertIntoRoot', () => {
  const page = '<body>\n    <div id="root"></div>\n  </body>';

  it('puts the markup inside the empty root element, taking replacement patterns literally', () => {
    expect(insertIntoRoot(page, '<p>$& and $1</p>')).toBe(
      '<body>\n    <div id="root"><p>$& and $1</p></div>\n  </body>',
    );
  });

  it.each([
    ['no root element', '<body></body>'],
    ['a root that is not empty', '<div id="root"><p>x</p></div>'],
  ])('refuses a page with %s', (_, html) => {
    expect(() => insertIntoRoot(html, '<p>menu</p>')).toThrow(/no empty root element/);
  });
});

describe('startAfterMenuPaint', () => {
  const built = [
    '<html><head>',
    '<script type="module" crossorigin src="/assets/index-abc.js"></script>',
    '<link rel="stylesheet" crossorigin href="/assets/index-abc.css">',
    '</head><body><div id="root"><p>menu</p></div></body></html>',
  ].join('\n');

  /** Runs the page's starter with recorded stand-ins for the document, observer and timers. */
  function runStarter(
    html: string,
    visibilityState = 'visible',
    sheet?: { rel: string },
    logo?: { removed: boolean },
  ) {
    const code = /<script>\n([\s\S]*?)<\/script>/.exec(html)?.[1];
    if (!code) throw new Error('no starter script');
    const appended: { type: string; src: string; crossOrigin: string }[] = [];
    let observe: ((list: { getEntries(): { identifier: string }[] }) => void) | undefined;
    let observed: unknown;
    let disconnected = false;
    const timers: { ms: number; run: () => void }[] = [];
    let frame: (() => void) | undefined;
    const classes = new Set<string>();
    const attributes = new Map<string, string>();
    let now = 0;
    const document = {
      visibilityState,
      documentElement: {
        classList: { add: (name: string) => classes.add(name) },
        setAttribute: (name: string, value: string) => attributes.set(name, value),
      },
      createElement: () => ({ type: '', src: '', crossOrigin: '' }),
      // The brand's logo drawn before the sheet (styleWithoutBlocking).
      getElementById: (id: string) =>
        id === ENTRY_LOGO_ID && logo ? { remove: () => (logo.removed = true) } : null,
      // The style sheet's link while it is still only fetched (styleWithoutBlocking).
      querySelector: (selector: string) =>
        selector === 'link[rel="preload"][as="style"]' && sheet?.rel === 'preload' ? sheet : null,
      head: { appendChild: (node: (typeof appended)[number]) => appended.push(node) },
    };
    const performance = { now: () => now };
    class Observer {
      constructor(callback: typeof observe) {
        observe = callback;
      }
      observe(options: unknown) {
        observed = options;
      }
      disconnect() {
        disconnected = true;
      }
    }
    const setTimeout = (run: () => void, ms: number) => timers.push({ run, ms });
    const requestAnimationFrame = (run: () => void) => {
      frame = run;
    };
    // The page's own inline script, given these stand-ins for the browser's globals.
    // eslint-disable-next-line @typescript-eslint/no-implied-eval
    const starter = new Function(
      'document',
      'PerformanceObserver',
      'setTimeout',
      'requestAnimationFrame',
      'performance',
      code,
    ) as (...globals: unknown[]) => void;
    starter(document, Observer, setTimeout, requestAnimationFrame, performance);
    const timer = (ms: number) => {
      const found = timers.find((t) => t.ms === ms);
      if (!found) throw new Error(`no ${ms} ms timer among ${timers.map((t) => t.ms).join(', ')}`);
      return found;
    };
    return {
      appended,
      observed,
      /** The backdrop's state on the document element: shown, and since when. */
      backdrop: () => ({
        shown: classes.has(BACKDROP_SHOWN_CLASS),
        at: attributes.get(BACKDROP_SHOWN_AT),
      }),
      setNow: (ms: number) => {
        now = ms;
      },
      paint: (...identifiers: string[]) => {
        observe?.({ getEntries: () => identifiers.map((identifier) => ({ identifier })) });
      },
      frame: () => frame?.(),
      timer,
      disconnected: () => disconnected,
    };
  }

  const started = [{ type: 'module', src: '/assets/index-abc.js', crossOrigin: 'anonymous' }];

  it('preloads the entry script in the head and starts it only when the menu text is painted', () => {
    const html = startAfterMenuPaint(built);
    expect(html).toContain('<link rel="modulepreload" crossorigin href="/assets/index-abc.js">');
    expect(html).not.toContain('<script type="module"');
    const page = runStarter(html);
    expect(page.observed).toEqual({ type: 'element', buffered: true });
    page.frame();
    page.paint('other-mark');
    expect(page.appended).toEqual([]);
    // The first frame holds the text alone: the backdrop waits for the text's paint.
    expect(page.backdrop()).toEqual({ shown: false, at: undefined });
    page.setNow(412.5);
    page.paint('other-mark', MENU_TEXT_MARK);
    expect(page.appended).toEqual(started);
    expect(page.backdrop()).toEqual({ shown: true, at: '412.5' });
    expect(page.disconnected()).toBe(true);
    // A later paint or a time limit does not start it a second time, nor move the fade's start.
    page.setNow(2000);
    page.paint(MENU_TEXT_MARK);
    page.timer(START_AFTER_FRAME_MS).run();
    page.timer(START_WITHOUT_FRAME_MS).run();
    expect(page.appended).toEqual(started);
    expect(page.backdrop()).toEqual({ shown: true, at: '412.5' });
  });

  it.each([
    ['still only fetched', 'preload', 'stylesheet', true],
    ['already switched on', 'stylesheet', 'stylesheet', false],
  ])(
    'switches the style sheet on when it starts the script if it is %s, and takes the logo copy away with it',
    (_, before, after, logoRemoved) => {
      const sheet = { rel: before };
      const logo = { removed: false };
      const page = runStarter(startAfterMenuPaint(built), 'visible', sheet, logo);
      page.frame();
      expect(sheet.rel).toBe(before);
      page.timer(START_AFTER_FRAME_MS).run();
      expect(sheet.rel).toBe(after);
      expect(logo.removed).toBe(logoRemoved);
      expect(page.appended).toEqual(started);
    },
  );

  it.each([
    ['a frame came but no paint was reported', true, START_AFTER_FRAME_MS],
    ['no frame came', false, START_WITHOUT_FRAME_MS],
  ])('starts the script after a time limit when %s', (_, framed, limit) => {
    const page = runStarter(startAfterMenuPaint(built));
    if (framed) page.frame();
    page.timer(limit).run();
    expect(page.appended).toEqual(started);
    expect(page.backdrop().shown).toBe(true);
  });

  it('starts the script and shows the backdrop at once in a hidden page, where nothing is painted', () => {
    const page = runStarter(startAfterMenuPaint(built), 'hidden');
    expect(page.appended).toEqual(started);
    expect(page.backdrop()).toEqual({ shown: true, at: '0' });
  });

  it.each([
    ['no module script', built.replace(/<script type="module"[^\n]*\n/, '')],
    [
      'two module scripts',
      built.replace('</head>', '<script type="module" crossorigin src="/b.js"></script></head>'),
    ],
    ['no end of body', built.replace('</body>', '')],
  ])('refuses a page with %s', (_, html) => {
    expect(() => startAfterMenuPaint(html)).toThrow(/entry page/);
  });
});

describe('styleWithoutBlocking', () => {
  const faces = ENTRY_FONT_FACES.map(([family, weight]) => {
    const file = `/assets/${family.replaceAll(' ', '-')}-${weight}`;
    return (
      `@font-face{font-family:${family === 'Cinzel' ? family : `"${family}"`};font-style:normal;` +
      `font-display:swap;font-weight:${weight};src:url(${file}.woff2) format("woff2"),` +
      `url(${file}.woff) format("woff")}`
    );
  });
  const css =
    faces.join('') +
    ':root{--menu--bg:#123;--bg:#050a09;--bg-raised:#0a0f0e;--text:#dfe4e1;--text-secondary:#fff}' +
    'html,body,#root{height:100%;margin:0}#root{display:block}body{background:var(--bg)}' +
    '*,:before,:after{box-sizing:border-box}body{font-size:15px;line-height:1.4}' +
    '.menu-header{align-items:center;padding:24px clamp(24px,4vw,64px) 0;display:flex}' +
    '.brand{align-items:center;gap:14px;display:flex}' +
    '.brand-logo{filter:drop-shadow(0 0 10px #00d4ff66);width:40px;height:40px}' +
    '.brand-word{font-size:22px}.access{position:relative}.access-button{min-height:42px}' +
    // Rules the header's copy leaves alone: other selectors, and a rule that holds only sometimes.
    '.menu-body{padding:9px}.access-button:hover{color:red}' +
    '@media (width<=900px){.brand-logo{width:30px}}';
  const header =
    '<header class="menu-header"><div class="brand">' +
    '<img class="brand-logo" src="/assets/logo.svg" alt="" width="40" height="40"/>' +
    '<span class="brand-word">TAVRUNE</span></div><div class="access" aria-hidden="true" ' +
    'style="visibility:hidden"><span class="access-button"> </span></div></header>';
  const built = [
    '<html><head>',
    '    <title>HELMBAY</title>',
    '    <script type="module" crossorigin src="/assets/index-abc.js"></script>',
    '    <link rel="stylesheet" crossorigin href="/assets/index-abc.css">',
    `  </head><body><div id="root">${header}<p>menu</p></div></body></html>`,
  ].join('\n');

  it('paints the base colour at once and fetches the sheet and the menu faces before the script', () => {
    const html = styleWithoutBlocking(built, css);
    expect(html).not.toContain('rel="stylesheet" crossorigin href="/assets/index-abc.css">\n');
    expect(html).toContain(
      '<style>html,body{margin:0;background:#050a09;color:#dfe4e1}#root{display:none}' +
        // The header's copy, laid out by the sheet's own rules for it, only its logo drawn.
        '#entry-logo{position:fixed;top:0;left:0;right:0;font-size:15px;line-height:1.4}' +
        '#entry-logo *{box-sizing:border-box}' +
        '#entry-logo .menu-header{align-items:center;padding:24px clamp(24px,4vw,64px) 0;display:flex}' +
        '#entry-logo .brand{align-items:center;gap:14px;display:flex}' +
        '#entry-logo .brand-logo{filter:drop-shadow(0 0 10px #00d4ff66);width:40px;height:40px}' +
        '#entry-logo .brand-word{font-size:22px}#entry-logo .access{position:relative}' +
        '#entry-logo .access-button{min-height:42px}' +
        '#entry-logo *{visibility:hidden}#entry-logo .brand-logo{visibility:visible}</style>',
    );
    const preloads = [...html.matchAll(/<link rel="preload" as="font" [^>]*href="([^"]+)">/g)];
    expect(preloads.map((match) => match[1])).toEqual(
      ENTRY_FONT_FACES.map(
        ([family, weight]) => `/assets/${family.replaceAll(' ', '-')}-${weight}.woff2`,
      ),
    );
    expect(html).toContain(
      '<link rel="preload" as="style" crossorigin href="/assets/index-abc.css" ' +
        'onload="this.onload=null;helmbaySheetIn(this)">',
    );
    // Without scripts the sheet is linked as usual, and the logo's copy is not drawn.
    expect(html).toContain(
      '<noscript><link rel="stylesheet" crossorigin href="/assets/index-abc.css">' +
        '<style>#entry-logo{display:none}</style></noscript>',
    );
    // The header's copy comes first in the body, out of the way of assistive technology.
    expect(html).toContain(
      `<body><div id="entry-logo" aria-hidden="true" inert>${header.replace(
        '<img ',
        '<img onload="helmbayLogoIn()" onerror="helmbayLogoIn()" ',
      )}</div><div id="root">`,
    );
    const order = ['<title>', '<style>', 'as="font"', 'as="style"', '<script type="module"'];
    const at = order.map((marker) => html.indexOf(marker));
    expect(at.every((position) => position >= 0)).toBe(true);
    expect([...at].sort((a, b) => a - b)).toEqual(at);
  });

  /**
   * The head's script and the sheet's load handler, run with stand-ins for the engine's frames,
   * timers and document; `load()` is the sheet's arrival.
   */
  function runHead(html: string) {
    const script = /<script>(var helmbayFirstFrame[\s\S]*?)<\/script>/.exec(html)?.[1];
    const handler = /onload="([^"]+)"/.exec(html)?.[1];
    if (!script || !handler) throw new Error('no sheet script or load handler');
    const frames: (() => void)[] = [];
    const timers: { ms: number; run: () => void }[] = [];
    const logo = { removed: false };
    let layouts = 0;
    const window: { helmbayLogoIn?: () => void } = {};
    const document = {
      getElementById: (id: string) =>
        id === ENTRY_LOGO_ID ? { remove: () => (logo.removed = true) } : null,
      body: {
        get offsetWidth() {
          layouts += 1;
          return 1920;
        },
      },
    };
    const link: { rel: string; onload: unknown } = { rel: 'preload', onload: 'set' };
    // The page's code, given these stand-ins for the browser's globals; `this` is the link.
    // eslint-disable-next-line @typescript-eslint/no-implied-eval
    const page = new Function(
      'requestAnimationFrame',
      'setTimeout',
      'document',
      'window',
      'link',
      `${script}\nreturn function () { (function () { ${handler} }).call(link); };`,
    ) as (...globals: unknown[]) => () => void;
    const load = page(
      (run: () => void) => frames.push(run),
      (run: () => void, ms: number) => timers.push({ run, ms }),
      document,
      window,
      link,
    );
    const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
    /** Runs the frames asked for so far, then what they left to run right after them. */
    const frame = async () => {
      frames.splice(0).forEach((run) => {
        run();
      });
      timers
        .filter((timer) => timer.ms === 0)
        .forEach((timer) => {
          timer.run();
        });
      await settle();
    };
    return {
      link,
      logo,
      timers,
      load,
      settle,
      frame,
      logoIn: () => window.helmbayLogoIn?.(),
      layouts: () => layouts,
    };
  }

  it("tells the page when the logo's picture is in, loaded or not", () => {
    const html = styleWithoutBlocking(built, css);
    expect(html).toContain(
      '<img onload="helmbayLogoIn()" onerror="helmbayLogoIn()" class="brand-logo" src="/assets/logo.svg"',
    );
  });

  it('switches the sheet on from its own load handler once a frame has drawn the logo', async () => {
    const head = runHead(styleWithoutBlocking(built, css));
    head.load();
    await head.frame();
    // In before the logo: frames without it do not count.
    expect(head.link).toEqual({ rel: 'preload', onload: null });
    head.logoIn();
    await head.settle();
    expect(head.link.rel).toBe('preload');
    expect(head.logo.removed).toBe(false);
    // Right after the frame that draws the logo, in a task of its own: the menu, with its own
    // logo, styled and laid out at once.
    await head.frame();
    expect(head.link).toEqual({ rel: 'stylesheet', onload: null });
    expect(head.logo.removed).toBe(true);
    expect(head.layouts()).toBe(1);
  });

  it('switches the sheet on at once when it arrives after the logo was drawn, or after a while when no frame comes', async () => {
    const drawn = runHead(styleWithoutBlocking(built, css));
    drawn.logoIn();
    await drawn.frame();
    drawn.load();
    await drawn.settle();
    expect(drawn.link.rel).toBe('stylesheet');

    // A page that draws no frames (hidden), or whose logo never comes, waits a short while, not
    // for ever.
    const hidden = runHead(styleWithoutBlocking(built, css));
    hidden.load();
    hidden.logoIn();
    await hidden.settle();
    expect(hidden.link.rel).toBe('preload');
    hidden.timers.find((timer) => timer.ms === SHEET_AFTER_FRAME_LIMIT_MS)?.run();
    await hidden.settle();
    expect(hidden.link.rel).toBe('stylesheet');
    expect(hidden.logo.removed).toBe(true);
  });

  it('keeps working after the script is moved behind the menu paint', () => {
    const html = startAfterMenuPaint(styleWithoutBlocking(built, css));
    expect(html.indexOf('as="style"')).toBeLessThan(html.indexOf('rel="modulepreload"'));
    expect(html).not.toContain('<script type="module"');
  });

  it.each([
    [
      'a sheet that never shows the root',
      built,
      css.replace('#root{display:block}', ''),
      /never shows the root/,
    ],
    [
      'a root shown by another selector only',
      built,
      css.replace('#root{display:block}', '#rooted{display:block}'),
      /never shows the root/,
    ],
    [
      'a missing menu face',
      built,
      faces.slice(1).join('') + css.slice(faces.join('').length),
      /no woff2 face for Cinzel 600/,
    ],
    ['no base colour', built, css.replace('--bg:#050a09;', ''), /sets no --bg/],
    [
      'a menu header without the brand logo',
      built.replace(/<img class="brand-logo"[^>]*>/, ''),
      css,
      /no brand logo in its menu header/,
    ],
    ['a menu without its header', built.replace(header, ''), css, /no brand logo/],
    [
      'a sheet without a rule for the header',
      built,
      css.replace('.access-button{min-height:42px}', ''),
      /no rule for \.access-button/,
    ],
    [
      'a sheet without the text size the header inherits',
      built,
      css.replace('font-size:15px;', ''),
      /no font-size for body/,
    ],
    [
      'no module script',
      built.replace(/ *<script type="module"[^\n]*\n/, ''),
      css,
      /no module entry script/,
    ],
  ])('refuses %s', (_, html, sheet, message) => {
    expect(() => styleWithoutBlocking(html, sheet)).toThrow(message);
  });
});

describe('ruleValue', () => {
  const css =
    '.brand,.menu-header{gap:2px}.menu-header{z-index:3;padding:1px 2px}' +
    '.menu-header-extra{padding:9px}.x .menu-header{padding:8px}.menu-header{padding:5px;color:red}';

  it.each([
    ['.menu-header', 'padding', '5px'],
    ['.menu-header', 'z-index', '3'],
    ['.menu-header', 'color', 'red'],
    ['.brand,.menu-header', 'gap', '2px'],
  ])(
    'reads %s %s as the rules for exactly that selector set it, the last one winning',
    (selector, property, value) => {
      expect(ruleValue(css, selector, property)).toBe(value);
    },
  );

  it.each([
    ['.menu-header', 'margin'],
    ['.brand', 'gap'],
    ['.menu', 'padding'],
  ])('refuses %s %s, which no rule for exactly that selector sets', (selector, property) => {
    expect(() => ruleValue(css, selector, property)).toThrow(/sets no/);
  });
});

describe('fontFile', () => {
  const css = [
    "@font-face{font-family:'Cinzel';font-weight:600;src:url('/a/cinzel-600.woff2') format('woff2')}",
    '@font-face{font-family:Cinzel;font-weight:700;src:url(/a/cinzel-700.woff) format("woff"),url(/a/cinzel-700.woff2) format("woff2")}',
    '@font-face{font-family:"Share Tech Mono";font-weight:400;src:url(/a/stm.woff2)}',
    '@font-face{font-family:"Share Tech";font-weight:400;src:url(/a/st.woff2)}',
  ].join('');

  it.each([
    ['Cinzel', 600, '/a/cinzel-600.woff2'],
    ['Cinzel', 700, '/a/cinzel-700.woff2'],
    ['Share Tech Mono', 400, '/a/stm.woff2'],
    ['Share Tech', 400, '/a/st.woff2'],
  ])('finds %s %i', (family, weight, file) => {
    expect(fontFile(css, family, weight)).toBe(file);
  });

  it.each([
    ['Cinzel', 60],
    ['Cinzel', 400],
    ['Share', 400],
  ])('refuses %s %i, which the sheet does not have', (family, weight) => {
    expect(() => fontFile(css, family, weight)).toThrow(/no woff2 face/);
  });
});
