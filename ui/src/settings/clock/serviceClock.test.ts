import { describe, expect, it, vi } from 'vitest';
import { ServiceClock, sample } from './serviceClock';

function fakeClock(start = 0) {
  const mono = { t: start };
  const clock = new ServiceClock(
    () => mono.t,
    () => 1_000_000,
  );
  return { clock, mono };
}

describe('sample', () => {
  it('takes the processing time out of the round trip and assumes half the rest on the way back', () => {
    expect(sample('2030-01-01T00:00:00.000Z', '2030-01-01T00:00:00.010Z', 1000, 1050)).toEqual({
      server: Date.parse('2030-01-01T00:00:00.010Z') + 20,
      mono: 1050,
      uncertainty: 20,
    });
  });

  it.each([
    ['sent before received', '2030-01-01T00:00:00.010Z', '2030-01-01T00:00:00.000Z', 0, 50],
    ['answer before request', '2030-01-01T00:00:00.000Z', '2030-01-01T00:00:00.000Z', 50, 40],
    [
      'processing longer than round trip',
      '2030-01-01T00:00:00.000Z',
      '2030-01-01T00:00:00.100Z',
      0,
      50,
    ],
    ['unparsable received time', 'yesterday', '2030-01-01T00:00:00.000Z', 0, 50],
    ['received time not a text', 1_893_456_000_000, '2030-01-01T00:00:00.000Z', 0, 50],
    [
      'non-finite monotonic time',
      '2030-01-01T00:00:00.000Z',
      '2030-01-01T00:00:00.000Z',
      0,
      Infinity,
    ],
    ['NaN monotonic time', '2030-01-01T00:00:00.000Z', '2030-01-01T00:00:00.000Z', Number.NaN, 5],
  ])('rejects a sample when %s', (_name, r, s, t0, t1) => {
    expect(sample(r, s, t0, t1)).toBeNull();
  });

  it('accepts a zero travel time', () => {
    expect(sample('2030-01-01T00:00:00.000Z', '2030-01-01T00:00:00.000Z', 7, 7)).toMatchObject({
      uncertainty: 0,
      mono: 7,
    });
  });
});

describe('ServiceClock', () => {
  it('runs on the wall clock until the first accepted sample, then from the anchor', () => {
    const { clock, mono } = fakeClock(500);
    expect(clock.ready).toBe(false);
    expect(clock.now()).toBe(1_000_000);
    expect(clock.uncertaintyMs).toBe(Infinity);
    expect(clock.ageMs).toBe(Infinity);

    clock.accept({ server: 5_000_000, mono: 500, uncertainty: 12 });
    mono.t = 2_000;
    expect(clock.ready).toBe(true);
    expect(clock.now()).toBe(5_001_500);
    expect(clock.uncertaintyMs).toBe(12);
    expect(clock.ageMs).toBe(1_500);
  });

  it('calls every listener on accept, even when one throws, and stops after unsubscribe', () => {
    const { clock } = fakeClock();
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const first = vi.fn(() => {
      throw new Error('broken screen');
    });
    const second = vi.fn();
    clock.subscribe(first);
    const off = clock.subscribe(second);
    clock.accept({ server: 1, mono: 0, uncertainty: 0 });
    expect(first).toHaveBeenCalledTimes(1);
    expect(second).toHaveBeenCalledTimes(1);
    expect(error).toHaveBeenCalled();
    off();
    clock.accept({ server: 2, mono: 0, uncertainty: 0 });
    expect(second).toHaveBeenCalledTimes(1);
  });

  describe('observeHttp', () => {
    const stamp = '2030-01-01T00:00:00.000Z';

    it('ignores a time stamp that is not a text', () => {
      const { clock } = fakeClock();
      expect(clock.observeHttp(Date.parse(stamp), 0, 10)).toBe(false);
      expect(clock.ready).toBe(false);
    });

    it('learns from the first stamp, counting the whole round trip as travel', () => {
      const { clock } = fakeClock();
      expect(clock.observeHttp(stamp, 100, 140)).toBe(true);
      expect(clock.anchor).toEqual({ server: Date.parse(stamp) + 20, mono: 140, uncertainty: 20 });
    });

    it.each([
      [29_000, false],
      [29_999, false],
      [30_000, true],
      [31_000, true],
    ])('%i ms after a hub sample replaces the anchor: %s', (age, replaced) => {
      const { clock, mono } = fakeClock(1_000);
      const hub = { server: 9_000_000, mono: 1_000, uncertainty: 3 };
      clock.accept(hub);
      mono.t = 1_000 + age;
      const listener = vi.fn();
      clock.subscribe(listener);
      expect(clock.observeHttp(stamp, mono.t - 10, mono.t)).toBe(replaced);
      expect(clock.anchor?.server === hub.server).toBe(!replaced);
      expect(listener).toHaveBeenCalledTimes(replaced ? 1 : 0);
    });

    it('keeps the anchor when the stamp is unusable', () => {
      const { clock } = fakeClock();
      expect(clock.observeHttp('not a time', 0, 10)).toBe(false);
      expect(clock.observeHttp(stamp, 10, 0)).toBe(false);
      expect(clock.ready).toBe(false);
    });
  });
});
