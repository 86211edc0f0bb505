import { act, cleanup, render } from '@testing-library/react';
import { Profiler, type ReactElement } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { SetupClient } from '../../setup/setupClient';
import { TelemetryFeed } from '../link/telemetryFeed';
import type { FrameScheduler } from '../link/thermalGauge';
import { testCockpit } from '../testCockpit';
import { CockpitContext } from '../useCockpit';
import { HandResizeObserver, recordingContext } from './canvasRecorder';
import { CELL_PULSE_STEP_MS, cellPulseLevel, type PulsePorts } from './cellPulse';
import { BatteryCells, COLON_LIT_MS, LiveHudClock, LiveHudInstruments } from './Hud';
import { HudSurfaceLayer } from './HudCanvas';
import type { PacePorts } from './hudPace';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

/** Timers on a hand-moved service clock; `to(t)` runs what falls due on the way, in order. */
function handClock(start: number) {
  let now = start;
  let nextId = 1;
  const pending = new Map<number, { due: number; fn: () => void }>();
  const waits: number[] = [];
  const anchors = new Set<() => void>();
  return {
    waits,
    anchors,
    get pending() {
      return pending.size;
    },
    clock: {
      now: () => now,
      subscribe: (listener: () => void) => {
        anchors.add(listener);
        return () => anchors.delete(listener);
      },
    },
    timers: {
      setTimeout: (fn: () => void, ms: number) => {
        waits.push(ms);
        const id = nextId++;
        pending.set(id, { due: now + ms, fn });
        return id;
      },
      clearTimeout: (id: unknown) => {
        pending.delete(id as number);
      },
    },
    /** Moves to `t`; a timer fires `late` ms after it falls due. */
    to(t: number, late = 0) {
      for (;;) {
        const next = [...pending]
          .filter(([, p]) => p.due + late <= t)
          .sort((a, b) => a[1].due - b[1].due)[0];
        if (!next) break;
        pending.delete(next[0]);
        now = next[1].due + late;
        act(() => {
          next[1].fn();
        });
      }
      now = t;
    },
    /** The clock is set afresh. */
    anchor(t: number) {
      now = t;
      act(() => {
        for (const listener of [...anchors]) listener();
      });
    },
  };
}

/**
 * The HUD's surface laid out by hand: the canvas at the top left, 300 × 100, and each drawing's
 * element in a box of its own (by class), so the test can tell the drawings apart by where they
 * are painted.
 */
function handLayout(boxes: Record<string, readonly [number, number, number, number]>) {
  const all: Record<string, readonly [number, number, number, number]> = {
    'hud-surface': [0, 0, 300, 100],
    ...boxes,
  };
  vi.spyOn(Element.prototype, 'getBoundingClientRect').mockImplementation(function (this: Element) {
    const [left, top, width, height] = all[this.classList[0] ?? ''] ?? [0, 0, 0, 0];
    return {
      left,
      top,
      width,
      height,
      x: left,
      y: top,
      right: left + width,
      bottom: top + height,
    } as DOMRect;
  });
  HandResizeObserver.watching = [];
  vi.stubGlobal('ResizeObserver', HandResizeObserver);
  const recorder = recordingContext();
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation(
    () => recorder.context as unknown as CanvasRenderingContext2D,
  );
  return {
    recorder,
    /** The calls of the last painting of the drawing whose element is `name`. */
    lastPainting: (name: string) =>
      recorder
        .paintings()
        .filter((p) => p.rect[0] === all[name]?.[0] && p.rect[1] === all[name]?.[1])
        .at(-1)?.calls ?? [],
  };
}

describe('HUD clock', () => {
  let surface: ReturnType<typeof handLayout>;

  beforeEach(() => {
    surface = handLayout({
      'hud-colon': [50, 10, 4, 16],
      'hud-seconds-digits': [100, 10, 22, 17],
    });
    const style = document.createElement('style');
    style.textContent =
      '.hud-seconds-digits { --seg-on: #00d4ff; --seg-off: rgba(0, 212, 255, 0.08);' +
      ' --seg-glow: rgba(0, 212, 255, 0.8); } .hud-colon { color: rgb(0, 212, 255); }';
    document.head.append(style);
  });

  afterEach(() => {
    document.head.replaceChildren();
    vi.unstubAllGlobals();
  });

  /** The clock mounted on `hand`, its canvases sized; what each canvas shows. */
  function mount(hand: ReturnType<typeof handClock>, reduced = false) {
    let commits = 0;
    const view = render(
      <Profiler id="clock" onRender={() => (commits += 1)}>
        <HudSurfaceLayer>
          <LiveHudClock clock={hand.clock} timers={hand.timers} reducedMotion={() => reduced} />
        </HudSurfaceLayer>
      </Profiler>,
    );
    const seconds = view.container.querySelector<HTMLElement>('.hud-seconds-digits')!;
    return {
      ...view,
      seconds,
      commits: () => commits,
      /** The seconds' lit segments as drawn last, digit by digit (fills with a glow). */
      litSegments: () =>
        surface
          .lastPainting('hud-seconds-digits')
          .filter((c) => c.op === 'fill' && c.shadowColor !== 'transparent').length,
      /** Whether the colon's dots are drawn now. */
      colonLit: () => surface.lastPainting('hud-colon').some((c) => c.op === 'fill'),
    };
  }

  it('draws each whole service second, and a late timer does not delay the next tick', () => {
    // 10.030 s of service time: 07:00:10 in the service zone.
    const hand = handClock(10_030);
    const clock = mount(hand);
    expect(clock.seconds.getAttribute('aria-label')).toBe('10');
    expect(clock.seconds.getAttribute('role')).toBe('img');
    // "1" and "0": 2 + 6 lit segments.
    expect(clock.litSegments()).toBe(8);
    const ticks = () => hand.waits.filter((_, i) => i % 2 === 0);
    expect(ticks()).toEqual([970]);
    // The tick fires 45 ms late: the clock shows the new second and aims at the next one.
    hand.to(11_045, 45);
    expect(clock.seconds.getAttribute('aria-label')).toBe('11');
    expect(clock.litSegments()).toBe(4);
    expect(ticks()).toEqual([970, 955]);
    // A new anchor moves the clock at once and aims afresh.
    hand.anchor(14_600);
    expect(clock.seconds.getAttribute('aria-label')).toBe('14');
    expect(ticks()).toEqual([970, 955, 400]);
    clock.unmount();
    expect(hand.anchors.size).toBe(0);
    expect(hand.pending).toBe(0);
  });

  it('draws a second on the surface without rendering the clock; a new minute renders it', () => {
    const hand = handClock(58_000);
    const clock = mount(hand);
    const digits = () => clock.container.querySelectorAll('.seg-digit:not(.seg-room) .seg-on');
    const before = digits().length;
    const commits = clock.commits();
    hand.to(59_000);
    expect(clock.seconds.getAttribute('aria-label')).toBe('59');
    expect(clock.commits()).toBe(commits);
    hand.to(60_000);
    expect(clock.seconds.getAttribute('aria-label')).toBe('00');
    expect(clock.commits()).toBe(commits + 1);
    // 07:00 → 07:01: the last minute digit goes from "0" (6 segments) to "1" (2).
    expect(digits().length).toBe(before - 4);
  });

  it.each([
    { motion: 'full motion', reduced: false, mountedAt: 0, darkAfter: COLON_LIT_MS },
    { motion: 'full motion', reduced: false, mountedAt: 180, darkAfter: COLON_LIT_MS - 180 },
    { motion: 'reduced motion', reduced: true, mountedAt: 0, darkAfter: null },
  ])('with $motion, mounted $mountedAt ms into the second: colon dark after $darkAfter ms', (c) => {
    const start = 3000 + c.mountedAt;
    const hand = handClock(start);
    const clock = mount(hand, c.reduced);
    expect(clock.colonLit()).toBe(true);
    hand.to(start + (c.darkAfter ?? COLON_LIT_MS) - 1);
    expect(clock.colonLit()).toBe(true);
    hand.to(start + (c.darkAfter ?? COLON_LIT_MS));
    expect(clock.colonLit()).toBe(c.darkAfter === null);
    // Lit again with the next second, in phase with it.
    hand.to(4000);
    expect(clock.colonLit()).toBe(true);
    hand.to(4000 + COLON_LIT_MS);
    expect(clock.colonLit()).toBe(c.reduced);
  });

  it('draws the seconds as the document draws its digits: lit segments glowing, each in its box', () => {
    mount(handClock(7_000));
    const calls = surface.lastPainting('hud-seconds-digits');
    const fills = calls.filter((c) => c.op === 'fill');
    // Two digits of seven segments, "0" and "7": 6 + 3 lit, with the glow; the rest faint.
    expect(fills).toHaveLength(14);
    const lit = fills.filter((c) => c.fillStyle === '#00d4ff');
    expect(lit).toHaveLength(9);
    expect(lit.every((c) => c.shadowColor === 'rgba(0, 212, 255, 0.8)' && c.shadowBlur === 2)).toBe(
      true,
    );
    const faint = fills.filter((c) => c.fillStyle === 'rgba(0, 212, 255, 0.08)');
    expect(faint.every((c) => c.shadowColor === 'transparent')).toBe(true);
    // Each digit is clipped to its 10 × 17 box, the second 2 px after the first.
    expect(calls.filter((c) => c.op === 'rect').map((c) => c.args)).toEqual([
      [0, 0, 10, 17],
      [12, 0, 10, 17],
    ]);
    expect(calls.filter((c) => c.op === 'clip')).toHaveLength(2);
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
    // The HUD's beat, struck by the test.
    const pending = new Map<number, () => void>();
    let handles = 0;
    const pacePorts: PacePorts = {
      now: () => 0,
      setTimeout: (callback) => {
        pending.set(++handles, callback);
        return handles;
      },
      clearTimeout: (handle) => {
        pending.delete(handle as number);
      },
    };
    let commits = 0;
    const view = render(
      <CockpitContext.Provider value={t.session}>
        <Profiler
          id="hud"
          onRender={() => {
            commits += 1;
          }}
        >
          <LiveHudInstruments pacePorts={pacePorts} />
        </Profiler>
      </CockpitContext.Provider>,
    );
    let seq = 0;
    return {
      session: t.session,
      /** The figures the instruments show, as their drawings' labels give them. */
      figures: () =>
        [...view.container.querySelectorAll('.hud-drawn[aria-label]')].map((c) =>
          c.getAttribute('aria-label'),
        ),
      commits: () => commits,
      beat: () => {
        act(() => {
          const due = [...pending.values()];
          pending.clear();
          for (const callback of due) callback();
        });
      },
      telemetry: (readings: Record<string, unknown>) => {
        seq += 1;
        act(() => {
          socket.hub('skerrit_telemetry', { skerrit_id: 'SK-1', seq, ...readings });
        });
      },
    };
  }

  it('redraws for a message only when a figure on screen changes, on the beat', async () => {
    const hud = await onlineHud();
    hud.telemetry({ rssi_dbm: -58.2, current_a: 0.501, voltage_v: 12.03, temperature_c: 27 });
    hud.beat();
    expect(hud.figures()).toContain('-58 dBm');
    expect(hud.figures()).toContain('0.50 A');
    expect(hud.figures()).toContain('27.0 °C');
    const drawn = hud.commits();

    // Noise below what the figures show, and a reading no instrument shows.
    hud.telemetry({ rssi_dbm: -57.9, current_a: 0.504, voltage_v: 12.01, temperature_c: 27 });
    hud.telemetry({ lanyx: { advertising: true } });
    hud.beat();
    expect(hud.commits()).toBe(drawn);
    expect(hud.session.getSnapshot().telemetry.readings.networkRssiDbm).toBe(-57.9);

    // Two messages changing the link and the power figures: one redraw, on the beat.
    hud.telemetry({ rssi_dbm: -59.1 });
    hud.telemetry({ current_a: 0.62 });
    expect(hud.commits()).toBe(drawn);
    expect(hud.figures()).toContain('-58 dBm');
    hud.beat();
    expect(hud.commits()).toBe(drawn + 1);
    expect(hud.figures()).toContain('-59 dBm');
    expect(hud.figures()).toContain('0.62 A');
    hud.session.stop();
  });

  it('shows a change of tone at once, without waiting for the beat', async () => {
    const hud = await onlineHud();
    hud.telemetry({ rssi_dbm: -55, current_a: 0.5 });
    hud.beat();
    const drawn = hud.commits();
    hud.telemetry({ rssi_dbm: -83 });
    expect(hud.commits()).toBe(drawn + 1);
    expect(hud.figures()).toContain('-83 dBm');
    hud.telemetry({ current_a: 1.7 });
    expect(hud.figures()).toContain('1.70 A');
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
  let surface: ReturnType<typeof handLayout>;
  beforeEach(() => {
    surface = handLayout({ 'hud-cells-glow': [10, 40, 78, 10] });
  });
  afterEach(() => {
    vi.unstubAllGlobals();
  });

  /** Each cell's glow as the canvas over the row was last drawn (0: none). */
  const glow = () => {
    const levels = Array.from({ length: 10 }, () => 0);
    for (const c of surface.lastPainting('hud-cells-glow')) {
      if (c.op === 'roundRect')
        levels[Math.round((c.args[0] as number) / 8)] = c.globalAlpha as number;
    }
    return levels;
  };
  const mount = (cells: ReactElement) => {
    const view = render(<HudSurfaceLayer>{cells}</HudSurfaceLayer>);
    return {
      ...view,
      rerender: (next: ReactElement) => {
        view.rerender(<HudSurfaceLayer>{next}</HudSurfaceLayer>);
      },
    };
  };

  it('pulse the cells in steps while charging, and stop when the pack stops charging', () => {
    vi.useFakeTimers({ now: 0 });
    const { ports, listeners } = pulsePorts();
    const props = { cells: 4, tone: 'ok' as const, reducedMotion: () => false, pulsePorts: ports };
    const { container, rerender } = mount(<BatteryCells {...props} charging />);
    // The lit cells show no glow; the unlit ones glow one after another, each 0.12 s behind.
    expect(glow()).toEqual([0, 0, 0, 0, 0.71, 0.9, 1, 0.96, 0.82, 0.59]);
    expect(container.querySelectorAll('.hud-cells > .cell-on')).toHaveLength(4);
    act(() => {
      vi.advanceTimersByTime(750);
    });
    expect(glow()[4]).toBe(cellPulseLevel(4, 750));
    expect(glow()[4]).not.toBe(0.71);
    // A cell that goes dark joins the pulse at the next step; one lit meanwhile leaves it.
    rerender(<BatteryCells {...props} cells={3} charging />);
    act(() => {
      vi.advanceTimersByTime(125);
    });
    expect(glow()[3]).toBe(cellPulseLevel(3, 875));
    expect(glow()[3]).toBeGreaterThan(0);
    rerender(<BatteryCells {...props} cells={6} charging />);
    act(() => {
      vi.advanceTimersByTime(125);
    });
    expect(glow().slice(0, 6)).toEqual([0, 0, 0, 0, 0, 0]);
    expect(glow()[6]).toBeGreaterThan(0);
    // One timer at a time, and none once charging ends.
    expect(vi.getTimerCount()).toBe(1);
    rerender(<BatteryCells {...props} charging={false} />);
    expect(vi.getTimerCount()).toBe(0);
    expect(listeners.size).toBe(0);
    expect(glow().every((v) => v === 0)).toBe(true);
  });

  it('do not pulse with reduced motion', () => {
    vi.useFakeTimers({ now: 0 });
    const { ports } = pulsePorts();
    mount(
      <BatteryCells cells={4} tone="ok" charging reducedMotion={() => true} pulsePorts={ports} />,
    );
    expect(surface.recorder.paintings()).not.toHaveLength(0);
    expect(glow().every((v) => v === 0)).toBe(true);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('rest while the page is hidden and pick up the cycle where it is when shown', () => {
    vi.useFakeTimers({ now: 0 });
    const { ports, setHidden } = pulsePorts();
    mount(
      <BatteryCells cells={0} tone="ok" charging reducedMotion={() => false} pulsePorts={ports} />,
    );
    act(() => {
      setHidden(true);
    });
    expect(vi.getTimerCount()).toBe(0);
    expect(glow()[0]).toBe(0);
    act(() => {
      vi.advanceTimersByTime(16 * CELL_PULSE_STEP_MS);
      setHidden(false);
    });
    // 2 s on: a third into the first cell's second cycle.
    expect(glow()[0]).toBe(0.75);
    expect(vi.getTimerCount()).toBe(1);
  });
});
