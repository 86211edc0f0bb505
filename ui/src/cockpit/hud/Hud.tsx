import {
  createContext,
  memo,
  useContext,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type ReactElement,
} from 'react';

import { LINK_BAR_HEIGHTS, type Tone } from '../link/hud';
import { serviceClock, type ServiceClock } from '../../settings/clock/serviceClock';
import { intoSecond, startServiceTicker } from '../../settings/clock/ticker';
import type { Timers } from '../../shared/timers';
import { shallowEqual, type Readable } from '../../shared/store';
import { useStoreSelector } from '../../shared/useStore';
import type { CockpitSnapshot } from '../cockpitSession';
import { prefersReducedMotion } from '../link/thermalGauge';
import { useCockpit, useCockpitSession } from '../useCockpit';
import { browserPulsePorts, startCellPulse, type PulsePorts } from './cellPulse';
import { hudFrames } from './hudFrames';
import { browserPacePorts, hudTonesDiffer, PacedView, type PacePorts } from './hudPace';
import { litSegments, serviceClockDigits } from './hudRules';
import {
  DrawnFigure,
  DrawnLoadFill,
  DrawnRingFill,
  useCellGlow,
  useClockColon,
  useClockSeconds,
} from './HudCanvas';
import {
  DIGIT_VIEW,
  glowLevels,
  LOAD_MARKS,
  RING_CENTRE,
  RING_RADIUS,
  RING_START_DEG,
  RING_SWEEP_DEG,
  RING_VIEW,
  SEGMENT_SHAPES,
} from './hudSketch';
import { linkView, powerView, thermalView, type HudInputs } from './hudView';

function Digit({
  value,
  small,
  hidden,
}: {
  value: string;
  small?: boolean;
  /** Only holds the digit's room (under the drawing of it on the HUD's surface). */
  hidden?: boolean;
}): ReactElement {
  const lit = litSegments(value);
  return (
    <svg
      className={`seg-digit${small ? ' seg-small' : ''}${hidden ? ' seg-room' : ''}`}
      viewBox={`0 0 ${DIGIT_VIEW.width} ${DIGIT_VIEW.height}`}
      aria-hidden={hidden ? 'true' : undefined}
    >
      {SEGMENT_SHAPES.map(([name, points]) => (
        <polygon key={name} points={points} className={lit.includes(name) ? 'seg-on' : 'seg-off'} />
      ))}
    </svg>
  );
}

/** How long the colon stays lit at the start of each second. */
export const COLON_LIT_MS = 500;

/**
 * The HUD clock on the service clock's one-second ticker, in service time: hours and minutes in
 * the document (they change once a minute), the colon and the seconds drawn on the HUD's surface
 * by the ticker itself, so a second costs no render and no restyling of the page. The colon is lit
 * for the first half of each second, in phase with the ticks; always, when the operator's system
 * asks for reduced motion. The ticks and the colon's half second are HUD steps (./hudFrames.ts).
 */
export const LiveHudClock = memo(function LiveHudClock({
  clock = serviceClock,
  timers = hudFrames.timers,
  reducedMotion = prefersReducedMotion,
}: {
  readonly clock?: Pick<ServiceClock, 'now' | 'subscribe'>;
  readonly timers?: Pick<Timers, 'setTimeout' | 'clearTimeout'>;
  readonly reducedMotion?: () => boolean;
}): ReactElement {
  const [hhmm, setHhmm] = useState(() => {
    const { hh, mm } = serviceClockDigits(clock.now());
    return hh + mm;
  });
  // The hours and minutes shown, so that a tick within the same minute asks nothing of React.
  const shownHhmm = useRef(hhmm);
  const [secondsRef, showSeconds] = useClockSeconds();
  const [colonRef, showColon] = useClockColon();
  useLayoutEffect(() => {
    let colonTimer: unknown = null;
    const blinks = !reducedMotion();
    const stopTicker = startServiceTicker(
      clock,
      (now) => {
        const { hh, mm, ss } = serviceClockDigits(now);
        if (hh + mm !== shownHhmm.current) {
          shownHhmm.current = hh + mm;
          setHhmm(hh + mm);
        }
        showSeconds(ss);
        showColon(true);
        if (colonTimer !== null) timers.clearTimeout(colonTimer);
        colonTimer = blinks
          ? timers.setTimeout(
              () => {
                colonTimer = null;
                showColon(false);
              },
              Math.max(0, COLON_LIT_MS - intoSecond(now)),
            )
          : null;
      },
      timers,
    );
    return () => {
      stopTicker();
      if (colonTimer !== null) timers.clearTimeout(colonTimer);
    };
  }, [clock, timers, reducedMotion, showSeconds, showColon]);
  return (
    <div className="hud-clock">
      <span className="hud-caption">TAVRUNE TIME</span>
      <span className="hud-clock-digits">
        <Digit value={hhmm[0] ?? '0'} />
        <Digit value={hhmm[1] ?? '0'} />
        <span ref={colonRef} className="hud-colon" aria-hidden="true" />
        <Digit value={hhmm[2] ?? '0'} />
        <Digit value={hhmm[3] ?? '0'} />
        <span className="hud-seconds">
          <Digit value="8" small hidden />
          <Digit value="8" small hidden />
          <span ref={secondsRef} className="hud-seconds-digits" role="img" />
        </span>
      </span>
    </div>
  );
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

/** One instrument's record; it redraws only when a member of the record changes. */
function useInstrument<T>(view: (s: HudInputs) => T): T {
  return useCockpit(view, shallowEqual);
}

/** The cockpit as the readouts show it: on the HUD's beat (./hudPace.ts). */
const PacedCockpit = createContext<Readable<CockpitSnapshot> | null>(null);

/** Like `useInstrument`, for an instrument whose figures follow the HUD's beat. */
function usePacedInstrument<T>(view: (s: HudInputs) => T): T {
  const session = useCockpitSession();
  return useStoreSelector(useContext(PacedCockpit) ?? session, view, shallowEqual);
}

const LinkInstrument = memo(function LinkInstrument(): ReactElement {
  const v = usePacedInstrument(linkView);
  return (
    <Instrument title="LINK" alert={v.tone === 'crit'}>
      <div className={`hud-row ${toneClass(v.tone)}`}>
        <svg className="hud-bars" viewBox="0 0 50 46" aria-hidden="true">
          {LINK_BAR_HEIGHTS.map((h, i) => (
            <rect
              key={h}
              x={i * 10}
              y={46 - h}
              width="7"
              height={h}
              className={i < v.bars ? 'bar-on' : 'bar-off'}
            />
          ))}
        </svg>
        <span className="hud-value">
          <DrawnFigure text={v.signal} unit="dBm" tone={v.tone} />
          <small>dBm</small>
        </span>
      </div>
      <span className={`hud-value ${toneClass(v.frameRateTone)}`}>
        <DrawnFigure text={v.frameRate} unit="FPS" tone={v.frameRateTone} />
        <small>FPS</small>
      </span>
    </Instrument>
  );
});

// A 300° ring: start at 120° (lower left), sweep clockwise. The track and ticks are drawn here;
// the fill, which moves with every step of the gauge's glide, on the HUD's surface over them.
const RING_ARC = (2 * Math.PI * RING_RADIUS * RING_SWEEP_DEG) / 360;
const RING_TICKS = [0, 1, 2, 3, 4, 5, 6].map((i) => {
  const angle = ((RING_START_DEG + i * 50) * Math.PI) / 180;
  return {
    x1: RING_CENTRE + Math.cos(angle) * 25,
    y1: RING_CENTRE + Math.sin(angle) * 25,
    x2: RING_CENTRE + Math.cos(angle) * 27.5,
    y2: RING_CENTRE + Math.sin(angle) * 27.5,
  };
});

const ThermalInstrument = memo(function ThermalInstrument(): ReactElement {
  const v = useInstrument(thermalView);
  return (
    <Instrument title="THERMAL" alert={v.tone === 'crit'}>
      <div className={`hud-thermal ${toneClass(v.tone)}`}>
        <span className="hud-ring">
          <svg viewBox={`0 0 ${RING_VIEW} ${RING_VIEW}`} aria-hidden="true">
            <circle
              cx={RING_CENTRE}
              cy={RING_CENTRE}
              r={RING_RADIUS}
              className="gauge-track"
              strokeDasharray={`${RING_ARC} 1000`}
              transform={`rotate(${RING_START_DEG} ${RING_CENTRE} ${RING_CENTRE})`}
            />
            {RING_TICKS.map((t, i) => (
              <line key={i} className="gauge-tick" {...t} />
            ))}
          </svg>
          <DrawnRingFill fill={v.fill} tone={v.tone} />
        </span>
        <span className="hud-value">
          <DrawnFigure text={v.text} unit="°C" tone={v.tone} />
          <small>°C</small>
        </span>
      </div>
    </Instrument>
  );
});

/**
 * The ten battery cells. While the pack charges the unlit ones pulse; the pulse's steps are drawn
 * on the HUD's surface over the row (a lit cell shows no glow), so a step costs no render of the
 * instrument and no restyling of the page.
 */
export function BatteryCells(props: {
  readonly cells: number;
  readonly tone: Tone;
  readonly charging: boolean;
  readonly reducedMotion?: () => boolean;
  readonly pulsePorts?: PulsePorts;
}): ReactElement {
  const {
    cells,
    charging,
    reducedMotion = prefersReducedMotion,
    pulsePorts = browserPulsePorts,
  } = props;
  const [glow, showGlow] = useCellGlow();
  useEffect(() => {
    if (!charging || reducedMotion()) {
      showGlow('');
      return undefined;
    }
    const stop = startCellPulse(
      CELL_COUNT,
      (levels) => {
        showGlow(glowLevels(levels, cells));
      },
      pulsePorts,
    );
    return () => {
      stop();
      showGlow('');
    };
  }, [cells, charging, reducedMotion, pulsePorts, showGlow]);
  return (
    <span
      className={`hud-cells ${toneClass(props.tone)}${charging ? ' is-charging' : ''}`}
      aria-hidden="true"
    >
      {Array.from({ length: CELL_COUNT }, (_, i) => (
        <span key={i} className={i < cells ? 'cell-on' : 'cell-off'} />
      ))}
      <span ref={glow} className="hud-cells-glow" />
    </span>
  );
}

const CELL_COUNT = 10;

const PowerInstrument = memo(function PowerInstrument(): ReactElement {
  const v = usePacedInstrument(powerView);
  return (
    <Instrument title="POWER" alert={v.alert}>
      <span className={`hud-value ${toneClass(v.currentTone)}`}>
        <DrawnFigure text={v.current} unit="A" tone={v.currentTone} />
        <small>A</small>
      </span>
      <span className="hud-load" aria-hidden="true">
        <DrawnLoadFill load={v.load} tone={v.currentTone} />
        {LOAD_MARKS.map((mark) => (
          <span key={mark} className="hud-load-mark" style={{ left: `${String(mark * 100)}%` }} />
        ))}
      </span>
      <span className="hud-value">
        <DrawnFigure text={v.voltage} unit="V" />
        <small>V</small>
      </span>
      <BatteryCells cells={v.cells} tone={v.batteryTone} charging={v.charging} />
    </Instrument>
  );
});

/**
 * The link, thermal and power instruments of the cockpit. Each reads its own record from the
 * cockpit's snapshot, so a telemetry message redraws only the instruments whose figures it
 * changed, and nothing else of the cockpit. The link and power readouts follow the HUD's beat;
 * the thermal gauge glides on display frames, each of its steps drawn when it falls due.
 */
export const LiveHudInstruments = memo(function LiveHudInstruments({
  pacePorts = browserPacePorts,
}: {
  readonly pacePorts?: PacePorts;
}): ReactElement {
  const session = useCockpitSession();
  const [paced] = useState(
    () => new PacedView<CockpitSnapshot>(session, hudTonesDiffer, pacePorts),
  );
  return (
    <PacedCockpit.Provider value={paced}>
      <div className="hud-instruments">
        <LinkInstrument />
        <ThermalInstrument />
        <PowerInstrument />
      </div>
    </PacedCockpit.Provider>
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
