// "QUENMOR CONDITIONS": service date and time (digital and analog), four fixed environmental
// readings that count up when the panel appears, and the day's solar window.

import { useEffect, useState, useSyncExternalStore, type CSSProperties } from 'react';
import { serviceClock, useServiceNow, type ClockAnchor, type ServiceClock } from './clock';
import {
  COUNT_UP_END_MS,
  READINGS,
  SOLAR,
  SOLAR_ELAPSED_SHARE,
  clockParts,
  countUpValue,
  formatReading,
  formatWindow,
  handAngles,
  serviceDateLine,
  solarHourTicks,
  sweepOffsetSeconds,
  tickInnerRadius,
} from './conditions';
import { useReducedMotion } from './useReducedMotion';

/** Milliseconds since the panel appeared, refreshed every frame until the count-up ends. */
function useCountUpElapsed(reduced: boolean): number {
  const [elapsed, setElapsed] = useState(reduced ? COUNT_UP_END_MS : 0);
  useEffect(() => {
    if (reduced) return undefined;
    const start = performance.now();
    let frame = requestAnimationFrame(function step(now) {
      const value = Math.max(0, now - start);
      setElapsed(value);
      if (value < COUNT_UP_END_MS) frame = requestAnimationFrame(step);
    });
    return () => {
      cancelAnimationFrame(frame);
    };
  }, [reduced]);
  return reduced ? COUNT_UP_END_MS : elapsed;
}

/** The service clock's current anchor; a new one means service time jumped. */
function useClockAnchor(clock: ServiceClock): ClockAnchor | null {
  return useSyncExternalStore(
    (onChange) => clock.subscribe(onChange),
    () => clock.anchor,
  );
}

interface SweepPhase {
  readonly reduced: boolean;
  readonly anchor: ClockAnchor | null;
  /** Negative CSS animation delay in seconds: how far into its turn the sweep starts. */
  readonly delay: number;
  /** Changes with every re-phase, so the hand starts its animation anew. */
  readonly generation: number;
}

/**
 * Where the sweeping second hand starts, matched to the service clock when it appears, again when
 * the clock takes a new anchor and when reduced motion is switched off. Ordinary ticks keep it.
 */
function useSweepPhase(
  reduced: boolean,
  anchor: ClockAnchor | null,
  readNow: () => number,
): SweepPhase {
  const [phase, setPhase] = useState<SweepPhase>(() => ({
    reduced,
    anchor,
    delay: -sweepOffsetSeconds(readNow()),
    generation: 0,
  }));
  if (phase.reduced === reduced && phase.anchor === anchor) return phase;
  const next = {
    reduced,
    anchor,
    delay: -sweepOffsetSeconds(readNow()),
    generation: phase.generation + 1,
  };
  setPhase(next);
  return next;
}

function AnalogClock({
  now,
  reduced,
  sweep,
}: {
  now: number;
  reduced: boolean;
  sweep: SweepPhase;
}) {
  const angles = handAngles(now);
  const ticks = Array.from({ length: 60 }, (_, i) => {
    const a = (i * 6 * Math.PI) / 180;
    const inner = tickInnerRadius(i);
    return (
      <line
        key={i}
        className={i % 5 === 0 ? 'clock-tick clock-tick--hour' : 'clock-tick'}
        x1={50 + 45 * Math.sin(a)}
        y1={50 - 45 * Math.cos(a)}
        x2={50 + inner * Math.sin(a)}
        y2={50 - inner * Math.cos(a)}
      />
    );
  });
  const secondStyle: CSSProperties = reduced
    ? { transform: `rotate(${angles.second}deg)` }
    : { animationDelay: `${sweep.delay}s` };
  return (
    <svg className="analog-clock" viewBox="0 0 100 100" aria-hidden="true">
      <circle className="clock-face" cx="50" cy="50" r="47" />
      {ticks}
      <line
        className="clock-hand clock-hand--hour"
        x1="50"
        y1="50"
        x2="50"
        y2="27"
        style={{ transform: `rotate(${angles.hour}deg)` }}
      />
      <line
        className="clock-hand clock-hand--minute"
        x1="50"
        y1="50"
        x2="50"
        y2="15"
        style={{ transform: `rotate(${angles.minute}deg)` }}
      />
      <line
        key={sweep.generation}
        className={
          reduced
            ? 'clock-hand clock-hand--second'
            : 'clock-hand clock-hand--second clock-hand--sweep'
        }
        x1="50"
        y1="56"
        x2="50"
        y2="9"
        style={secondStyle}
      />
      <circle className="clock-hub" cx="50" cy="50" r="2.2" />
    </svg>
  );
}

// Solar arc geometry: a half circle over the horizon, sunrise on the left.
const ARC = { cx: 100, cy: 76, r: 64 };
function arcPoint(share: number, radius = ARC.r): { x: number; y: number } {
  const angle = Math.PI * (1 - share);
  return { x: ARC.cx + radius * Math.cos(angle), y: ARC.cy - radius * Math.sin(angle) };
}

function SolarWindow() {
  const start = arcPoint(0);
  const end = arcPoint(1);
  const sun = arcPoint(SOLAR_ELAPSED_SHARE);
  const arc = `M ${start.x} ${start.y} A ${ARC.r} ${ARC.r} 0 0 1 ${end.x} ${end.y}`;
  const passed = `M ${start.x} ${start.y} A ${ARC.r} ${ARC.r} 0 0 1 ${sun.x} ${sun.y}`;
  return (
    <div className="solar">
      <div className="solar-head">
        <span className="panel-caption">ACTIVE SOLAR WINDOW</span>
        <span className="solar-remaining">{formatWindow(SOLAR.remainingMinutes)}</span>
      </div>
      <svg className="solar-arc" viewBox="0 0 200 84" aria-hidden="true">
        <path className="solar-fill" d={`${passed} L ${sun.x} ${ARC.cy} Z`} />
        <path className="solar-track" d={arc} />
        <path className="solar-passed" d={passed} />
        {solarHourTicks().map((t) => {
          const outer = arcPoint(t.share, ARC.r + (t.long ? 6 : 3.5));
          const inner = arcPoint(t.share, ARC.r);
          return (
            <line
              key={t.hour}
              className={t.long ? 'solar-tick solar-tick--long' : 'solar-tick'}
              x1={inner.x}
              y1={inner.y}
              x2={outer.x}
              y2={outer.y}
            />
          );
        })}
        <line className="solar-horizon" x1="12" y1={ARC.cy} x2="188" y2={ARC.cy} />
        <circle className="solar-sun-glow" cx={sun.x} cy={sun.y} r="8" />
        <circle className="solar-sun" cx={sun.x} cy={sun.y} r="4" />
      </svg>
      <div className="solar-times">
        <span>SUNRISE {SOLAR.sunrise}</span>
        <span>SUNSET {SOLAR.sunset}</span>
      </div>
    </div>
  );
}

export interface ConditionsPanelProps {
  /** A fixed instant instead of the live service time. */
  serviceNow?: number;
  clock?: ServiceClock;
}

export function ConditionsPanel({ serviceNow, clock = serviceClock }: ConditionsPanelProps) {
  const tickerNow = useServiceNow(serviceNow === undefined, clock);
  const now = serviceNow ?? tickerNow;
  const reduced = useReducedMotion();
  const anchor = useClockAnchor(clock);
  // The sweep is phased from the clock itself, not from the last tick, which may be up to 1 s old.
  const sweep = useSweepPhase(reduced, anchor, () => serviceNow ?? clock.now());
  const elapsed = useCountUpElapsed(reduced);
  const time = clockParts(now);

  return (
    <section className="conditions" aria-label="Quenmor conditions">
      <header className="conditions-head">
        <h2 className="conditions-title">QUENMOR CONDITIONS</h2>
        <span className="conditions-date">{serviceDateLine(now)}</span>
      </header>
      <div className="conditions-time">
        <div className="digital">
          <span className="panel-caption">TAVRUNE TIME</span>
          <time className="digital-clock" dateTime={new Date(now).toISOString()}>
            {time.hh}:{time.mm}
            <small>:{time.ss}</small>
          </time>
        </div>
        <AnalogClock now={now} reduced={reduced} sweep={sweep} />
      </div>
      <ul className="readings" aria-label="Environmental telemetry channels">
        {READINGS.map((reading, position) => (
          <li key={reading.label} className="reading">
            <span className="reading-label">{reading.label}</span>
            <span className="reading-value">
              {formatReading(countUpValue(reading.value, position, elapsed), reading.decimals)}
              <span className="reading-unit">{reading.unit}</span>
            </span>
          </li>
        ))}
      </ul>
      <SolarWindow />
    </section>
  );
}
