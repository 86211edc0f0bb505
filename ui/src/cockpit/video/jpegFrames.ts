// The S3 board's video: JPEG frames over the hub link, decoded and drawn on a canvas.

import type { CameraEvent } from '../../hub/messages';

export const JPEG_TYPE = 'image/jpeg';

/** Raw bytes, `{data: [byte, …]}`, or anything else wrapped as it is; always typed image/jpeg. */
export function frameToBlob(frame: unknown): Blob {
  if (frame instanceof Blob)
    return frame.type === JPEG_TYPE ? frame : new Blob([frame], { type: JPEG_TYPE });
  if (frame instanceof ArrayBuffer) return new Blob([frame], { type: JPEG_TYPE });
  if (ArrayBuffer.isView(frame)) {
    const view = new Uint8Array(frame.buffer, frame.byteOffset, frame.byteLength);
    return new Blob([view.slice()], { type: JPEG_TYPE });
  }
  if (
    typeof frame === 'object' &&
    frame !== null &&
    Array.isArray((frame as { data?: unknown }).data)
  ) {
    const data = (frame as { data: unknown[] }).data;
    return new Blob([Uint8Array.from(data, (b) => Number(b) & 0xff)], { type: JPEG_TYPE });
  }
  return new Blob([typeof frame === 'string' ? frame : String(frame)], { type: JPEG_TYPE });
}

export interface DecodedFrame {
  readonly width: number;
  readonly height: number;
  close?(): void;
}

export interface JpegPathPorts<F extends DecodedFrame> {
  decode(blob: Blob): Promise<F>;
  draw(frame: F): void;
  /** Not closed, not in standby, and the WebRTC path is not in use. */
  canDraw(): boolean;
  /** The first drawn frame since the last reset: the path has video. */
  onFirstFrame(): void;
  onRate(framesPerSecond: number): void;
  reportDecodeError(error: unknown): void;
  setInterval(fn: () => void, ms: number): unknown;
  clearInterval(handle: unknown): void;
}

export interface JpegPathStats {
  readonly drawn: number;
  readonly dropped: number;
  readonly decodeErrors: number;
}

/**
 * One frame is decoded at a time. Frames that arrive while a decode runs do not queue: the
 * newest waits in a single slot and replaces (drops) any older one waiting there, so a slow
 * decoder shows the latest picture instead of falling further and further behind the camera.
 */
export class JpegFramePath<F extends DecodedFrame> {
  private decoding = false;
  private waiting: { blob: Blob; isDisposed: () => boolean } | null = null;
  private generation = 0;
  private secondCount = 0;
  private hasVideo = false;
  private drawn = 0;
  private dropped = 0;
  private decodeErrors = 0;
  private rateTimer: unknown = null;

  constructor(private readonly ports: JpegPathPorts<F>) {
    this.rateTimer = ports.setInterval(() => {
      this.ports.onRate(this.secondCount);
      this.secondCount = 0;
    }, 1000);
  }

  stats(): JpegPathStats {
    return { drawn: this.drawn, dropped: this.dropped, decodeErrors: this.decodeErrors };
  }

  push(frame: unknown, isDisposed: () => boolean): void {
    if (isDisposed() || !this.ports.canDraw()) {
      this.dropped += 1;
      return;
    }
    const blob = frameToBlob(frame);
    if (this.decoding) {
      if (this.waiting) this.dropped += 1;
      this.waiting = { blob, isDisposed };
      return;
    }
    void this.decodeAndDraw(blob, isDisposed);
  }

  private async decodeAndDraw(blob: Blob, isDisposed: () => boolean): Promise<void> {
    this.decoding = true;
    const generation = this.generation;
    try {
      const decoded = await this.ports.decode(blob);
      if (generation !== this.generation || isDisposed() || !this.ports.canDraw()) {
        // Closed, blanked or standby began while decoding: the picture is stale.
        decoded.close?.();
        this.dropped += 1;
      } else {
        this.ports.draw(decoded);
        decoded.close?.();
        this.drawn += 1;
        this.secondCount += 1;
        if (!this.hasVideo) {
          this.hasVideo = true;
          this.ports.onFirstFrame();
        }
      }
    } catch (error) {
      this.decodeErrors += 1;
      this.ports.reportDecodeError(error);
    } finally {
      this.decoding = false;
    }
    const next = this.waiting;
    this.waiting = null;
    if (next) {
      if (next.isDisposed() || !this.ports.canDraw()) this.dropped += 1;
      else void this.decodeAndDraw(next.blob, next.isDisposed);
    }
  }

  /** Blanks the feed: a waiting frame is dropped, a frame being decoded is not drawn. */
  reset(): void {
    this.generation += 1;
    if (this.waiting) this.dropped += 1;
    this.waiting = null;
    this.secondCount = 0;
    this.hasVideo = false;
  }

  dispose(): void {
    this.reset();
    if (this.rateTimer !== null) this.ports.clearInterval(this.rateTimer);
    this.rateTimer = null;
  }
}

// ---- Frame sizes and camera commands ----

export type FrameSizeCode = 5 | 7 | 8;

export const FRAME_SIZES: readonly {
  readonly code: FrameSizeCode;
  readonly s3Label: string;
  readonly width: number;
  readonly height: number;
  readonly p4Profile: string;
  readonly p4Label: string;
}[] = [
  { code: 5, s3Label: '320', width: 320, height: 240, p4Profile: '544p25', p4Label: '540' },
  { code: 7, s3Label: '480', width: 480, height: 320, p4Profile: '720p30', p4Label: '720' },
  { code: 8, s3Label: '640', width: 640, height: 480, p4Profile: '1080p30', p4Label: '1080' },
];

export type FrameSize = (typeof FRAME_SIZES)[number];

export function frameSizeOf(code: FrameSizeCode): FrameSize {
  const found = FRAME_SIZES.find((f) => f.code === code);
  if (!found) throw new RangeError(`unknown frame size ${String(code)}`);
  return found;
}

const JPEG_QUALITY = [40, 37, 34, 31, 28, 24, 21, 18, 15, 12] as const;

export function jpegQuality(level: number): number {
  const clamped = Math.min(10, Math.max(1, Math.round(Number.isFinite(level) ? level : 1)));
  return JPEG_QUALITY[clamped - 1] ?? JPEG_QUALITY[0];
}

/** The cockpit always asks for quality level 8. */
export const COCKPIT_QUALITY_LEVEL = 8;

export interface CameraCommand {
  readonly event: CameraEvent;
  readonly payload: string;
}

export function cameraStartCommands(
  standby: boolean,
  frameSize: FrameSizeCode,
): readonly CameraCommand[] {
  return [
    { event: 'camera:stream', payload: standby ? '0' : '1' },
    { event: 'camera:fps', payload: '30' },
    { event: 'camera:framesize', payload: String(frameSize) },
    { event: 'camera:quality', payload: String(jpegQuality(COCKPIT_QUALITY_LEVEL)) },
  ];
}

/** The video bezel's aspect ratio before a frame has been measured. */
export function defaultAspect(p4: boolean, frameSize: FrameSizeCode): number {
  if (p4) return 16 / 9;
  return frameSize === 7 ? 3 / 2 : 4 / 3;
}

/** The largest box of the given ratio inside the console. */
export function fitBox(
  width: number,
  height: number,
  ratio: number,
): { width: number; height: number } {
  if (width <= 0 || height <= 0 || !(ratio > 0)) return { width: 0, height: 0 };
  if (width / height > ratio)
    return { width: Math.floor(height * ratio), height: Math.floor(height) };
  return { width: Math.floor(width), height: Math.floor(width / ratio) };
}
