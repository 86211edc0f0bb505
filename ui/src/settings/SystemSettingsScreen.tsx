// SYSTEM SETTINGS: audio channels, desktop microphone, control hub address, CRT scanlines, the
// software update panel, the interface diagnostics and the third-party licences.

import { useId, type KeyboardEvent, type ReactNode } from 'react';
import { Icon } from '../shared/Icon';
import { ScreenHeader } from '../shared/ScreenHeader';
import {
  microphoneChoice,
  microphoneOptions,
  useAudioInputs,
  type DeviceSource,
} from './microphones';
import { interfaceCues, soundManager, type SoundManager } from './soundManager';
import type { SystemSettings } from './systemSettings';
import { ThirdPartyLicences } from './ThirdPartyLicences';

export type SettingsCues = Pick<typeof interfaceCues, 'playClick' | 'playHover' | 'playUnhover'>;
type AudioChannels = Pick<
  SoundManager,
  'musicEnabled' | 'sfxEnabled' | 'musicVolume' | 'sfxVolume'
>;

export interface SystemSettingsScreenProps {
  settings: SystemSettings;
  /** Replaces one member of the record. */
  onChange: <K extends keyof SystemSettings>(key: K, value: SystemSettings[K]) => void;
  onBack: () => void;
  /** MODULE 04, the application update panel (the root gives it the session). */
  updatePanel?: ReactNode;
  cues?: SettingsCues;
  audio?: AudioChannels;
  devices?: DeviceSource | null;
}

const CLICK_KEYS = new Set(['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown', 'Home', 'End']);

function Switch({
  checked,
  label,
  onToggle,
  cues,
}: {
  checked: boolean;
  label: string;
  onToggle: (next: boolean) => void;
  cues: SettingsCues;
}) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={checked}
      aria-label={label}
      className={checked ? 'switch switch--on' : 'switch'}
      onMouseEnter={cues.playHover}
      onMouseLeave={cues.playUnhover}
      onClick={() => {
        onToggle(!checked);
      }}
    >
      <span className="switch-knob" aria-hidden="true" />
    </button>
  );
}

function LevelSlider({
  value,
  label,
  onLevel,
  onSettle,
}: {
  value: number;
  label: string;
  onLevel: (level: number) => void;
  onSettle?: () => void;
}) {
  return (
    <div className="level">
      <div className="level-head">
        <span className="module-label">OUTPUT LEVEL</span>
        <span className="level-value">
          {value}
          <small>%</small>
        </span>
      </div>
      <input
        type="range"
        className="level-slider"
        min={0}
        max={100}
        step={1}
        value={value}
        aria-label={label}
        aria-valuetext={`${value} percent`}
        style={{ '--level': `${value}%` } as React.CSSProperties}
        onChange={(event) => {
          onLevel(Number(event.currentTarget.value));
        }}
        onPointerUp={onSettle}
        onKeyUp={(event: KeyboardEvent) => {
          if (CLICK_KEYS.has(event.key)) onSettle?.();
        }}
      />
      <div className="level-scale" aria-hidden="true">
        <span>MIN</span>
        <span>50</span>
        <span>MAX</span>
      </div>
    </div>
  );
}

/** One output channel: its name, on/off switch and output level. */
function AudioChannel({
  code,
  name,
  note,
  enabled,
  switchLabel,
  level,
  levelLabel,
  cues,
  onToggle,
  onLevel,
  onSettle,
}: {
  code: string;
  name: string;
  note: string;
  enabled: boolean;
  switchLabel: string;
  level: number;
  levelLabel: string;
  cues: SettingsCues;
  onToggle: (next: boolean) => void;
  onLevel: (level: number) => void;
  onSettle?: () => void;
}) {
  return (
    <article className="channel">
      <header className="channel-head">
        <div>
          <span className="channel-code">{code}</span>
          <h3 className="channel-name">{name}</h3>
          <p className="channel-note">{note}</p>
        </div>
        <div className="channel-state">
          <span className={enabled ? 'state state--on' : 'state'}>
            {enabled ? 'ACTIVE' : 'MUTED'}
          </span>
          <Switch checked={enabled} label={switchLabel} cues={cues} onToggle={onToggle} />
        </div>
      </header>
      <LevelSlider value={level} label={levelLabel} onLevel={onLevel} onSettle={onSettle} />
    </article>
  );
}

function Module({
  index,
  title,
  subtitle,
  aside,
  children,
  className,
}: {
  index: string;
  title: string;
  subtitle?: string;
  aside?: string;
  children: ReactNode;
  className?: string;
}) {
  const headingId = useId();
  return (
    <section className={className ? `module ${className}` : 'module'} aria-labelledby={headingId}>
      <header className="module-head">
        <div>
          <span className="module-index">{index}</span>
          <h2 id={headingId} className="module-title">
            {title}
          </h2>
          {subtitle ? <p className="module-subtitle">{subtitle}</p> : null}
        </div>
        {aside ? <span className="module-aside">{aside}</span> : null}
      </header>
      {children}
    </section>
  );
}

export function SystemSettingsScreen({
  settings,
  onChange,
  onBack,
  updatePanel,
  cues = interfaceCues,
  audio = soundManager(),
  devices,
}: SystemSettingsScreenProps) {
  const inputs = useAudioInputs(devices === undefined ? undefined : devices);
  const micOptions = microphoneOptions(
    inputs,
    settings.desktopMicrophoneId,
    settings.desktopMicrophoneLabel,
  );
  const micSelectId = useId();
  const hubFieldId = useId();

  return (
    <div className="settings-screen">
      <div className="settings-backdrop" aria-hidden="true" />
      <ScreenHeader
        kicker="HELMBAY / SYS-04"
        title="SYSTEM SETTINGS"
        lede="Operator interface and audio routing"
        cues={cues}
        onBack={onBack}
      >
        <div className="storage-badge" role="note" aria-label="Settings use local device storage">
          <span className="storage-dot" aria-hidden="true" />
          <span className="storage-text">
            <span>LOCAL PROFILE</span>
            <span>DEVICE STORAGE</span>
          </span>
        </div>
      </ScreenHeader>

      <div className="settings-grid">
        <Module
          index="MODULE 01"
          title="AUDIO SYSTEM"
          subtitle="Independent output channels"
          aside="02 CHANNELS"
          className="module--audio"
        >
          <div className="channels">
            <AudioChannel
              code="CH-01 / AMBIENCE"
              name="MUSIC"
              note="Background soundtrack and menu atmosphere."
              enabled={settings.musicEnabled}
              switchLabel="Enable background music"
              level={settings.musicVolume}
              levelLabel="Music volume"
              cues={cues}
              onToggle={(next) => {
                audio.musicEnabled = next;
                onChange('musicEnabled', next);
                cues.playClick();
              }}
              onLevel={(level) => {
                audio.musicVolume = level / 100;
                onChange('musicVolume', level);
              }}
            />
            <AudioChannel
              code="CH-02 / FEEDBACK"
              name="SOUND EFFECTS"
              note="Interface clicks, warnings and system cues."
              enabled={settings.sfxEnabled}
              switchLabel="Enable interface sound effects"
              level={settings.sfxVolume}
              levelLabel="Sound effects volume"
              cues={cues}
              onToggle={(next) => {
                // The click is heard both ways: before falling silent, after coming back.
                if (!next) cues.playClick();
                audio.sfxEnabled = next;
                onChange('sfxEnabled', next);
                if (next) cues.playClick();
              }}
              onLevel={(level) => {
                audio.sfxVolume = level / 100;
                onChange('sfxVolume', level);
              }}
              onSettle={cues.playClick}
            />
          </div>
          <p className="module-footnote">
            Changes are applied to the active audio bus immediately.
          </p>

          <div className="microphone">
            <div className="microphone-head">
              <Icon name="mic" />
              <div>
                <h3 className="channel-name">YOUR MICROPHONE</h3>
                <p className="channel-note">Desktop input for future push-to-talk</p>
              </div>
            </div>
            <label className="module-label" htmlFor={micSelectId}>
              INPUT DEVICE
            </label>
            <select
              id={micSelectId}
              className="field field--select"
              value={settings.desktopMicrophoneId}
              onChange={(event) => {
                const choice = microphoneChoice(
                  event.currentTarget.value,
                  inputs,
                  settings.desktopMicrophoneId,
                  settings.desktopMicrophoneLabel,
                );
                onChange('desktopMicrophoneId', choice.desktopMicrophoneId);
                onChange('desktopMicrophoneLabel', choice.desktopMicrophoneLabel);
              }}
            >
              {micOptions.map((option) => (
                <option key={`${option.value}:${option.label}`} value={option.value}>
                  {option.label}
                </option>
              ))}
            </select>
            <p className="field-hint">
              Selection is saved locally. Push-to-talk is not active yet.
            </p>
          </div>
        </Module>

        <aside className="settings-side" aria-label="System configuration">
          <Module index="MODULE 02" title="CONNECTION">
            <label className="module-label" htmlFor={hubFieldId}>
              CONTROL HUB URL
            </label>
            <input
              id={hubFieldId}
              className="field field--mono"
              type="text"
              spellCheck={false}
              autoCapitalize="off"
              autoCorrect="off"
              autoComplete="off"
              value={settings.hubUrl}
              onChange={(event) => {
                onChange('hubUrl', event.currentTarget.value);
              }}
            />
            <p className="field-hint">
              WebSocket API endpoint used for command forwarding and status reporting.
            </p>
          </Module>

          <Module index="MODULE 03" title="DISPLAY">
            <div className="toggle-row">
              <div>
                <h3 className="channel-name">CRT SCANLINES</h3>
                <p className="channel-note">Camera raster simulation</p>
              </div>
              <Switch
                checked={settings.crtOverlay}
                label="Enable camera CRT scanline overlay"
                cues={cues}
                onToggle={(next) => {
                  cues.playClick();
                  onChange('crtOverlay', next);
                }}
              />
            </div>
          </Module>

          {updatePanel}

          <section className="module module--diagnostics" aria-labelledby={`${hubFieldId}-diag`}>
            <header className="module-head">
              <div>
                <span className="module-index">DIAGNOSTICS</span>
                <h2 id={`${hubFieldId}-diag`} className="module-title">
                  INTERFACES
                </h2>
              </div>
            </header>
            <dl className="diagnostics">
              {[
                ['HELMBAY SHELL CORE', 'V2.0.0'],
                ['WEBGL ENGINE', 'ACTIVE'],
                ['AUDIO BUS', 'READY'],
                ['KEYBOARD DRIVER', 'LISTENING'],
              ].map(([name, value]) => (
                <div key={name} className="diagnostics-row">
                  <dt>{name}</dt>
                  <dd>{value}</dd>
                </div>
              ))}
            </dl>
          </section>

          <ThirdPartyLicences cues={cues} />
        </aside>
      </div>
    </div>
  );
}
