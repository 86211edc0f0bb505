// While video streams, the HUD draws in the video's frames. Every change on the page costs the
// engine a frame: its main-thread lifecycle, a commit and a compositor frame. The video brings
// thirty a second; a HUD step that falls between two of them (a beat of the readouts, a step of
// the charging pulse or of the thermal glide, the clock's tick) was a frame of its own. Here a
// HUD step that falls due while video is streaming waits for the next video frame to be drawn
// and runs right after it, in the same task, so that both are shown by one frame; it is never
// run early, and never later than one video frame (`VIDEO_FRAME_MS`) after it fell due: if no
// video frame comes by then, its own timer runs it. With no video drawn for two frames' time
// (camera off, standby, WebRTC, a hidden page), steps run on their own timers as before.
//
// Only drawing goes through here: commands, stops, standby and alerts never wait for a frame.

import type { Timers } from '../../shared/timers';
import type { FrameScheduler } from '../link/thermalGauge';

/** The video's frame interval at 30 frames a second: the most a HUD step waits for a frame. */
export const VIDEO_FRAME_MS = 1000 / 30;

/** Video counts as streaming while its last frame was drawn at most this long ago. */
export const STREAMING_GAP_MS = 2 * VIDEO_FRAME_MS;

/** Waits shorter than this are left to the next animation frames (off the video's frames). */
const WAKE_EARLY_MS = 20;

export interface HudFramePorts {
  /** Monotonic time in ms. */
  readonly now: () => number;
  readonly setTimeout: (callback: () => void, ms: number) => unknown;
  readonly clearTimeout: (handle: unknown) => void;
  /** The display's next animation frame (used when no video is streaming). */
  readonly requestFrame: (callback: (time: number) => void) => unknown;
  readonly cancelFrame: (handle: unknown) => void;
}

interface Step {
  readonly due: number;
  /** Draws the step; `time` is when the frame it is drawn in is shown. */
  readonly run: (time: number) => void;
  /** Its own timer: on its own, or as the fallback when no video frame comes in time. */
  timer: unknown;
  /** An animation frame asked for it (off the video's frames). */
  frame: unknown;
  /** Its handle as a frame scheduler's, if it has one. */
  handle: number | null;
}

export type HudTimers = Pick<Timers, 'setTimeout' | 'clearTimeout'>;

export class HudFrames {
  private lastVideo = Number.NEGATIVE_INFINITY;
  private readonly waiting = new Set<Step>();
  private readonly handles = new Map<number, Step>();
  private nextHandle = 1;

  constructor(private readonly ports: HudFramePorts) {}

  /** Whether video frames are being drawn (the last one at most two frames ago). */
  streaming(): boolean {
    return this.ports.now() - this.lastVideo <= STREAMING_GAP_MS;
  }

  /**
   * A video frame has just been drawn: every step that has fallen due runs now, so that the
   * engine shows its change with the frame. Steps asked for while they run wait for a later frame.
   */
  videoDrawn(): void {
    const now = this.ports.now();
    this.lastVideo = now;
    for (const step of [...this.waiting]) {
      if (step.due <= now && this.waiting.has(step)) this.fire(step, now);
    }
  }

  /**
   * Timers for the HUD's steps: `setTimeout(run, ms)` runs `run` at the first video frame drawn
   * once `ms` have passed, or a video frame's time later at most when none comes; off the video,
   * after `ms` like the page's own timer.
   */
  readonly timers: HudTimers = {
    setTimeout: (run, ms) =>
      this.after(() => {
        run();
      }, ms),
    clearTimeout: (handle) => {
      if (handle !== null && typeof handle === 'object') this.cancel(handle as Step);
    },
  };

  /**
   * Frames for a glide such as the thermal gauge's. `frameAt(draw, ms)` draws, with the time it
   * draws at, in the first video frame once `ms` have passed (off the video: in the display's
   * frame after a wake a little before then).
   */
  readonly frames: FrameScheduler = {
    request: (callback) => this.handleOf(this.nextFrame(callback)),
    cancel: (handle) => {
      this.cancelHandle(handle);
    },
    wait: (callback, ms) =>
      this.handleOf(
        this.after(() => {
          callback();
        }, ms),
      ),
    cancelWait: (handle) => {
      this.cancelHandle(handle);
    },
    now: () => this.ports.now(),
    frameAt: (callback, ms) => this.handleOf(this.frameAt(callback, ms)),
  };

  private step(due: number, run: (time: number) => void): Step {
    return { due, run, timer: null, frame: null, handle: null };
  }

  private after(run: (time: number) => void, wait: number): Step {
    const ms = Math.max(0, wait);
    const step = this.step(this.ports.now() + ms, run);
    if (this.streaming()) this.waiting.add(step);
    step.timer = this.ports.setTimeout(
      () => {
        step.timer = null;
        this.fire(step, this.ports.now());
      },
      this.waiting.has(step) ? ms + VIDEO_FRAME_MS : ms,
    );
    return step;
  }

  /** The next frame: the next video frame while streaming, else the display's next frame. */
  private nextFrame(run: (time: number) => void): Step {
    if (this.streaming()) return this.after(run, 0);
    const step = this.step(this.ports.now(), run);
    this.requestFrame(step);
    return step;
  }

  private frameAt(callback: (time: number) => void, wait: number): Step {
    const ms = Math.max(0, wait);
    // On the video: the first video frame once the moment has come, with the time it is drawn.
    if (this.streaming()) return this.after(callback, ms);
    // Off the video: woken a little early, then drawn in the display's next frame.
    if (ms <= WAKE_EARLY_MS) return this.nextFrame(callback);
    const step = this.step(this.ports.now() + ms, callback);
    step.timer = this.ports.setTimeout(() => {
      step.timer = null;
      this.requestFrame(step);
    }, ms - WAKE_EARLY_MS);
    return step;
  }

  private requestFrame(step: Step): void {
    step.frame = this.ports.requestFrame((time) => {
      step.frame = null;
      this.fire(step, time);
    });
  }

  private fire(step: Step, time: number): void {
    this.cancel(step);
    step.run(time);
  }

  private cancel(step: Step): void {
    this.waiting.delete(step);
    if (step.timer !== null) this.ports.clearTimeout(step.timer);
    if (step.frame !== null) this.ports.cancelFrame(step.frame);
    step.timer = null;
    step.frame = null;
    if (step.handle !== null) this.handles.delete(step.handle);
  }

  private handleOf(step: Step): number {
    const handle = this.nextHandle++;
    step.handle = handle;
    this.handles.set(handle, step);
    return handle;
  }

  private cancelHandle(handle: number): void {
    const step = this.handles.get(handle);
    if (step) this.cancel(step);
  }
}

/** The page's HUD frames: the video path reports its frames here. */
export const hudFrames = new HudFrames({
  now: () => performance.now(),
  setTimeout: (callback, ms) => window.setTimeout(callback, ms),
  clearTimeout: (handle) => {
    window.clearTimeout(handle as number);
  },
  requestFrame: (callback) => requestAnimationFrame(callback),
  cancelFrame: (handle) => {
    cancelAnimationFrame(handle as number);
  },
});
