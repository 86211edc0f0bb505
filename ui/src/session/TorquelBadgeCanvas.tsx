import { useEffect, useRef } from 'react';
import { renderTorquel, type TorquelBadge } from './torquel';

/** Edge of the badge canvas in device pixels for its displayed width. */
export function badgeEdge(layoutWidth: number, devicePixelRatio: number): number {
  const edge = Math.round(layoutWidth * (devicePixelRatio || 1));
  return Math.max(8, Number.isFinite(edge) ? edge : 8);
}

export function drawTorquel(canvas: HTMLCanvasElement, badge: TorquelBadge, edge: number): boolean {
  const context = canvas.getContext('2d');
  if (!context) return false;
  canvas.width = edge;
  canvas.height = edge;
  const image = context.createImageData(edge, edge);
  image.data.set(renderTorquel(badge, edge));
  context.putImageData(image, 0, 0);
  return true;
}

export interface TorquelBadgeCanvasProps {
  badge: TorquelBadge;
  className?: string;
  /** Accessible name; the badge is decorative when absent. */
  label?: string;
}

/**
 * The operator's Torquel badge on a square canvas sized in device pixels, drawn again whenever
 * that size changes (element resize, window resize, moving to a screen of another density).
 * The element's displayed size comes from its style sheet.
 */
export function TorquelBadgeCanvas({ badge, className, label }: TorquelBadgeCanvasProps) {
  const ref = useRef<HTMLCanvasElement>(null);

  useEffect(() => {
    const canvas = ref.current;
    if (!canvas) return undefined;
    let drawnEdge = -1;
    const redraw = () => {
      const edge = badgeEdge(canvas.getBoundingClientRect().width, window.devicePixelRatio);
      if (edge === drawnEdge) return;
      if (drawTorquel(canvas, badge, edge)) drawnEdge = edge;
    };
    // A move to a screen of another density changes the device-pixel ratio without a resize.
    let density: MediaQueryList | null = null;
    const onDensity = () => {
      watchDensity();
      redraw();
    };
    const watchDensity = () => {
      density?.removeEventListener('change', onDensity);
      density =
        typeof window.matchMedia === 'function'
          ? window.matchMedia(`(resolution: ${String(window.devicePixelRatio || 1)}dppx)`)
          : null;
      density?.addEventListener('change', onDensity);
    };
    redraw();
    watchDensity();
    const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(redraw);
    observer?.observe(canvas);
    window.addEventListener('resize', redraw);
    return () => {
      observer?.disconnect();
      window.removeEventListener('resize', redraw);
      density?.removeEventListener('change', onDensity);
    };
  }, [badge]);

  return (
    <canvas
      ref={ref}
      className={className}
      role={label ? 'img' : undefined}
      aria-label={label}
      aria-hidden={label ? undefined : true}
      data-torquel-id={badge.id}
    />
  );
}
