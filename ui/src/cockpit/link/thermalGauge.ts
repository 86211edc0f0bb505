// The thermal gauge does not jump: it glides to each new temperature over 1250 ms (ease-out
// cubic), or jumps when the operator's system asks for reduced motion.
//
// The screen hears of a value only when the gauge would draw it differently: another figure in
// the text, another tone, or an arc whose end moved by a visible amount. Between two such values
// the glide sleeps on a timer instead of waking on every animation frame, so a slow drift of a
// tenth of a degree (a warming pack reports one about every second) costs a handful of wake-ups
// and redraws instead of one per frame, while a large change still redraws on every frame. A
// sleep ends just before the frame of the next visible change, so every step is drawn on time.

import { THERMAL_CRIT_C, THERMAL_MAX_C, THERMAL_WARN_C, thermalText, thermalTone } from './hud';

export const THERMAL_ANIMATION_MS = 1250;

/** Waits shorter than this are left to the next animation frames. */
const FRAME_MS = 20;

export interface FrameScheduler {
  request(callback: (time: number) => void): number;
  cancel(handle: number): void;
  /** Calls `callback` after `ms` milliseconds (a timer, not a frame). */
  wait(callback: () => void, ms: number): number;
  cancelWait(handle: number): void;
  now(): number;
  /**
   * Calls `callback` with its frame's time in the first frame at least `ms` from now (cancelled
   * with `cancel`). Without it, a wait ends just before that frame and asks for it.
   */
  frameAt?(callback: (time: number) => void, ms: number): number;
}

export const browserFrames: FrameScheduler = {
  request: (cb) => requestAnimationFrame(cb),
  cancel: (h) => {
    cancelAnimationFrame(h);
  },
  wait: (cb, ms) => window.setTimeout(cb, ms),
  cancelWait: (h) => {
    window.clearTimeout(h);
  },
  now: () => performance.now(),
};

export function easeOutCubic(p: number): number {
  const q = Math.min(1, Math.max(0, p));
  return 1 - (1 - q) ** 3;
}

/** The progress at which the ease-out cubic reaches `e` (0..1). */
function progressAt(e: number): number {
  return 1 - Math.cbrt(1 - Math.min(1, Math.max(0, e)));
}

export function prefersReducedMotion(): boolean {
  return (
    typeof window !== 'undefined' &&
    typeof window.matchMedia === 'function' &&
    window.matchMedia('(prefers-reduced-motion: reduce)').matches
  );
}

/**
 * The smallest change of the gauge's value (°C) that redraws the arc: on the 40 px ring it moves
 * the arc's end by under 1/30 of a CSS pixel, below what antialiasing shows even at 2× density.
 */
export const THERMAL_REDRAW_STEP_C = 0.02;

const clampToRing = (v: number) => Math.min(THERMAL_MAX_C, Math.max(0, v));

/** Whether the gauge (with a reading) shows `next` differently from `shown`. */
export function drawsDifferently(shown: number, next: number): boolean {
  return (
    Math.abs(clampToRing(next) - clampToRing(shown)) >= THERMAL_REDRAW_STEP_C ||
    thermalText(next, next) !== thermalText(shown, shown) ||
    thermalTone(next, next) !== thermalTone(shown, shown)
  );
}

/**
 * The nearest value past `shown` in the direction `up` at which the gauge may look different:
 * one redraw step on, the next rounding boundary of the one-decimal text, or a tone boundary.
 */
export function nextVisibleValue(shown: number, up: boolean): number {
  const tenths = Math.round(shown * 10);
  const candidates = up
    ? [shown + THERMAL_REDRAW_STEP_C, (tenths + 0.5) / 10, THERMAL_WARN_C, THERMAL_CRIT_C]
    : [shown - THERMAL_REDRAW_STEP_C, (tenths - 0.5) / 10, THERMAL_WARN_C, THERMAL_CRIT_C];
  const ahead = candidates.filter((c) => (up ? c > shown : c < shown));
  return up ? Math.min(...ahead) : Math.max(...ahead);
}

export interface ThermalAnimator {
  /** A new reading (null: no value). */
  setTarget(temperature: number | null): void;
  /** The glide's value now (what the gauge shows may lag it by less than a visible step). */
  readonly value: number;
  dispose(): void;
}

interface Glide {
  readonly from: number;
  readonly to: number;
  readonly start: number;
}

export function createThermalAnimator(
  onValue: (displayTemperature: number) => void,
  frames: FrameScheduler = browserFrames,
  reducedMotion: () => boolean = prefersReducedMotion,
): ThermalAnimator {
  let settled = 0;
  let shown = 0;
  let glide: Glide | null = null;
  let frame: number | null = null;
  let timer: number | null = null;
  let target: number | null = null;

  const valueAt = (g: Glide, time: number): number =>
    g.from + (g.to - g.from) * easeOutCubic((time - g.start) / THERMAL_ANIMATION_MS);

  const stop = (): void => {
    if (frame !== null) frames.cancel(frame);
    if (timer !== null) frames.cancelWait(timer);
    frame = null;
    timer = null;
    glide = null;
  };
  const show = (v: number): void => {
    shown = v;
    onValue(v);
  };
  const settle = (v: number): void => {
    stop();
    settled = v;
    show(v);
  };

  // The time at which the glide reaches the next value the gauge would draw differently.
  const nextChangeAt = (g: Glide): number => {
    const u = nextVisibleValue(shown, g.to > g.from);
    const e = (u - g.from) / (g.to - g.from);
    if (e >= 1) return g.start + THERMAL_ANIMATION_MS;
    return g.start + progressAt(e) * THERMAL_ANIMATION_MS;
  };

  const schedule = (g: Glide, time: number): void => {
    const due = nextChangeAt(g);
    const delay = due - time;
    if (frames.frameAt) {
      frame = frames.frameAt(step, delay);
      return;
    }
    if (delay <= FRAME_MS) {
      frame = frames.request(step);
      return;
    }
    // Wake a frame early so the change lands on the frame it is due in.
    timer = frames.wait(() => {
      timer = null;
      frame = frames.request(step);
    }, delay - FRAME_MS);
  };

  function step(time: number): void {
    frame = null;
    const g = glide;
    if (!g) return;
    if (time - g.start >= THERMAL_ANIMATION_MS) {
      settle(g.to);
      return;
    }
    const v = valueAt(g, time);
    if (drawsDifferently(shown, v)) show(v);
    schedule(g, time);
  }

  return {
    get value() {
      return glide ? valueAt(glide, frames.now()) : settled;
    },
    setTarget(next) {
      if (next === target) return;
      target = next;
      const from = glide ? valueAt(glide, frames.now()) : settled;
      stop();
      if (next === null) {
        settle(0);
        return;
      }
      if (reducedMotion() || next === from) {
        settle(next);
        return;
      }
      const g: Glide = { from, to: next, start: frames.now() };
      glide = g;
      frame = frames.request(step);
    },
    dispose: stop,
  };
}
