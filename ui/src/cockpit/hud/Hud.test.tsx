import { act, cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { useStore } from '../../shared/useStore';
import { TelemetryFeed } from '../link/telemetryFeed';
import { THERMAL_ANIMATION_MS, type FrameScheduler } from '../link/thermalGauge';
import { BlinkingColon, COLON_LIT_MS, LiveHudInstruments } from './Hud';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('clock colon', () => {
  it.each([
    { motion: 'full motion', reduced: false, darkAfterHalf: true },
    { motion: 'reduced motion', reduced: true, darkAfterHalf: false },
  ])('with $motion: lit at the second, dark after half of it: $darkAfterHalf', (c) => {
    vi.useFakeTimers();
    const { container } = render(<BlinkingColon reducedMotion={() => c.reduced} />);
    const colon = container.querySelector('.hud-colon');
    expect(colon?.classList.contains('is-dark')).toBe(false);
    act(() => {
      vi.advanceTimersByTime(COLON_LIT_MS - 1);
    });
    expect(colon?.classList.contains('is-dark')).toBe(false);
    act(() => {
      vi.advanceTimersByTime(1);
    });
    expect(colon?.classList.contains('is-dark')).toBe(c.darkAfterHalf);
    // Nothing else is left running for the rest of the second.
    expect(vi.getTimerCount()).toBe(0);
  });

  it('lights again when the next second mounts a fresh colon', () => {
    vi.useFakeTimers();
    const { container, rerender } = render(
      <BlinkingColon key={1000} reducedMotion={() => false} />,
    );
    act(() => {
      vi.advanceTimersByTime(COLON_LIT_MS);
    });
    expect(container.querySelector('.hud-colon.is-dark')).not.toBeNull();
    rerender(<BlinkingColon key={2000} reducedMotion={() => false} />);
    expect(container.querySelector('.hud-colon.is-dark')).toBeNull();
  });
});

/** Frames that never come: the glide's first frame is what a test runs by hand. */
function heldFrames(): FrameScheduler & { run(time: number): void } {
  let queued: ((t: number) => void)[] = [];
  return {
    request(cb) {
      queued.push(cb);
      return queued.length;
    },
    cancel() {
      queued = [];
    },
    wait: () => 0,
    cancelWait: () => undefined,
    now: () => 0,
    run(time) {
      const due = queued;
      queued = [];
      for (const cb of due) cb(time);
    },
  };
}

describe('telemetry feed', () => {
  it('tells its readers only of changes', () => {
    const feed = new TelemetryFeed(heldFrames(), () => true);
    const heard = vi.fn();
    feed.subscribe(heard);
    feed.applyTelemetry({ networkRssiDbm: -60, voltageV: 11.9 });
    expect(heard).toHaveBeenCalledTimes(1);
    feed.applyTelemetry({ networkRssiDbm: -60 });
    expect(heard).toHaveBeenCalledTimes(1);
    feed.applyTelemetry({ temperature: 31.5 });
    // The reading, then (reduced motion: at once) the thermal value.
    expect(feed.getSnapshot()).toMatchObject({
      readings: { temperature: 31.5, networkRssiDbm: -60 },
      displayTemperature: 31.5,
    });
    feed.clearTelemetry();
    expect(feed.getSnapshot().readings.networkRssiDbm).toBeNull();
    expect(feed.getSnapshot().displayTemperature).toBe(0);
  });

  it('redraws the instruments on a message without redrawing the component that holds the feed', () => {
    const frames = heldFrames();
    const feed = new TelemetryFeed(frames, () => false);
    let holderRenders = 0;
    let readerRenders = 0;
    function Reader() {
      readerRenders += 1;
      return <span data-testid="rssi">{useStore(feed).readings.networkRssiDbm}</span>;
    }
    function Holder() {
      holderRenders += 1;
      return (
        <>
          <LiveHudInstruments feed={feed} fps={null} />
          <Reader />
        </>
      );
    }
    const { container, getByTestId } = render(<Holder />);
    act(() => {
      feed.applyTelemetry({ networkConnected: true, networkRssiDbm: -58, temperature: 30 });
    });
    act(() => {
      frames.run(THERMAL_ANIMATION_MS);
    });
    expect(getByTestId('rssi').textContent).toBe('-58');
    expect(container.textContent).toContain('30.0');
    expect(holderRenders).toBe(1);
    expect(readerRenders).toBeGreaterThan(1);
  });
});
