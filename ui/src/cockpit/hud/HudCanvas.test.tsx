import { act, cleanup, render } from '@testing-library/react';
import type { ReactElement } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { Tone } from '../link/hud';
import { HandResizeObserver, recordingContext } from './canvasRecorder';
import { FigureCanvas, LoadFillCanvas, RingFillCanvas } from './HudCanvas';

let recorder: ReturnType<typeof recordingContext>;
let place = { left: 636.27, top: 116 };
let fonts: { check: (font: string) => boolean; load: (font: string) => Promise<unknown> } | null;

beforeEach(() => {
  recorder = recordingContext();
  place = { left: 636.27, top: 116 };
  fonts = null;
  HandResizeObserver.watching = [];
  vi.stubGlobal('ResizeObserver', HandResizeObserver);
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation(
    () => recorder.context as unknown as CanvasRenderingContext2D,
  );
  vi.spyOn(Element.prototype, 'getBoundingClientRect').mockImplementation(
    () => ({ ...place, x: place.left, y: place.top }) as DOMRect,
  );
  Object.defineProperty(document, 'fonts', { configurable: true, get: () => fonts ?? undefined });
  const style = document.createElement('style');
  style.textContent =
    '.tone-ok { color: rgb(0, 255, 136); } .tone-crit { color: rgb(255, 71, 87); }' +
    ' .hud-value { font-size: 15px; font-family: Mono; }';
  document.head.append(style);
});

afterEach(() => {
  cleanup();
  document.head.replaceChildren();
  Reflect.deleteProperty(document, 'fonts');
  Object.defineProperty(window, 'devicePixelRatio', { configurable: true, value: 1 });
  vi.unstubAllGlobals();
});

function Figure(props: { text: string; tone: Tone }): ReactElement {
  return (
    <span className={`hud-value tone-${props.tone}`}>
      <FigureCanvas text={props.text} unit="dBm" tone={props.tone} />
    </span>
  );
}

describe('a figure on a canvas', () => {
  it('is drawn once it has a size, and again only when its text or tone changes', () => {
    const { container, rerender } = render(<Figure text="-58" tone="ok" />);
    const canvas = container.querySelector('canvas')!;
    expect(recorder.drawn('fillText')).toEqual([]);

    HandResizeObserver.resize(24.31, 17);
    // The canvas spans the device pixels its rounded edges cover: 636 to 661.
    expect([canvas.width, canvas.height]).toEqual([25, 17]);
    expect(recorder.drawn('fillText')).toMatchObject([
      { args: ['-58', 0, 13], fillStyle: 'rgb(0, 255, 136)' },
    ]);
    const placed = recorder.drawn('setTransform').at(-1)!.args;
    expect(placed.slice(0, 4)).toEqual([1, 0, 0, 1]);
    expect(placed[4]).toBeCloseTo(0.27);

    rerender(<Figure text="-58" tone="ok" />);
    HandResizeObserver.resize(24.31, 17);
    expect(recorder.drawn('fillText')).toHaveLength(1);

    rerender(<Figure text="-61" tone="ok" />);
    expect(recorder.drawn('fillText').at(-1)).toMatchObject({ args: ['-61', 0, 13] });
    expect(canvas.getAttribute('aria-label')).toBe('-61 dBm');
    expect(container.querySelector('.hud-figure')?.getAttribute('data-room')).toBe('-00');

    rerender(<Figure text="-61" tone="crit" />);
    expect(recorder.drawn('fillText')).toHaveLength(3);
    expect(recorder.drawn('fillText').at(-1)?.fillStyle).toBe('rgb(255, 71, 87)');
  });

  it('is drawn again, sharp, when the display scale changes', () => {
    const { container } = render(<Figure text="-58" tone="ok" />);
    const canvas = container.querySelector('canvas')!;
    HandResizeObserver.resize(24.31, 17);
    Object.defineProperty(window, 'devicePixelRatio', { configurable: true, value: 2 });
    HandResizeObserver.resize(24.31, 17);
    expect([canvas.width, canvas.height]).toEqual([48, 34]);
    expect(recorder.drawn('fillText')).toHaveLength(2);
    expect(recorder.drawn('setTransform').at(-1)!.args.slice(0, 4)).toEqual([2, 0, 0, 2]);
  });

  it('is drawn again when its face arrives', async () => {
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
    const { rerender } = render(<Figure text="-58" tone="ok" />);
    HandResizeObserver.resize(24.31, 17);
    rerender(<Figure text="-59" tone="ok" />);
    // Asked for once, however often the figure is drawn meanwhile.
    expect(load).toHaveBeenCalledTimes(1);
    expect(load.mock.calls[0]?.[0]).toMatch(/^(400 )?15px Mono$/);
    expect(recorder.drawn('fillText')).toHaveLength(2);
    await act(async () => {
      arrive();
      await Promise.resolve();
    });
    expect(recorder.drawn('fillText')).toHaveLength(3);
    expect(recorder.drawn('fillText').at(-1)?.args[0]).toBe('-59');
  });

  it('is drawn, and asks once, when the engine cannot read its font', () => {
    const check = vi.fn(() => {
      throw new SyntaxError('Could not parse the font');
    });
    fonts = { check, load: () => Promise.resolve() };
    const { rerender } = render(<Figure text="-58" tone="ok" />);
    HandResizeObserver.resize(24.31, 17);
    rerender(<Figure text="-59" tone="ok" />);
    expect(recorder.drawn('fillText').map((c) => c.args[0])).toEqual(['-58', '-59']);
    expect(check).toHaveBeenCalledTimes(1);
  });

  it('draws nothing where the page has no 2D canvas', () => {
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(null);
    const { container } = render(<Figure text="-58" tone="ok" />);
    HandResizeObserver.resize(24.31, 17);
    expect(recorder.calls).toEqual([]);
    expect(container.querySelector('canvas')?.getAttribute('aria-label')).toBe('-58 dBm');
  });
});

describe('the thermal ring and the load bar', () => {
  it('fill as much of the ring as the gauge shows, and nothing at zero', () => {
    const { rerender } = render(<RingFillCanvas fill={0} tone="ok" />);
    HandResizeObserver.resize(40, 40);
    expect(recorder.drawn('arc')).toEqual([]);
    rerender(<RingFillCanvas fill={0.5} tone="ok" />);
    const [cx, cy, r, start, end] = recorder.drawn('arc')[0]!.args as number[];
    expect([cx, cy]).toEqual([20, 20]);
    expect(r).toBeCloseTo((22 * 40) / 56);
    expect(end! - start!).toBeCloseTo((150 * Math.PI) / 180);
    expect(recorder.drawn('stroke')).toHaveLength(1);
  });

  it('fill the load bar to its share with rounded ends', () => {
    place = { left: 832, top: 133 };
    const { rerender } = render(<LoadFillCanvas load={0.07} tone="ok" />);
    HandResizeObserver.resize(78, 5);
    const [x, y, w, h, radius] = recorder.drawn('roundRect')[0]!.args as number[];
    expect([x, y, h, radius]).toEqual([0, 0, 5, 2]);
    expect(w).toBeCloseTo(5.46);
    expect(recorder.drawn('fill')[0]?.fillStyle).toBe('rgb(0, 255, 136)');
    rerender(<LoadFillCanvas load={0} tone="ok" />);
    expect(recorder.drawn('roundRect')).toHaveLength(1);
    expect(recorder.drawn('clearRect')).toHaveLength(2);
  });
});
