import { describe, expect, it } from 'vitest';

import { thermalFill, thermalText, thermalTone } from './hud';
import {
  createThermalAnimator,
  drawsDifferently,
  easeOutCubic,
  THERMAL_ANIMATION_MS,
  THERMAL_REDRAW_STEP_C,
  type FrameScheduler,
} from './thermalGauge';

/** Frames and timers on a manual clock: `tick` jumps, `frame` advances one 60 Hz frame. */
function manualFrames(): FrameScheduler & {
  time: number;
  tick(ms: number): void;
  frame(): void;
  pending: number;
  wakeUps: number;
} {
  let queue: { id: number; cb: (t: number) => void }[] = [];
  let timers: { id: number; cb: () => void; due: number }[] = [];
  let next = 1;
  return {
    time: 0,
    wakeUps: 0,
    get pending() {
      return queue.length + timers.length;
    },
    request(cb) {
      const id = next++;
      queue.push({ id, cb });
      return id;
    },
    cancel(id) {
      queue = queue.filter((q) => q.id !== id);
    },
    wait(cb, ms) {
      const id = next++;
      timers.push({ id, cb, due: this.time + ms });
      return id;
    },
    cancelWait(id) {
      timers = timers.filter((t) => t.id !== id);
    },
    now() {
      return this.time;
    },
    tick(ms) {
      this.time += ms;
      // Timers due by now run first; the frames they ask for run at this frame.
      const due = timers.filter((t) => t.due <= this.time);
      timers = timers.filter((t) => t.due > this.time);
      for (const t of due) {
        this.wakeUps += 1;
        t.cb();
      }
      const frames = queue;
      queue = [];
      for (const q of frames) {
        this.wakeUps += 1;
        q.cb(this.time);
      }
    },
    frame() {
      this.tick(1000 / 60);
    },
  };
}

describe('thermal gauge animation', () => {
  it('glides to a new value over 1250 ms with an ease-out', () => {
    const frames = manualFrames();
    const values: number[] = [];
    const a = createThermalAnimator(
      (v) => values.push(v),
      frames,
      () => false,
    );
    a.setTarget(40);
    frames.tick(625); // half the time: 1 - 0.5^3 = 87.5 % of the way
    expect(a.value).toBeCloseTo(35);
    frames.tick(625);
    expect(a.value).toBe(40);
    expect(frames.pending).toBe(0);
  });

  it('starts a new glide from the value reached', () => {
    const frames = manualFrames();
    const a = createThermalAnimator(
      () => undefined,
      frames,
      () => false,
    );
    a.setTarget(40);
    frames.tick(625);
    a.setTarget(0);
    frames.tick(625);
    expect(a.value).toBeCloseTo(35 - 35 * 0.875);
  });

  it('jumps when reduced motion is asked for, and drops to 0 without a value', () => {
    const frames = manualFrames();
    const a = createThermalAnimator(
      () => undefined,
      frames,
      () => true,
    );
    a.setTarget(33);
    expect(a.value).toBe(33);
    expect(frames.pending).toBe(0);
    a.setTarget(null);
    expect(a.value).toBe(0);
  });

  it('drops to 0 at once even while gliding', () => {
    const frames = manualFrames();
    const a = createThermalAnimator(
      () => undefined,
      frames,
      () => false,
    );
    a.setTarget(50);
    frames.tick(100);
    a.setTarget(null);
    expect(a.value).toBe(0);
    expect(frames.pending).toBe(0);
  });

  // A glide from `from` to `to`, followed frame by frame until it settles.
  function follow(from: number, to: number) {
    const frames = manualFrames();
    const shown: number[] = [];
    const a = createThermalAnimator(
      (v) => shown.push(v),
      frames,
      () => false,
    );
    a.setTarget(from);
    frames.tick(THERMAL_ANIMATION_MS);
    shown.length = 0;
    frames.wakeUps = 0;
    a.setTarget(to);
    const start = frames.time;
    // At every frame the gauge shows what the exact glide value would show.
    const stale: number[] = [];
    while (frames.pending > 0 && frames.time - start < 2 * THERMAL_ANIMATION_MS) {
      frames.frame();
      const p = (frames.time - start) / THERMAL_ANIMATION_MS;
      const exact = p >= 1 ? to : from + (to - from) * easeOutCubic(p);
      const onScreen = shown.length > 0 ? (shown[shown.length - 1] as number) : from;
      if (drawsDifferently(onScreen, exact)) stale.push(frames.time - start);
    }
    return { frames, shown, stale, settledAfter: frames.time - start };
  }

  // A glide lasts 75 frames; a small one wakes for its few visible changes only.
  it.each([
    { case: 'a tenth of a degree of drift', from: 21.9, to: 22.0, maxWakeUps: 25 },
    { case: 'a tenth of a degree down', from: 22.0, to: 21.9, maxWakeUps: 25 },
    { case: 'a drift across the warning boundary', from: 39.9, to: 40.0, maxWakeUps: 25 },
    { case: 'a large rise', from: 20, to: 45, maxWakeUps: 80 },
  ])('$case: never shows a stale gauge, and wakes only for visible changes', (c) => {
    const { frames, shown, stale, settledAfter } = follow(c.from, c.to);
    expect(stale).toEqual([]);
    expect(shown[shown.length - 1]).toBe(c.to);
    expect(settledAfter).toBeLessThan(THERMAL_ANIMATION_MS + 20);
    expect(frames.wakeUps).toBeLessThanOrEqual(c.maxWakeUps);
    expect(frames.pending).toBe(0);
    // Every value handed to the screen looks different from the one before it (the last one is
    // the exact reading the glide settles on).
    const looks = shown.map((v) => [thermalText(v, v), thermalTone(v, v), thermalFill(v)]);
    for (let i = 1; i < looks.length - 1; i += 1) {
      expect(drawsDifferently(shown[i - 1] as number, shown[i] as number)).toBe(true);
      expect(looks[i]).not.toEqual(looks[i - 1]);
    }
  });

  it('still redraws on every frame where a large change moves the arc visibly', () => {
    const { shown } = follow(0, 50);
    // 75 frames in 1250 ms; the ease-out's tail moves under a redraw step per frame.
    expect(shown.length).toBeGreaterThan(50);
    expect(THERMAL_REDRAW_STEP_C).toBeLessThan(0.05);
  });
});
