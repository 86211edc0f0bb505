import {
  useLayoutEffect,
  useRef,
  useState,
  type ReactElement,
  type ReactNode,
  type RefObject,
} from 'react';

import { fitBox } from '../video/jpegFrames';

export interface VideoConsoleProps {
  readonly canvasRef: RefObject<HTMLCanvasElement | null>;
  readonly videoRef: RefObject<HTMLVideoElement | null>;
  /** Which layer shows the picture, if any. */
  readonly showing: 'jpeg' | 'webrtc' | null;
  /** Placeholder lines, or null when the placeholder is not shown. */
  readonly placeholder: readonly [string, string] | null;
  readonly aspect: number;
  readonly crtOverlay: boolean;
  readonly hud: ReactNode;
  readonly lastLog: string;
  readonly overlay: ReactNode;
}

export function VideoConsole({ canvasRef, videoRef, ...props }: VideoConsoleProps): ReactElement {
  const innerRef = useRef<HTMLDivElement>(null);
  const [inner, setInner] = useState({ width: 0, height: 0 });

  useLayoutEffect(() => {
    const element = innerRef.current;
    if (!element) return undefined;
    const measure = () => {
      setInner({ width: element.clientWidth, height: element.clientHeight });
    };
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => {
      observer.disconnect();
    };
  }, []);

  const bezel = fitBox(inner.width, inner.height, props.aspect);
  return (
    <section className="video-console" aria-label="Skerrit live video stream">
      <div className="video-inner" ref={innerRef}>
        <div className="video-bezel" style={{ width: bezel.width, height: bezel.height }}>
          <video
            ref={videoRef}
            className="video-layer"
            playsInline
            muted
            hidden={props.showing !== 'webrtc'}
          />
          <canvas ref={canvasRef} className="video-layer" hidden={props.showing !== 'jpeg'} />
          {props.placeholder && (
            <div className="video-placeholder">
              <span className="placeholder-title">{props.placeholder[0]}</span>
              <span className="placeholder-line">{props.placeholder[1]}</span>
            </div>
          )}
          {props.crtOverlay && <div className="crt-overlay" aria-hidden="true" />}
        </div>
      </div>
      <div className="hud-layer">{props.hud}</div>
      <div className="log-line" aria-live="polite">
        {props.lastLog}
      </div>
      {props.overlay}
    </section>
  );
}
