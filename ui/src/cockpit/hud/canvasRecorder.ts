// Test helpers for the HUD's canvases: a 2D context that records what is drawn, and a
// ResizeObserver resized by hand.
import { act } from '@testing-library/react';

/** A 2D context that writes down what is drawn on it. */
export function recordingContext() {
  const calls: {
    op: string;
    args: unknown[];
    fillStyle: unknown;
    font: unknown;
    globalAlpha: unknown;
    shadowColor: unknown;
    shadowBlur: unknown;
  }[] = [];
  const context = {
    font: '',
    fillStyle: '',
    strokeStyle: '',
    lineWidth: 1,
    lineCap: 'butt',
    globalAlpha: 1,
    textBaseline: 'alphabetic',
    shadowColor: 'transparent',
    shadowBlur: 0,
    measureText: () => ({ fontBoundingBoxAscent: 12.6 }),
    createRadialGradient: (...args: unknown[]) => {
      const stops: [number, string][] = [];
      return {
        kind: 'radial',
        args,
        stops,
        addColorStop: (at: number, c: string) => stops.push([at, c]),
      };
    },
  } as Record<string, unknown>;
  for (const op of [
    'setTransform',
    'clearRect',
    'fillText',
    'beginPath',
    'arc',
    'stroke',
    'roundRect',
    'rect',
    'fill',
    'save',
    'restore',
    'clip',
    'translate',
    'scale',
    'moveTo',
    'lineTo',
    'closePath',
  ]) {
    context[op] = (...args: unknown[]) => {
      calls.push({
        op,
        args,
        fillStyle: context.fillStyle,
        font: context.font,
        globalAlpha: context.globalAlpha,
        shadowColor: context.shadowColor,
        shadowBlur: context.shadowBlur,
      });
    };
  }
  return { context, calls, drawn: (op: string) => calls.filter((c) => c.op === op) };
}

/** A ResizeObserver the test resizes by hand. */
export class HandResizeObserver {
  static watching: HandResizeObserver[] = [];
  private readonly targets: Element[] = [];
  constructor(private readonly callback: ResizeObserverCallback) {
    HandResizeObserver.watching.push(this);
  }
  observe(target: Element) {
    this.targets.push(target);
  }
  unobserve() {}
  disconnect() {
    HandResizeObserver.watching = HandResizeObserver.watching.filter((o) => o !== this);
  }
  static resize(width: number, height: number) {
    for (const o of [...HandResizeObserver.watching]) {
      const entries = o.targets.map(
        (target) =>
          ({
            target,
            contentBoxSize: [{ inlineSize: width, blockSize: height }],
            contentRect: { width, height },
          }) as unknown as ResizeObserverEntry,
      );
      act(() => {
        o.callback(entries, o);
      });
    }
  }
}
