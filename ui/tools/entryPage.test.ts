import { describe, expect, it } from 'vitest';
import { BACKDROP_SHOWN_AT, BACKDROP_SHOWN_CLASS, MENU_TEXT_MARK } from '../src/app/menuMark';
import {
  insertIntoRoot,
  START_AFTER_FRAME_MS,
  START_WITHOUT_FRAME_MS,
  startAfterMenuPaint,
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
  function runStarter(html: string, visibilityState = 'visible') {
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
