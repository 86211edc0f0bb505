import { describe, expect, it } from 'vitest';

import { EMPTY_READINGS, type TelemetryReadings } from '../../hub/telemetry';
import { Store } from '../../shared/store';
import { initialBoard } from '../video/board';
import { hudTonesDiffer, PacedView, untilBeat, type PacePorts } from './hudPace';
import type { HudInputs } from './hudView';

/** A wall clock and its timers, moved by the test. */
function fakeClock(start: number) {
  let now = start;
  let next = 1;
  const timers = new Map<number, { at: number; fn: () => void }>();
  const ports: PacePorts = {
    now: () => now,
    setTimeout: (fn, ms) => {
      timers.set(next, { at: now + ms, fn });
      return next++;
    },
    clearTimeout: (handle) => {
      timers.delete(handle as number);
    },
  };
  return {
    ports,
    pending: () => [...timers.values()].map((t) => t.at),
    advanceTo(time: number) {
      for (;;) {
        const due = [...timers.entries()]
          .filter(([, t]) => t.at <= time)
          .sort((a, b) => a[1].at - b[1].at)[0];
        if (!due) break;
        timers.delete(due[0]);
        now = due[1].at;
        due[1].fn();
      }
      now = time;
    },
  };
}

interface Figures {
  readonly value: number;
  readonly alarm: boolean;
}

function paced(start = 10_010) {
  const clock = fakeClock(start);
  const source = new Store<Figures>({ value: 0, alarm: false });
  const view = new PacedView(source, (a, b) => a.alarm !== b.alarm, clock.ports);
  const seen: Figures[] = [];
  const stop = view.subscribe(() => seen.push(view.getSnapshot()));
  return { clock, source, view, seen, stop };
}

describe('HUD beat', () => {
  it.each([
    ['a wait that ends between two beats runs on to the next', 10_010, 40, 240],
    ['a wait that ends on a beat', 10_010, 240, 240],
    ['a wait from a beat', 10_000, 300, 500],
    ['no wait at all from a beat', 10_000, 0, 0],
    ['a negative wait counts as none', 10_010, -5, 240],
  ])('%s', (_name, now, ms, wait) => {
    expect(untilBeat(now, ms)).toBe(wait);
  });

  it('shows the changes between two beats together, at the next beat on the clock', () => {
    const { clock, source, view, seen } = paced(10_010);
    source.update({ value: 1 });
    clock.advanceTo(10_160);
    source.update({ value: 2 });
    source.update({ value: 3 });
    expect(view.getSnapshot().value).toBe(0);
    expect(clock.pending()).toEqual([10_250]);
    clock.advanceTo(10_249);
    expect(seen).toEqual([]);
    clock.advanceTo(10_250);
    expect(seen).toEqual([{ value: 3, alarm: false }]);
    // A change right on a beat waits for the next one.
    source.update({ value: 4 });
    expect(clock.pending()).toEqual([10_500]);
  });

  it('shows an urgent change at once, with the figures that waited', () => {
    const { clock, source, seen } = paced(10_010);
    source.update({ value: 5 });
    source.update({ alarm: true });
    expect(seen).toEqual([{ value: 5, alarm: true }]);
    expect(clock.pending()).toEqual([]);
  });

  it('shows nothing when the source is back to what is shown before the step', () => {
    const { clock, source, seen } = paced();
    const first = source.getSnapshot();
    source.update({ value: 7 });
    source.set(first);
    expect(clock.pending()).toEqual([]);
    clock.advanceTo(20_000);
    expect(seen).toEqual([]);
  });

  it('follows the source only while someone listens', () => {
    const { clock, source, view, seen, stop } = paced();
    source.update({ value: 1 });
    stop();
    expect(clock.pending()).toEqual([]);
    source.update({ value: 2 });
    expect(view.getSnapshot().value).toBe(2);
    clock.advanceTo(30_000);
    expect(seen).toEqual([]);
    // Listening again starts from the source's snapshot.
    view.subscribe(() => undefined);
    expect(view.getSnapshot().value).toBe(2);
  });
});

describe('HUD tones that do not wait for the beat', () => {
  const base = (readings: Partial<TelemetryReadings>): HudInputs => ({
    telemetry: { readings: { ...EMPTY_READINGS, ...readings }, displayTemperature: 0 },
    board: initialBoard('s3'),
    standby: false,
    video: { hasVideo: true, rate: 30, measuredAspect: 1.5 },
    media: { video: false, streamFps: null, currentA: null },
  });
  const link = (dbm: number) => ({ networkConnected: true, networkRssiDbm: dbm });
  it.each<[string, Partial<TelemetryReadings>, Partial<TelemetryReadings>, boolean]>([
    ['signal noise within one tone', link(-55.2), link(-58.9), false],
    ['a signal that falls from four bars to three', link(-59.5), link(-60.5), true],
    ['the link lost', link(-55), { networkConnected: false, networkRssiDbm: null }, true],
    ['another current in the same tone', { currentA: 0.41 }, { currentA: 0.63 }, false],
    ['a current past the warning', { currentA: 0.85 }, { currentA: 0.95 }, true],
    ['a voltage figure', { voltageV: 7.4 }, { voltageV: 7.2 }, false],
    ['a battery that runs low', { batterySegments: 3 }, { batterySegments: 2 }, true],
    ['a lit cell less in the same tone', { batterySegments: 9 }, { batterySegments: 8 }, false],
  ])('%s', (_name, a, b, differ) => {
    expect(hudTonesDiffer(base(a), base(b))).toBe(differ);
  });
});
