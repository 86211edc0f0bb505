// The S3 board's video path as a controller on the hub link: it takes `deck:video` frames while
// control is open, decodes the newest and draws it on the surface the screen lends it, counts
// frames a second, and asks the camera to stream again when the Skerrit comes back online.

import { listenHub } from '../../hub/messages';
import { Store, type Readable } from '../../shared/store';
import type { Timers } from '../../shared/timers';
import type { LinkConnection, LinkController } from '../link/hubLink';
import { JpegFramePath, type CameraCommand, type DecodedFrame } from './jpegFrames';

export interface JpegVideoState {
  /** A frame has been drawn since the video was last blanked. */
  readonly hasVideo: boolean;
  /** Frames drawn in the last second. */
  readonly rate: number;
  /** Width / height of the last drawn frame, or null until one is drawn. */
  readonly measuredAspect: number | null;
}

export const INITIAL_JPEG_VIDEO: JpegVideoState = {
  hasVideo: false,
  rate: 0,
  measuredAspect: null,
};

/** Where decoded frames are drawn (the console's canvas). */
export interface VideoSurface<F> {
  draw(frame: F): void;
  clear(): void;
}

export interface JpegVideoDeps<F extends DecodedFrame> {
  timers: Timers;
  decode(blob: Blob): Promise<F>;
  /** A frame may be drawn now: the cockpit is open, not in standby, and not on WebRTC. */
  canDraw(): boolean;
  /** What the camera is asked when the Skerrit comes back online with control. */
  resumeCommands(): readonly CameraCommand[];
  /** Sends one camera command (through the outbound gate, and only to an S3 camera). */
  sendCamera(command: CameraCommand): void;
  reportDecodeError(error: unknown): void;
}

export class JpegVideo<F extends DecodedFrame> implements LinkController {
  private readonly store = new Store<JpegVideoState>(INITIAL_JPEG_VIDEO);
  private path: JpegFramePath<F> | null = null;
  private surface: VideoSurface<F> | null = null;
  private stopListening: () => void = () => undefined;

  constructor(private readonly deps: JpegVideoDeps<F>) {}

  get state(): Readable<JpegVideoState> {
    return this.store;
  }

  /** Starts counting frames (the cockpit opens). */
  start(): void {
    if (this.path) return;
    this.path = new JpegFramePath<F>({
      decode: (blob) => this.deps.decode(blob),
      draw: (frame) => {
        this.surface?.draw(frame);
        const aspect = frame.width / Math.max(1, frame.height);
        if (this.store.getSnapshot().measuredAspect !== aspect) {
          this.store.update({ measuredAspect: aspect });
        }
      },
      canDraw: () => this.deps.canDraw(),
      onFirstFrame: () => {
        this.store.update({ hasVideo: true });
      },
      onRate: (rate) => {
        this.store.update({ rate });
      },
      reportDecodeError: (error) => {
        this.deps.reportDecodeError(error);
      },
      setInterval: (fn, ms) => this.deps.timers.setInterval(fn, ms),
      clearInterval: (handle) => {
        this.deps.timers.clearInterval(handle);
      },
    });
  }

  /** Stops for good (the cockpit closes). */
  stop(): void {
    this.stopListening();
    this.path?.dispose();
    this.path = null;
    this.blank();
  }

  /** Lends the screen's drawing surface (null when it goes away). */
  setSurface(surface: VideoSurface<F> | null): void {
    this.surface = surface;
  }

  /** Frame counter zeroed and the picture cleared (standby, link loss). */
  blank(): void {
    this.path?.reset();
    this.store.update({ hasVideo: false, rate: 0 });
    this.surface?.clear();
  }

  /** A new frame size is coming: its aspect is measured afresh. */
  forgetAspect(): void {
    this.store.update({ measuredAspect: null });
  }

  // ---- on the hub link ----

  attach(connection: LinkConnection): void {
    this.stopListening();
    this.stopListening = listenHub(
      connection.socket,
      {
        deckVideo: (frame) => {
          if (connection.controlOpen()) this.path?.push(frame, () => connection.isClosed());
        },
      },
      () => !connection.isClosed(),
    );
  }

  resume(): void {
    for (const command of this.deps.resumeCommands()) this.deps.sendCamera(command);
  }

  suspend(): void {
    this.blank();
  }

  streamTelemetry(): void {
    // The JPEG path counts the frames it draws; the Skerrit's own stream rate is for WebRTC.
  }

  detach(): void {
    this.stopListening();
    this.stopListening = () => undefined;
    this.blank();
  }
}
