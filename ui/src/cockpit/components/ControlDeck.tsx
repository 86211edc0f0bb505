import type { ReactElement, ReactNode } from 'react';

import type { LightName } from '../../setup/controlSettings';
import type { Direction } from '../input/keys';
import { hoverCues, useCues } from '../../shared/cues';
import { BrakeButton, isDrivePointer } from './BrakeButton';
import { SpeakerVolumeSlider } from '../media/SpeakerVolumeSlider';

// ---- Drive ----

const PAD: readonly { direction: Direction; label: string; glyph: string; area: string }[] = [
  { direction: 'up', label: 'Move up', glyph: '▲', area: 'up' },
  { direction: 'left', label: 'Move left', glyph: '◀', area: 'left' },
  { direction: 'down', label: 'Move down', glyph: '▼', area: 'down' },
  { direction: 'right', label: 'Move right', glyph: '▶', area: 'right' },
];

export interface DriveSectionProps {
  readonly enabled: boolean;
  readonly activeDirections: readonly Direction[];
  readonly braking: boolean;
  readonly drivePower: number;
  readonly maneuverPower: number;
  readonly onStart: (direction: Direction, source: string) => void;
  readonly onStop: (direction: Direction, source: string) => void;
  readonly onBrake: () => void;
  readonly onBrakeRelease: () => void;
  readonly onDrivePower: (value: number) => void;
  readonly onManeuverPower: (value: number) => void;
}

export function PowerSlider(props: {
  readonly label: string;
  readonly caption: string;
  readonly value: number;
  readonly enabled: boolean;
  readonly onChange: (value: number) => void;
}): ReactElement {
  const cues = useCues();
  return (
    <label className="power-slider">
      <span className="deck-caption">{props.caption}</span>
      <input
        type="range"
        min={20}
        max={100}
        step={10}
        value={props.value}
        aria-label={props.label}
        disabled={!props.enabled}
        onChange={(event) => {
          props.onChange(Number(event.currentTarget.value));
        }}
        onPointerUp={(event) => {
          cues.playClick();
          // Hand the arrow keys back to driving.
          event.currentTarget.blur();
        }}
      />
      <span className="deck-value">{props.value}%</span>
    </label>
  );
}

export function DriveSection(props: DriveSectionProps): ReactElement {
  return (
    <section className="deck-section deck-drive" aria-label="Drive">
      <h3 className="deck-title">DRIVE</h3>
      <div className="drive-body">
        <div
          className="drive-pad"
          role="group"
          aria-label="Drive directional controls"
          onContextMenu={(event) => {
            event.preventDefault();
          }}
        >
          {PAD.map(({ direction, label, glyph, area }) => {
            const source = (id: number) => `pointer:${id}`;
            const stop = (event: React.PointerEvent) => {
              props.onStop(direction, source(event.pointerId));
            };
            return (
              <button
                key={direction}
                type="button"
                className={`pad-key pad-${area}${props.activeDirections.includes(direction) ? ' is-lit' : ''}`}
                aria-label={label}
                aria-pressed={props.activeDirections.includes(direction)}
                disabled={!props.enabled}
                onPointerDown={(event) => {
                  if (!isDrivePointer(event)) return;
                  event.currentTarget.setPointerCapture(event.pointerId);
                  props.onStart(direction, source(event.pointerId));
                }}
                onPointerUp={stop}
                onPointerCancel={stop}
                onPointerLeave={stop}
                onLostPointerCapture={stop}
              >
                {glyph}
              </button>
            );
          })}
        </div>
        <BrakeButton
          braking={props.braking}
          disabled={!props.enabled}
          onEngage={props.onBrake}
          onRelease={props.onBrakeRelease}
        />
      </div>
      <div className="drive-powers">
        <PowerSlider
          caption="FWD"
          label="Forward drive power"
          value={props.drivePower}
          enabled={props.enabled}
          onChange={props.onDrivePower}
        />
        <PowerSlider
          caption="TRN/REV"
          label="Turning and reverse drive power"
          value={props.maneuverPower}
          enabled={props.enabled}
          onChange={props.onManeuverPower}
        />
      </div>
    </section>
  );
}

// ---- Lighting ----

export const LIGHTS: readonly {
  name: LightName;
  label: string;
  levels: readonly number[];
  beam: boolean;
}[] = [
  { name: 'headlight1', label: 'LOW BEAM', levels: [25, 50, 75, 100], beam: true },
  { name: 'headlight2', label: 'HIGH BEAM', levels: [25, 50, 75, 100], beam: true },
  { name: 'auxlight1', label: 'LIGHT 01', levels: [1, 2, 3, 4], beam: false },
  { name: 'auxlight2', label: 'LIGHT 02', levels: [1, 2, 3, 4], beam: false },
];

export interface LightingSectionProps {
  readonly enabled: boolean;
  readonly on: Readonly<Record<LightName, boolean>>;
  readonly levels: Readonly<Record<LightName, number>>;
  readonly onToggle: (light: LightName) => void;
  readonly onLevel: (light: LightName, level: number) => void;
}

export function LightingSection(props: LightingSectionProps): ReactElement {
  const cues = useCues();
  return (
    <section className="deck-section deck-lighting" aria-label="Lighting">
      <h3 className="deck-title">LIGHTING</h3>
      <div className="lights">
        {LIGHTS.map((light) => {
          const on = props.on[light.name];
          return (
            <div key={light.name} className={`light${on ? ' is-on' : ''}`}>
              <span className="deck-caption">{light.label}</span>
              <button
                type="button"
                className="light-switch"
                role="switch"
                aria-checked={on}
                aria-label={light.beam ? `${light.label} headlight` : light.label}
                disabled={!props.enabled}
                onClick={() => {
                  props.onToggle(light.name);
                }}
                {...hoverCues(cues)}
              >
                <span className="lamp" aria-hidden="true" />
                {on ? 'ON' : 'OFF'}
              </button>
              <div className="light-levels" role="radiogroup" aria-label={`${light.label} level`}>
                {light.levels.map((level) => {
                  const chosen = props.levels[light.name] === level;
                  return (
                    <button
                      key={level}
                      type="button"
                      role="radio"
                      aria-checked={chosen}
                      aria-label={light.beam ? `${level} percent` : `Position ${level}`}
                      className={`light-level${chosen ? ' is-chosen' : ''}`}
                      disabled={!props.enabled}
                      onClick={() => {
                        props.onLevel(light.name, level);
                      }}
                    >
                      {level}
                    </button>
                  );
                })}
              </div>
            </div>
          );
        })}
      </div>
    </section>
  );
}

// ---- Servo ----

export interface ServoSectionProps {
  readonly widget: 'native' | 'servo-slider';
  readonly enabled: boolean;
  readonly position: 1 | 2;
  readonly angle: number;
  /** The slider can send: drive control allowed and a bound hold-mode profile. */
  readonly sliderUsable: boolean;
  readonly angleBound: boolean;
  readonly onPosition: (position: 1 | 2) => void;
  readonly onAngle: (angle: number) => void;
}

export function ServoSection(props: ServoSectionProps): ReactElement {
  return (
    <section className="deck-section deck-servo" aria-label="Servo">
      <h3 className="deck-title">SERVO</h3>
      {props.widget === 'native' ? (
        <div className="servo-rocker" role="group" aria-label="Servo rocker">
          {([1, 2] as const).map((n) => (
            <button
              key={n}
              type="button"
              className={`rocker-paddle${props.position === n ? ' is-current' : ''}`}
              aria-label={`Servo Position ${n}`}
              aria-pressed={props.position === n}
              disabled={!props.enabled}
              onClick={() => {
                props.onPosition(n);
              }}
            >
              {`0${n}`}
            </button>
          ))}
        </div>
      ) : (
        <div className="servo-slider" role="group" aria-label="Servo angle widget">
          <span className="deck-caption">SERVO</span>
          <span className="servo-angle">
            {props.sliderUsable
              ? `${String(props.angle).padStart(3, '0')}°`
              : props.angleBound
                ? 'UNAVAILABLE'
                : 'UNBOUND'}
          </span>
          <input
            type="range"
            min={0}
            max={180}
            step={1}
            value={props.angle}
            aria-label="Servo angle"
            title={
              props.sliderUsable
                ? 'Servo angle'
                : 'Assign a hold-mode servo profile in Helmbay Setup'
            }
            disabled={!props.sliderUsable}
            onChange={(event) => {
              props.onAngle(Number(event.currentTarget.value));
            }}
          />
          <span className="servo-scale" aria-hidden="true">
            <span>0°</span>
            <span>180°</span>
          </span>
          <span className="servo-hint">
            {props.sliderUsable
              ? 'Servo angle'
              : 'Assign a hold-mode servo profile in Helmbay Setup'}
          </span>
        </div>
      )}
    </section>
  );
}

// ---- Optics, audio and standby ----

export interface ResolutionChoice {
  readonly code: number;
  readonly label: string;
  readonly ariaLabel: string;
  readonly enabled: boolean;
}

export interface OpticsSectionProps {
  readonly resolutions: readonly ResolutionChoice[];
  readonly frameSize: number;
  readonly onResolution: (code: number) => void;
  readonly webrtc: boolean;
  readonly micEnabled: boolean;
  readonly micOn: boolean;
  readonly speakerEnabled: boolean;
  readonly speakerOn: boolean;
  readonly volume: number;
  readonly confirmedVolume: number | null;
  readonly onMic: () => void;
  readonly onSpeaker: () => void;
  readonly onVolume: (value: number) => void;
  readonly onVolumeRelease: () => void;
  readonly statusLine: string;
  readonly standbySwitch: ReactNode;
}

function PixelGrid({ n }: { n: number }): ReactElement {
  const side = Math.sqrt(n);
  const dots = [];
  for (let y = 0; y < side; y += 1)
    for (let x = 0; x < side; x += 1) {
      const step = 10 / (side + 1);
      dots.push(
        <circle
          key={`${x}-${y}`}
          cx={step * (x + 1)}
          cy={step * (y + 1)}
          r={side === 1 ? 2 : 1.2}
        />,
      );
    }
  return (
    <svg className="pixel-grid" viewBox="0 0 10 10" aria-hidden="true">
      {dots}
    </svg>
  );
}

export function OpticsSection(props: OpticsSectionProps): ReactElement {
  return (
    <section className="deck-section deck-optics" aria-label="Optics and audio">
      <h3 className="deck-title">OPTICS + AUDIO</h3>
      <div className="resolutions" role="radiogroup" aria-label="Stream resolution">
        {props.resolutions.map((choice, i) => (
          <button
            key={choice.code}
            type="button"
            role="radio"
            aria-checked={props.frameSize === choice.code}
            aria-label={choice.ariaLabel}
            className={`resolution${props.frameSize === choice.code ? ' is-chosen' : ''}`}
            disabled={!choice.enabled}
            onClick={() => {
              props.onResolution(choice.code);
            }}
          >
            <PixelGrid n={[1, 4, 9][i] ?? 1} />
            {choice.label}
          </button>
        ))}
      </div>
      <div
        className={`audio-row${props.webrtc ? '' : ' is-unavailable'}`}
        role="group"
        aria-label={props.webrtc ? 'P4 audio controls' : 'Audio controls unavailable on this board'}
      >
        <button
          type="button"
          className={`audio-key${props.micOn ? ' is-on' : ''}`}
          aria-label={
            props.webrtc
              ? props.micOn
                ? 'Mute robot microphone'
                : 'Enable robot microphone'
              : 'Robot microphone unavailable on this board'
          }
          disabled={!props.micEnabled}
          onClick={props.onMic}
        >
          MIC
        </button>
        <button
          type="button"
          className={`audio-key${props.speakerOn ? ' is-on' : ''}`}
          aria-label={
            props.webrtc ? 'Open robot speaker sounds' : 'Robot speaker unavailable on this board'
          }
          disabled={!props.speakerEnabled}
          onClick={props.onSpeaker}
        >
          SPEAKER
        </button>
        <SpeakerVolumeSlider
          value={props.volume}
          enabled={props.speakerEnabled}
          onChange={props.onVolume}
          onRelease={props.onVolumeRelease}
        />
        <span className="deck-value">
          {props.confirmedVolume === null ? '--' : `${props.confirmedVolume}%`}
        </span>
      </div>
      {/* One line in the deck: the whole text stays at hand when it is cut short. */}
      <p className="media-status" aria-live="polite" title={props.statusLine}>
        {props.statusLine}
      </p>
      {props.standbySwitch}
    </section>
  );
}

export function StandbySwitch(props: {
  readonly standby: boolean;
  readonly enabled: boolean;
  readonly onPress: () => void;
}): ReactElement {
  return (
    <button
      type="button"
      className={`standby-switch${props.standby ? ' is-standby' : ''}`}
      aria-label={props.standby ? 'Resume active systems' : 'Enter standby mode'}
      disabled={!props.enabled}
      onClick={props.onPress}
    >
      <span className="lamp" aria-hidden="true" />
      <span className="standby-text">
        {props.standby ? 'RESUME SYSTEMS' : 'ENTER STANDBY'}
        {props.standby && <small>RETURN TO ACTIVE MODE</small>}
      </span>
    </button>
  );
}
