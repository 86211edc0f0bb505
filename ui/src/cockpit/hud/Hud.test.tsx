import { act, cleanup, render } from '@testing-library/react';
import { Profiler } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import type { SetupClient } from '../../setup/setupClient';
import { TelemetryFeed } from '../link/telemetryFeed';
import type { FrameScheduler } from '../link/thermalGauge';
import { testCockpit } from '../testCockpit';
import { CockpitContext } from '../useCockpit';
import { CELL_PULSE_PROPERTY, CELL_PULSE_STEP_MS, type PulsePorts } from './cellPulse';
import { BatteryCells, BlinkingColon, COLON_LIT_MS, LiveHudInstruments } from './Hud';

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
});

describe('HUD instruments in a cockpit', () => {
  const neverLoads: SetupClient = {
    load: () => new Promise(() => undefined),
    save: () => Promise.reject(new Error('not saved here')),
  };

  async function onlineHud() {
    const t = testCockpit({
      skerrit: { id: 'SK-1', name: 'QUIET FERN', accessBasis: 'operator', availability: 'online' },
      storage: null,
      setupClient: neverLoads,
    });
    await Promise.resolve();
    const socket = t.socket();
    socket.acceptConnection();
    socket.hub('skerrit_status', { skerrit_id: 'SK-1', status: 'online' });
    let commits = 0;
    const view = render(
      <CockpitContext.Provider value={t.session}>
        <Profiler
          id="hud"
          onRender={() => {
            commits += 1;
          }}
        >
          <LiveHudInstruments />
        </Profiler>
      </CockpitContext.Provider>,
    );
    let seq = 0;
    return {
      session: t.session,
      text: () => view.container.textContent,
      commits: () => commits,
      telemetry: (readings: Record<string, unknown>) => {
        seq += 1;
        act(() => {
          socket.hub('skerrit_telemetry', { skerrit_id: 'SK-1', seq, ...readings });
        });
      },
    };
  }

  it('redraws for a message only when a figure on screen changes', async () => {
    const hud = await onlineHud();
    hud.telemetry({ rssi_dbm: -58.2, current_a: 0.501, voltage_v: 12.03, temperature_c: 27 });
    expect(hud.text()).toContain('-58dBm');
    expect(hud.text()).toContain('0.50A');
    expect(hud.text()).toContain('27.0°C');
    const drawn = hud.commits();

    // Noise below what the figures show, and a reading no instrument shows.
    hud.telemetry({ rssi_dbm: -57.9, current_a: 0.504, voltage_v: 12.01, temperature_c: 27 });
    hud.telemetry({ lanyx: { advertising: true } });
    expect(hud.commits()).toBe(drawn);
    expect(hud.session.getSnapshot().telemetry.readings.networkRssiDbm).toBe(-57.9);

    hud.telemetry({ rssi_dbm: -59.1 });
    expect(hud.commits()).toBe(drawn + 1);
    expect(hud.text()).toContain('-59dBm');
    hud.session.stop();
  });
});

/** Pulse ports on the test's fake timers, with a page that can be hidden. */
function pulsePorts() {
  let hidden = false;
  const listeners = new Set<() => void>();
  const ports: PulsePorts = {
    now: () => Date.now(),
    setTimeout: (cb, ms) => setTimeout(cb, ms),
    clearTimeout: (h) => {
      clearTimeout(h as ReturnType<typeof setTimeout>);
    },
    isHidden: () => hidden,
    watchVisibility: (l) => {
      listeners.add(l);
      return () => listeners.delete(l);
    },
  };
  const setHidden = (value: boolean) => {
    hidden = value;
    for (const l of [...listeners]) l();
  };
  return { ports, setHidden, listeners };
}

describe('battery cells', () => {
  const glow = (container: HTMLElement) =>
    [...container.querySelectorAll<HTMLElement>('.hud-cells > span')].map((c) =>
      c.style.getPropertyValue(CELL_PULSE_PROPERTY),
    );

  it('pulse the cells in steps while charging, and stop when the pack stops charging', () => {
    vi.useFakeTimers({ now: 0 });
    const { ports, listeners } = pulsePorts();
    const props = { cells: 4, tone: 'ok' as const, reducedMotion: () => false, pulsePorts: ports };
    const { container, rerender } = render(<BatteryCells {...props} charging />);
    // At the cycle's start the first cell is dark and the later ones are fading out.
    expect(glow(container).slice(0, 3)).toEqual(['0', '0.06', '0.23']);
    act(() => {
      vi.advanceTimersByTime(750);
    });
    expect(glow(container)[0]).toBe('1');
    // One timer at a time, and none once charging ends.
    expect(vi.getTimerCount()).toBe(1);
    rerender(<BatteryCells {...props} charging={false} />);
    expect(vi.getTimerCount()).toBe(0);
    expect(listeners.size).toBe(0);
    expect(glow(container).every((v) => v === '')).toBe(true);
  });

  it('do not pulse with reduced motion', () => {
    vi.useFakeTimers({ now: 0 });
    const { ports } = pulsePorts();
    const { container } = render(
      <BatteryCells cells={4} tone="ok" charging reducedMotion={() => true} pulsePorts={ports} />,
    );
    expect(glow(container).every((v) => v === '')).toBe(true);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('rest while the page is hidden and pick up the cycle where it is when shown', () => {
    vi.useFakeTimers({ now: 0 });
    const { ports, setHidden } = pulsePorts();
    const { container } = render(
      <BatteryCells cells={0} tone="ok" charging reducedMotion={() => false} pulsePorts={ports} />,
    );
    act(() => {
      setHidden(true);
    });
    expect(vi.getTimerCount()).toBe(0);
    expect(glow(container)[0]).toBe('0');
    act(() => {
      vi.advanceTimersByTime(16 * CELL_PULSE_STEP_MS);
      setHidden(false);
    });
    // 2 s on: a third into the first cell's second cycle.
    expect(glow(container)[0]).toBe('0.75');
    expect(vi.getTimerCount()).toBe(1);
  });
});
