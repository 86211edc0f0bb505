import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ServiceClock } from './serviceClock';
import { startServiceTicker } from './ticker';

describe('startServiceTicker', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it('ticks at once, on the next whole service second, then every second, and on new anchors', () => {
    const clock = new ServiceClock(() => performance.now());
    clock.accept({ server: 10_700, mono: performance.now(), uncertainty: 0 });
    const ticks: number[] = [];
    const stop = startServiceTicker(clock, (now) => ticks.push(now));
    expect(ticks).toEqual([10_700]);

    vi.advanceTimersByTime(299);
    expect(ticks).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(ticks).toEqual([10_700, 11_000]);
    vi.advanceTimersByTime(2_000);
    expect(ticks).toEqual([10_700, 11_000, 12_000, 13_000]);

    clock.accept({ server: 50_000, mono: performance.now(), uncertainty: 0 });
    expect(ticks.at(-1)).toBe(50_000);

    stop();
    vi.advanceTimersByTime(5_000);
    clock.accept({ server: 90_000, mono: performance.now(), uncertainty: 0 });
    expect(ticks).toHaveLength(5);
    expect(clock.listeners.size).toBe(0);
  });
});
