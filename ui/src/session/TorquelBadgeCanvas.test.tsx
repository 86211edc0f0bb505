import { act, cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { TorquelBadgeCanvas, badgeEdge } from './TorquelBadgeCanvas';

const badge = {
  id: '0a1b2c3d-0000-4000-8000-0000000000ff',
  pixels: Array<number>(4096).fill(1),
  palette: ['#000000', '#ffffff'],
};

afterEach(() => {
  cleanup();
});

describe('badgeEdge', () => {
  it.each([
    [20, 1, 20],
    [20, 2, 40],
    [20, 1.25, 25],
    [3, 2, 8],
    [0, 2, 8],
    [20, 0, 20],
  ])('%f layout px at ratio %f is %i device px', (width, ratio, edge) => {
    expect(badgeEdge(width, ratio)).toBe(edge);
  });
});

describe('TorquelBadgeCanvas', () => {
  it('draws at the device-pixel edge and again when the window resize changes it', () => {
    let width = 20;
    vi.spyOn(HTMLCanvasElement.prototype, 'getBoundingClientRect').mockImplementation(
      () => ({ width, height: width }) as DOMRect,
    );
    const putImageData = vi.fn();
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation(
      () =>
        ({
          createImageData: (w: number, h: number) => ({
            data: new Uint8ClampedArray(w * h * 4),
            width: w,
            height: h,
          }),
          putImageData,
        }) as unknown as CanvasRenderingContext2D,
    );
    Object.defineProperty(window, 'devicePixelRatio', { value: 2, configurable: true });
    const { container } = render(<TorquelBadgeCanvas badge={badge} label="Torquel badge" />);
    const canvas = container.querySelector('canvas')!;
    expect(canvas.width).toBe(40);
    expect(putImageData).toHaveBeenCalledTimes(1);
    const image = putImageData.mock.calls[0]![0] as { data: Uint8ClampedArray };
    expect([...image.data.slice(0, 4)]).toEqual([255, 255, 255, 255]);

    act(() => {
      window.dispatchEvent(new Event('resize'));
    });
    expect(putImageData).toHaveBeenCalledTimes(1);

    width = 32;
    act(() => {
      window.dispatchEvent(new Event('resize'));
    });
    expect(canvas.width).toBe(64);
    expect(putImageData).toHaveBeenCalledTimes(2);
    expect(canvas.getAttribute('aria-label')).toBe('Torquel badge');
  });

  it('draws again when the device-pixel ratio changes without a resize', () => {
    vi.spyOn(HTMLCanvasElement.prototype, 'getBoundingClientRect').mockImplementation(
      () => ({ width: 20, height: 20 }) as DOMRect,
    );
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation(
      () =>
        ({
          createImageData: (w: number, h: number) => ({
            data: new Uint8ClampedArray(w * h * 4),
            width: w,
            height: h,
          }),
          putImageData: vi.fn(),
        }) as unknown as CanvasRenderingContext2D,
    );
    const listeners: (() => void)[] = [];
    vi.stubGlobal(
      'matchMedia',
      vi.fn(() => ({
        addEventListener: (_type: string, fn: () => void) => listeners.push(fn),
        removeEventListener: vi.fn(),
      })),
    );
    Object.defineProperty(window, 'devicePixelRatio', { value: 1, configurable: true });
    const { container } = render(<TorquelBadgeCanvas badge={badge} />);
    const canvas = container.querySelector('canvas')!;
    expect(canvas.width).toBe(20);
    Object.defineProperty(window, 'devicePixelRatio', { value: 3, configurable: true });
    act(() => {
      listeners.at(-1)!();
    });
    expect(canvas.width).toBe(60);
    expect(canvas.getAttribute('aria-hidden')).toBe('true');
    vi.unstubAllGlobals();
  });
});
