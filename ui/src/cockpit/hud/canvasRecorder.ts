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
    'fillRect',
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
  return {
    context,
    calls,
    drawn: (op: string) => calls.filter((c) => c.op === op),
    /** Each drawing painted on the surface, in order: the device rectangle it was clipped to
     * (left, top, width, height) and the calls that drew it. */
    paintings: () => paintings(calls),
  };
}

type Call = ReturnType<typeof recordingContext>['calls'][number];

function paintings(calls: readonly Call[]): { rect: number[]; calls: Call[] }[] {
  const found: { rect: number[]; calls: Call[] }[] = [];
  for (let i = 0; i < calls.length; i += 1) {
    const starts =
      calls[i]?.op === 'save' &&
      calls[i + 1]?.op === 'beginPath' &&
      calls[i + 2]?.op === 'rect' &&
      calls[i + 3]?.op === 'clip';
    if (!starts) continue;
    let depth = 0;
    let end = i;
    for (; end < calls.length; end += 1) {
      const op = calls[end]?.op;
      if (op === 'save') depth += 1;
      if (op === 'restore') depth -= 1;
      if (depth === 0) break;
    }
    found.push({ rect: (calls[i + 2]?.args ?? []) as number[], calls: calls.slice(i + 4, end) });
    i = end;
  }
  return found;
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
