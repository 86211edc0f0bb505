import { act, cleanup, render } from '@testing-library/react';
import type { ReactElement } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { Tone } from '../link/hud';
import { HandResizeObserver, recordingContext } from './canvasRecorder';
import { DrawnFigure, DrawnLoadFill, DrawnRingFill, HudSurfaceLayer } from './HudCanvas';

interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

let recorder: ReturnType<typeof recordingContext>;
/** Where the layout puts each element: the surface, and the drawings' elements by label or class. */
let layout: Map<string, Box>;
let fonts: { check: (font: string) => boolean; load: (font: string) => Promise<unknown> } | null;

const SURFACE: Box = { left: 600.4, top: 100, width: 300, height: 97 };

function keyOf(el: Element): string {
  if (el.classList.contains('hud-surface')) return 'surface';
  const label = el.getAttribute('aria-label');
  if (label) return label.split(' ').at(-1) ?? label;
  return el.classList[0] ?? el.tagName;
}

beforeEach(() => {
  recorder = recordingContext();
  layout = new Map([['surface', SURFACE]]);
  fonts = null;
  HandResizeObserver.watching = [];
  vi.stubGlobal('ResizeObserver', HandResizeObserver);
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation(
    () => recorder.context as unknown as CanvasRenderingContext2D,
  );
  vi.spyOn(Element.prototype, 'getBoundingClientRect').mockImplementation(function (this: Element) {
    const b = layout.get(keyOf(this)) ?? { left: 0, top: 0, width: 0, height: 0 };
    return {
      ...b,
      x: b.left,
      y: b.top,
      right: b.left + b.width,
      bottom: b.top + b.height,
    } as DOMRect;
  });
  Object.defineProperty(document, 'fonts', { configurable: true, get: () => fonts ?? undefined });
  const style = document.createElement('style');
  style.textContent =
    '.tone-ok { color: rgb(0, 255, 136); } .tone-crit { color: rgb(255, 71, 87); }' +
    ' .hud-value { font-size: 15px; font-family: Mono; } .hud-load-fill { --text-secondary: #8a9a9a; }';
  document.head.append(style);
});

afterEach(() => {
  cleanup();
  document.head.replaceChildren();
  Reflect.deleteProperty(document, 'fonts');
  Object.defineProperty(window, 'devicePixelRatio', { configurable: true, value: 1 });
  vi.unstubAllGlobals();
});

function Figure(props: { text: string; unit?: string; tone: Tone }): ReactElement {
  return (
    <span className={`hud-value tone-${props.tone}`}>
      <DrawnFigure text={props.text} unit={props.unit ?? 'dBm'} tone={props.tone} />
    </span>
  );
}

/** The layout moved or resized something: the observers report it. */
const relayout = () => {
  HandResizeObserver.resize(0, 0);
};

const texts = () => recorder.drawn('fillText').map((c) => c.args[0]);

describe('the HUD surface', () => {
  /** One signal figure on a surface. */
  const one = (text: string, tone: Tone = 'ok') => (
    <HudSurfaceLayer>
      <Figure text={text} tone={tone} />
    </HudSurfaceLayer>
  );

  /** The signal figure beside the voltage, on one surface. */
  const both = (signal: string) => (
    <HudSurfaceLayer>
      <Figure text={signal} tone="ok" />
      <Figure text="11.9" unit="V" tone="ok" />
    </HudSurfaceLayer>
  );

  it('draws a figure where its element stands, and again only when its text or tone changes', () => {
    layout.set('dBm', { left: 636.27, top: 116, width: 24.31, height: 17 });
    const view = render(one('-58', 'ok'));
    const canvas = view.container.querySelector('canvas')!;
    expect([canvas.width, canvas.height]).toEqual([300, 97]);
    // The surface's edge rounds to device pixel 600, the figure's to 636 .. 661.
    const [drawing] = recorder.paintings();
    expect(drawing?.rect).toEqual([36, 16, 25, 17]);
    expect(recorder.drawn('clearRect').map((c) => c.args)).toEqual([[36, 16, 25, 17]]);
    const placed = drawing!.calls.find((c) => c.op === 'setTransform')!.args as number[];
    expect(placed.slice(0, 4)).toEqual([1, 0, 0, 1]);
    expect(placed[4]).toBeCloseTo(36.27);
    expect(placed[5]).toBe(16);
    expect(recorder.drawn('fillText')).toMatchObject([
      { args: ['-58', 0, 13], fillStyle: 'rgb(0, 255, 136)' },
    ]);

    view.rerender(one('-58', 'ok'));
    relayout();
    expect(texts()).toEqual(['-58']);

    view.rerender(one('-61', 'ok'));
    expect(texts()).toEqual(['-58', '-61']);
    const figure = view.getByRole('img', { name: '-61 dBm' });
    expect(figure.tagName).toBe('SPAN');
    expect(view.container.querySelector('.hud-figure')?.getAttribute('data-room')).toBe('-00');

    view.rerender(one('-61', 'crit'));
    expect(recorder.drawn('fillText').at(-1)).toMatchObject({
      args: ['-61', 0, 13],
      fillStyle: 'rgb(255, 71, 87)',
    });
  });

  it('draws again only the figure that changed, and a moved one where it now stands', () => {
    layout.set('dBm', { left: 636.27, top: 116, width: 24.31, height: 17 });
    layout.set('V', { left: 700, top: 140, width: 32, height: 17 });
    const view = render(both('-58'));
    expect(texts()).toEqual(['-58', '11.9']);
    const before = recorder.calls.length;

    view.rerender(both('-60'));
    const since = recorder.calls.slice(before);
    expect(since.filter((c) => c.op === 'fillText').map((c) => c.args[0])).toEqual(['-60']);
    expect(since.filter((c) => c.op === 'clearRect').map((c) => c.args)).toEqual([
      [36, 16, 25, 17],
    ]);

    // A wider signal figure pushes the voltage 8 px to the right: it is cleared where it stood.
    layout.set('V', { left: 708, top: 140, width: 32, height: 17 });
    const moved = recorder.calls.length;
    relayout();
    const after = recorder.calls.slice(moved);
    expect(after.filter((c) => c.op === 'clearRect').map((c) => c.args)).toEqual([
      [100, 40, 32, 17],
      [108, 40, 32, 17],
    ]);
    expect(after.filter((c) => c.op === 'fillText').map((c) => c.args[0])).toEqual(['11.9']);
    expect(recorder.paintings().at(-1)?.rect).toEqual([108, 40, 32, 17]);
  });

  it('draws again a drawing whose pixels a cleared rectangle shared', () => {
    layout.set('dBm', { left: 636, top: 116, width: 30, height: 17 });
    layout.set('V', { left: 660, top: 116, width: 30, height: 17 });
    const view = render(both('-58'));
    const before = recorder.calls.length;
    view.rerender(both('-60'));
    const since = recorder.calls.slice(before);
    expect(since.filter((c) => c.op === 'fillText').map((c) => c.args[0])).toEqual(['-60', '11.9']);
    // Both are cleared before either is drawn, so neither wipes out the other.
    const ops = since.map((c) => c.op);
    expect(ops.lastIndexOf('clearRect')).toBeLessThan(ops.indexOf('fillText'));
  });

  it('draws everything again, sharp, when the display scale changes', () => {
    layout.set('dBm', { left: 636.27, top: 116, width: 24.31, height: 17 });
    const view = render(one('-58', 'ok'));
    Object.defineProperty(window, 'devicePixelRatio', { configurable: true, value: 2 });
    relayout();
    const canvas = view.container.querySelector('canvas')!;
    expect([canvas.width, canvas.height]).toEqual([600, 194]);
    expect(texts()).toEqual(['-58', '-58']);
    const drawing = recorder.paintings().at(-1)!;
    // 636.27 × 2 = 1272.54 rounds to 1273 (its right edge 1321.16 to 1321); the surface's
    // 600.4 × 2 to 1201.
    expect(drawing.rect).toEqual([72, 32, 48, 34]);
    const placed = drawing.calls.find((c) => c.op === 'setTransform')!.args as number[];
    expect(placed.slice(0, 4)).toEqual([2, 0, 0, 2]);
    expect(placed[4]).toBeCloseTo(71.54);
  });

  it('takes a drawing away with its element', () => {
    layout.set('dBm', { left: 636.27, top: 116, width: 24.31, height: 17 });
    const view = render(one('-58', 'ok'));
    view.rerender(<HudSurfaceLayer>{null}</HudSurfaceLayer>);
    expect(recorder.drawn('clearRect').at(-1)?.args).toEqual([36, 16, 25, 17]);
    relayout();
    expect(texts()).toEqual(['-58']);
  });

  it('draws a figure again when its face arrives', async () => {
    layout.set('dBm', { left: 636.27, top: 116, width: 24.31, height: 17 });
    let loaded = false;
    let arrive: () => void = () => undefined;
    const load = vi.fn(
      (_font: string) =>
        new Promise<void>((resolve) => {
          arrive = () => {
            loaded = true;
            resolve();
          };
        }),
    );
    fonts = { check: () => loaded, load };
    const view = render(one('-58'));
    view.rerender(one('-59'));
    // Asked for once, however often the figure is drawn meanwhile.
    expect(load).toHaveBeenCalledTimes(1);
    expect(load.mock.calls[0]?.[0]).toMatch(/^(400 )?15px Mono$/);
    expect(texts()).toEqual(['-58', '-59']);
    await act(async () => {
      arrive();
      await Promise.resolve();
    });
    expect(texts()).toEqual(['-58', '-59', '-59']);
  });

  it('draws, and asks once, when the engine cannot read a font', () => {
    layout.set('dBm', { left: 636.27, top: 116, width: 24.31, height: 17 });
    const check = vi.fn(() => {
      throw new SyntaxError('Could not parse the font');
    });
    fonts = { check, load: () => Promise.resolve() };
    const view = render(one('-58'));
    view.rerender(one('-59'));
    expect(texts()).toEqual(['-58', '-59']);
    expect(check).toHaveBeenCalledTimes(1);
  });

  it('draws nothing where the page has no 2D canvas, and the figures keep their labels', () => {
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(null);
    const view = render(one('-58', 'ok'));
    relayout();
    expect(recorder.calls).toEqual([]);
    expect(view.getByRole('img', { name: '-58 dBm' })).toBeTruthy();
  });
});

describe('the thermal ring and the load bar', () => {
  it('fill as much of the ring as the gauge shows, and nothing at zero', () => {
    layout.set('hud-ring-fill', { left: 700, top: 110, width: 40, height: 40 });
    const ring = (fill: number) => (
      <HudSurfaceLayer>
        <DrawnRingFill fill={fill} tone="ok" />
      </HudSurfaceLayer>
    );
    const view = render(ring(0));
    expect(recorder.drawn('arc')).toEqual([]);
    view.rerender(ring(0.5));
    const [cx, cy, r, start, end] = recorder.drawn('arc')[0]!.args as number[];
    expect([cx, cy]).toEqual([20, 20]);
    expect(r).toBeCloseTo((22 * 40) / 56);
    expect(end! - start!).toBeCloseTo((150 * Math.PI) / 180);
    expect(recorder.drawn('stroke')).toHaveLength(1);
  });

  it('fill the load bar to its share with rounded ends, under the marks it reaches', () => {
    layout.set('hud-load-fill', { left: 832.3, top: 133, width: 78, height: 5 });
    const bar = (load: number) => (
      <HudSurfaceLayer>
        <DrawnLoadFill load={load} tone="ok" />
      </HudSurfaceLayer>
    );
    const view = render(bar(0.07));
    const [x, y, w, h, radius] = recorder.drawn('roundRect')[0]!.args as number[];
    expect([x, y, h, radius]).toEqual([0, 0, 5, 2]);
    expect(w).toBeCloseTo(5.46);
    expect(recorder.drawn('fill')[0]?.fillStyle).toBe('rgb(0, 255, 136)');
    // The fill reaches neither mark (45 % and 80 %).
    expect(recorder.drawn('fillRect')).toEqual([]);

    view.rerender(bar(0.6));
    const marks = recorder.drawn('fillRect');
    expect(marks).toHaveLength(1);
    expect(marks[0]?.fillStyle).toBe('#8a9a9a');
    // The document's mark at 832.3 + 35.1 = 867.4 px stands on device pixel 867, 35 from the
    // bar's rounded edge (832): with the drawing moved by 0.3, it starts at 34.7.
    const [mx, my, mw, mh] = marks[0]!.args as number[];
    expect(mx).toBeCloseTo(34.7);
    expect(mw).toBeCloseTo(1);
    expect([my, mh]).toEqual([-2, 9]);

    view.rerender(bar(0.95));
    expect(recorder.drawn('fillRect')).toHaveLength(3);
    view.rerender(bar(0));
    expect(recorder.drawn('roundRect')).toHaveLength(3);
  });
});
