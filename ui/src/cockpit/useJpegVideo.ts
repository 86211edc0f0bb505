import { useCallback, useEffect, useLayoutEffect, useRef, useState, type RefObject } from 'react';

import { JpegFramePath } from './video/jpegFrames';

export interface JpegVideo {
  readonly hasVideo: boolean;
  readonly rate: number;
  /** Width / height of the last drawn frame, or null until one is drawn. */
  readonly measuredAspect: number | null;
  draw(frame: unknown, isDisposed: () => boolean): void;
  /** Frame counter zeroed and the canvas cleared (standby, link loss). */
  blank(): void;
  clearRate(): void;
  forgetAspect(): void;
  stats(): { drawn: number; dropped: number; decodeErrors: number };
}

/** The JPEG video path of one cockpit, drawing onto the console's canvas. */
export function useJpegVideo(
  canvasRef: RefObject<HTMLCanvasElement | null>,
  canDraw: () => boolean,
): JpegVideo {
  const [hasVideo, setHasVideo] = useState(false);
  const [rate, setRate] = useState(0);
  const [measuredAspect, setMeasuredAspect] = useState<number | null>(null);
  const canDrawRef = useRef(canDraw);
  useLayoutEffect(() => {
    canDrawRef.current = canDraw;
  });
  const pathRef = useRef<JpegFramePath<ImageBitmap> | null>(null);

  useEffect(() => {
    const path = new JpegFramePath<ImageBitmap>({
      decode: (blob) => createImageBitmap(blob),
      draw: (bitmap) => {
        const canvas = canvasRef.current;
        const context = canvas?.getContext('2d');
        if (!canvas || !context) return;
        if (canvas.width !== bitmap.width || canvas.height !== bitmap.height) {
          canvas.width = bitmap.width;
          canvas.height = bitmap.height;
        }
        context.drawImage(bitmap, 0, 0);
        const aspect = bitmap.width / Math.max(1, bitmap.height);
        setMeasuredAspect((prev) => (prev === aspect ? prev : aspect));
      },
      canDraw: () => canDrawRef.current(),
      onFirstFrame: () => {
        setHasVideo(true);
      },
      onRate: setRate,
      reportDecodeError: (error) => {
        console.warn('[DECK:VIDEO] Frame decode error:', error);
      },
      setInterval: (fn, ms) => window.setInterval(fn, ms),
      clearInterval: (handle) => {
        window.clearInterval(handle as number);
      },
    });
    pathRef.current = path;
    return () => {
      path.dispose();
      pathRef.current = null;
    };
  }, [canvasRef]);

  const draw = useCallback((frame: unknown, isDisposed: () => boolean) => {
    pathRef.current?.push(frame, isDisposed);
  }, []);

  const blank = useCallback(() => {
    pathRef.current?.reset();
    setHasVideo(false);
    setRate(0);
    const canvas = canvasRef.current;
    canvas?.getContext('2d')?.clearRect(0, 0, canvas.width, canvas.height);
  }, [canvasRef]);

  const clearRate = useCallback(() => {
    setRate(0);
  }, []);
  const forgetAspect = useCallback(() => {
    setMeasuredAspect(null);
  }, []);
  const stats = useCallback(
    () => pathRef.current?.stats() ?? { drawn: 0, dropped: 0, decodeErrors: 0 },
    [],
  );

  return { hasVideo, rate, measuredAspect, draw, blank, clearRate, forgetAspect, stats };
}
