import { memo, useEffect, useState, type ReactElement } from 'react';

import {
  batteryCells,
  batteryTone,
  currentText,
  currentTone,
  frameRateText,
  frameRateTone,
  LINK_BAR_HEIGHTS,
  linkBars,
  linkTone,
  loadShare,
  powerAlert,
  signalText,
  thermalFill,
  thermalText,
  thermalTone,
  voltageText,
  type Tone,
} from '../link/hud';
import type { TelemetryReadings } from '../../hub/telemetry';
import { useServiceNow } from '../../settings/clock/useServiceNow';
import { prefersReducedMotion } from '../link/thermalGauge';
import type { Readable } from '../../shared/store';
import { useStore } from '../../shared/useStore';
import type { TelemetrySnapshot } from '../link/telemetryFeed';
import { litSegments, serviceClockDigits } from './hudRules';

function Digit({ value, small }: { value: string; small?: boolean }): ReactElement {
  const lit = litSegments(value);
  // Segment polygons in a 12×20 box: a top, b upper right, c lower right, d bottom, e lower left,
  // f upper left, g middle.
  const shapes: Record<string, string> = {
    a: '2,1 10,1 9,2.6 3,2.6',
    b: '10.4,1.6 10.4,9.4 9,8.6 9,2.8',
    c: '10.4,10.6 10.4,18.4 9,17.2 9,11.4',
    d: '2,19 10,19 9,17.4 3,17.4',
    e: '1.6,10.6 1.6,18.4 3,17.2 3,11.4',
    f: '1.6,1.6 1.6,9.4 3,8.6 3,2.8',
    g: '2.2,10 3,9.2 9,9.2 9.8,10 9,10.8 3,10.8',
  };
  return (
    <svg className={`seg-digit${small ? ' seg-small' : ''}`} viewBox="0 0 12 20">
      {Object.entries(shapes).map(([name, points]) => (
        <polygon key={name} points={points} className={lit.includes(name) ? 'seg-on' : 'seg-off'} />
      ))}
    </svg>
  );
}

/** How long the colon stays lit at the start of each second. */
export const COLON_LIT_MS = 500;

/**
 * The clock's colon: lit for the first half of each second, dark for the second half; always lit
 * when the operator's system asks for reduced motion. Mounted afresh on every second, so the blink
 * stays in phase with the clock. One timer per second instead of an animation, which would keep
 * the page drawing frames all second long for two changes.
 */
export function BlinkingColon({
  reducedMotion = prefersReducedMotion,
}: {
  readonly reducedMotion?: () => boolean;
}): ReactElement {
  const [dark, setDark] = useState(false);
  useEffect(() => {
    if (reducedMotion()) return undefined;
    const timer = window.setTimeout(() => {
      setDark(true);
    }, COLON_LIT_MS);
    return () => {
      window.clearTimeout(timer);
    };
  }, [reducedMotion]);
  return <span className={`hud-colon${dark ? ' is-dark' : ''}`} />;
}

export function HudClock({ now }: { readonly now: number }): ReactElement {
  const { hh, mm, ss } = serviceClockDigits(now);
  return (
    <div className="hud-clock">
      <span className="hud-caption">TAVRUNE TIME</span>
      <span className="hud-clock-digits">
        <Digit value={hh[0] ?? '0'} />
        <Digit value={hh[1] ?? '0'} />
        <BlinkingColon key={now - (now % 1000)} />
        <Digit value={mm[0] ?? '0'} />
        <Digit value={mm[1] ?? '0'} />
        <span className="hud-seconds">
          <Digit value={ss[0] ?? '0'} small />
          <Digit value={ss[1] ?? '0'} small />
        </span>
      </span>
    </div>
  );
}

/** The HUD clock on the service clock's own ticks: a tick redraws the clock, nothing else. */
export const LiveHudClock = memo(function LiveHudClock(): ReactElement {
  return <HudClock now={useServiceNow(true)} />;
});

function Instrument(props: {
  title: string;
  alert: boolean;
  children: React.ReactNode;
}): ReactElement {
  return (
    <div className={`hud-instrument${props.alert ? ' is-alert' : ''}`}>
      <span className="hud-caption">{props.title}</span>
      {props.children}
    </div>
  );
}

const toneClass = (tone: Tone) => `tone-${tone}`;

export function HudInstruments(props: {
  readonly readings: TelemetryReadings;
  readonly displayTemperature: number;
  readonly fps: number | null;
  /** On a P4 board the current comes from the media data channel. */
  readonly current: number | null;
}): ReactElement {
  const { readings, fps, current, displayTemperature } = props;
  const bars = linkBars(readings.networkConnected, readings.networkRssiDbm);
  const barTone = linkTone(bars);
  const cTone = currentTone(current);
  const bTone = batteryTone(readings.batterySegments, readings.charging);
  const cells = batteryCells(readings.batterySegments);
  const tTone = thermalTone(readings.temperature, displayTemperature);
  const charging = readings.charging === true;
  // A 300° ring: start at 120° (lower left), sweep clockwise.
  const r = 22;
  const arc = (2 * Math.PI * r * 300) / 360;
  return (
    <div className="hud-instruments">
      <Instrument title="LINK" alert={barTone === 'crit'}>
        <div className={`hud-row ${toneClass(barTone)}`}>
          <svg className="hud-bars" viewBox="0 0 50 46" aria-hidden="true">
            {LINK_BAR_HEIGHTS.map((h, i) => (
              <rect
                key={h}
                x={i * 10}
                y={46 - h}
                width="7"
                height={h}
                className={i < bars ? 'bar-on' : 'bar-off'}
              />
            ))}
          </svg>
          <span className="hud-value">
            {signalText(readings.networkConnected, readings.networkRssiDbm)}
            <small>dBm</small>
          </span>
        </div>
        <span className={`hud-value ${toneClass(frameRateTone(fps))}`}>
          {frameRateText(fps)}
          <small>FPS</small>
        </span>
      </Instrument>
      <Instrument title="THERMAL" alert={tTone === 'crit'}>
        <div className={`hud-thermal ${toneClass(tTone)}`}>
          <svg viewBox="0 0 56 56" aria-hidden="true">
            <circle
              cx="28"
              cy="28"
              r={r}
              className="gauge-track"
              strokeDasharray={`${arc} 1000`}
              transform="rotate(120 28 28)"
            />
            <circle
              cx="28"
              cy="28"
              r={r}
              className="gauge-fill"
              strokeDasharray={`${arc * thermalFill(displayTemperature)} 1000`}
              transform="rotate(120 28 28)"
            />
            {[0, 1, 2, 3, 4, 5, 6].map((i) => {
              const angle = ((120 + i * 50) * Math.PI) / 180;
              return (
                <line
                  key={i}
                  className="gauge-tick"
                  x1={28 + Math.cos(angle) * 25}
                  y1={28 + Math.sin(angle) * 25}
                  x2={28 + Math.cos(angle) * 27.5}
                  y2={28 + Math.sin(angle) * 27.5}
                />
              );
            })}
          </svg>
          <span className="hud-value">
            {thermalText(readings.temperature, displayTemperature)}
            <small>°C</small>
          </span>
        </div>
      </Instrument>
      <Instrument
        title="POWER"
        alert={powerAlert(current, readings.batterySegments, readings.charging)}
      >
        <span className={`hud-value ${toneClass(cTone)}`}>
          {currentText(current)}
          <small>A</small>
        </span>
        <span className="hud-load" aria-hidden="true">
          <span
            className={`hud-load-fill ${toneClass(cTone)}`}
            style={{ width: `${loadShare(current) * 100}%` }}
          />
          <span className="hud-load-mark" style={{ left: '45%' }} />
          <span className="hud-load-mark" style={{ left: '80%' }} />
        </span>
        <span className="hud-value">
          {voltageText(readings.voltageV)}
          <small>V</small>
        </span>
        <span
          className={`hud-cells ${toneClass(bTone)}${charging ? ' is-charging' : ''}`}
          aria-hidden="true"
        >
          {Array.from({ length: 10 }, (_, i) => (
            <span
              key={i}
              className={i < cells ? 'cell-on' : 'cell-off'}
              style={{ animationDelay: `${i * 0.12}s` }}
            />
          ))}
        </span>
      </Instrument>
    </div>
  );
}

/**
 * The instruments fed by the cockpit's telemetry: a message or a step of the thermal glide
 * redraws these, nothing else.
 */
export const LiveHudInstruments = memo(function LiveHudInstruments(props: {
  readonly feed: Readable<TelemetrySnapshot>;
  readonly fps: number | null;
  /** A P4 board's current draw from its media data channel, instead of the telemetry's. */
  readonly current?: number | null;
}): ReactElement {
  const { readings, displayTemperature } = useStore(props.feed);
  return (
    <HudInstruments
      readings={readings}
      displayTemperature={displayTemperature}
      fps={props.fps}
      current={props.current === undefined ? readings.currentA : props.current}
    />
  );
});

export interface HudShortcut {
  readonly id: string;
  readonly key: string;
  readonly label: string;
  readonly toggle: boolean;
}

export function HudShortcuts(props: {
  readonly shortcuts: readonly HudShortcut[];
  readonly pressedKeys: ReadonlySet<string>;
  readonly latchedIds: ReadonlySet<string>;
}): ReactElement | null {
  if (props.shortcuts.length === 0) return null;
  return (
    <div className="hud-shortcuts" role="group" aria-label="Configured keyboard shortcuts">
      {props.shortcuts.map((s) => {
        const on = props.latchedIds.has(s.id);
        const state = s.toggle ? (on ? ', on' : ', off') : '';
        return (
          <span
            key={s.id}
            className={`hud-keycap${props.pressedKeys.has(s.key) ? ' is-pressed' : ''}${on ? ' is-on' : ''}`}
            title={s.label}
            aria-label={`${s.key}: ${s.label}${state}`}
            role="img"
          >
            {s.key}
          </span>
        );
      })}
    </div>
  );
}
