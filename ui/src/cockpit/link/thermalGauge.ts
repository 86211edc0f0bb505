// The thermal gauge does not jump: it glides to each new temperature over 1250 ms (ease-out
// cubic), or jumps when the operator's system asks for reduced motion.

export const THERMAL_ANIMATION_MS = 1250;

export interface FrameScheduler {
  request(callback: (time: number) => void): number;
  cancel(handle: number): void;
  now(): number;
}

export const browserFrames: FrameScheduler = {
  request: (cb) => requestAnimationFrame(cb),
  cancel: (h) => {
    cancelAnimationFrame(h);
  },
  now: () => performance.now(),
};

export function easeOutCubic(p: number): number {
  const q = Math.min(1, Math.max(0, p));
  return 1 - (1 - q) ** 3;
}

export function prefersReducedMotion(): boolean {
  return (
    typeof window !== 'undefined' &&
    typeof window.matchMedia === 'function' &&
    window.matchMedia('(prefers-reduced-motion: reduce)').matches
  );
}

export interface ThermalAnimator {
  /** A new reading (null: no value). */
  setTarget(temperature: number | null): void;
  readonly value: number;
  dispose(): void;
}

export function createThermalAnimator(
  onValue: (displayTemperature: number) => void,
  frames: FrameScheduler = browserFrames,
  reducedMotion: () => boolean = prefersReducedMotion,
): ThermalAnimator {
  let value = 0;
  let handle: number | null = null;
  let target: number | null = null;

  const stop = (): void => {
    if (handle !== null) frames.cancel(handle);
    handle = null;
  };
  const show = (v: number): void => {
    value = v;
    onValue(v);
  };

  return {
    get value() {
      return value;
    },
    setTarget(next) {
      if (next === target) return;
      target = next;
      stop();
      if (next === null) {
        show(0);
        return;
      }
      if (reducedMotion()) {
        show(next);
        return;
      }
      const from = value;
      const start = frames.now();
      const step = (time: number): void => {
        const p = (time - start) / THERMAL_ANIMATION_MS;
        if (p >= 1) {
          handle = null;
          show(next);
          return;
        }
        show(from + (next - from) * easeOutCubic(p));
        handle = frames.request(step);
      };
      handle = frames.request(step);
    },
    dispose: stop,
  };
}
