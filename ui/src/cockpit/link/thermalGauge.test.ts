import { describe, expect, it } from 'vitest';

import { createThermalAnimator, type FrameScheduler } from './thermalGauge';

function manualFrames(): FrameScheduler & {
  time: number;
  tick(ms: number): void;
  pending: number;
} {
  let queue: { id: number; cb: (t: number) => void }[] = [];
  let next = 1;
  return {
    time: 0,
    get pending() {
      return queue.length;
    },
    request(cb) {
      const id = next++;
      queue.push({ id, cb });
      return id;
    },
    cancel(id) {
      queue = queue.filter((q) => q.id !== id);
    },
    now() {
      return this.time;
    },
    tick(ms) {
      this.time += ms;
      const due = queue;
      queue = [];
      for (const q of due) q.cb(this.time);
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
});
