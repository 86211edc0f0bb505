import { useEffect, useRef, useState, type ReactElement, type ReactNode } from 'react';

import { hoverCues, useCues } from '../../shared/cues';
import { BINDING_GROUPS } from './bindingGroups';
import './setupEditor.css';
import {
  canAddShortcut,
  canSave,
  holdsAngle,
  isAssignable,
  keyChoices,
  MAX_LABEL_LENGTH,
  newShortcut,
  profileOptions,
  showsEditButtons,
  staleWarning,
  statusLine,
  toggleLacksProfiles,
  type EditorProfile,
  type EditorSetup,
  type EditorShortcut,
  type LoadState,
  type SaveState,
  type ServoWidget,
  type ShortcutBehavior,
} from './editorRules';

/** What the editor reads from the setup store and the actions it calls on it. */
export interface SetupEditorModel<S extends EditorSetup = EditorSetup> {
  readonly skerritName: string;
  readonly load: LoadState;
  readonly canEdit: boolean;
  readonly draft: S;
  readonly saved: S;
  readonly draftDirty: boolean;
  readonly save: SaveState;
  readonly setupProfiles: readonly EditorProfile[];
  readonly staleIds: readonly string[];
  readonly changeDraft: (setup: S) => void;
  readonly saveDraft: () => void;
  readonly discardDraft: () => void;
  readonly reload: () => void;
  readonly close: () => void;
}

type Tab = 'widgets' | 'keyboard' | 'profiles';

const TABS: readonly { id: Tab; label: string; icon: string }[] = [
  { id: 'widgets', label: 'WIDGETS', icon: '▦' },
  { id: 'keyboard', label: 'KEYBOARD', icon: '⌨' },
  { id: 'profiles', label: 'PROFILE BINDINGS', icon: '⛓' },
];

function ProfileChoice(props: {
  value: string;
  offered: readonly EditorProfile[];
  placeholder: string;
  label: string;
  disabled: boolean;
  onChange: (id: string) => void;
}): ReactElement {
  return (
    <select
      className="editor-select"
      aria-label={props.label}
      value={props.value}
      disabled={props.disabled}
      onChange={(event) => {
        props.onChange(event.currentTarget.value);
      }}
    >
      {profileOptions(props.value, props.offered, props.placeholder).map((o) => (
        <option key={`${o.unavailable ? 'x:' : ''}${o.value}`} value={o.value}>
          {o.label}
        </option>
      ))}
    </select>
  );
}

function ServoPreview({ widget }: { widget: ServoWidget }): ReactElement {
  return (
    <span className={`servo-preview servo-preview-${widget}`} aria-hidden="true">
      <span className="preview-caption">SERVO</span>
      {widget === 'native' ? (
        <span className="preview-rocker">
          <span>01</span>
          <span>02</span>
        </span>
      ) : (
        <span className="preview-slider">
          <span>090°</span>
          <span className="preview-track" />
          <span>0 / 180</span>
        </span>
      )}
    </span>
  );
}

const SERVO_CARDS: readonly {
  widget: ServoWidget;
  title: string;
  description: string;
  fn: string;
}[] = [
  {
    widget: 'native',
    title: 'Two-position rocker',
    description: 'Physical switch for two saved servo positions.',
    fn: 'Each side of the rocker moves the servo to its saved position: POSITION 01 or POSITION 02.',
  },
  {
    widget: 'servo-slider',
    title: 'Angle slider',
    description: 'Continuous angle control from 0° to 180°.',
    fn: 'Moving the slider sends the chosen angle to the servo, which holds it.',
  },
];

function WidgetsTab({
  draft,
  locked,
  change,
}: {
  draft: EditorSetup;
  locked: boolean;
  change: (s: EditorSetup) => void;
}) {
  const slots: readonly { name: string; content: ReactNode; tag: string | null }[] = [
    { name: '01 DRIVE', content: ['Direction pad', 'Power + brake'], tag: 'FIXED' },
    { name: '02 LIGHTING', content: ['Headlights', 'LED strips'], tag: 'NEXT' },
    { name: '03 SERVO', content: <ServoPreview widget={draft.servoWidget} />, tag: null },
    { name: '04 MEDIA', content: ['Camera', 'Audio + standby'], tag: 'FIXED' },
  ];
  return (
    <>
      <h3 className="editor-heading">PHYSICAL SLOTS</h3>
      <p className="editor-intro">
        Each widget occupies one defined place on the panel. Drive and media stay fixed. Choose the
        servo control now; lighting options come next.
      </p>
      <ol className="slot-map" aria-label="Helmbay layout">
        {slots.map((slot) => (
          <li key={slot.name} className="slot">
            <span className="slot-name">{slot.name}</span>
            <span className="slot-content">
              {Array.isArray(slot.content)
                ? (slot.content as string[]).map((line) => <span key={line}>{line}</span>)
                : slot.content}
            </span>
            {slot.tag && <span className="slot-tag">{slot.tag}</span>}
          </li>
        ))}
      </ol>
      <h3 className="editor-heading">
        03 SERVO · CHOOSE A CONTROL <span className="editor-note">APPLIES WHEN SAVED</span>
      </h3>
      <div className="servo-cards" role="radiogroup" aria-label="Servo widget">
        {SERVO_CARDS.map((card) => {
          const chosen = draft.servoWidget === card.widget;
          return (
            <button
              key={card.widget}
              type="button"
              role="radio"
              aria-checked={chosen}
              disabled={locked}
              className={`servo-card${chosen ? ' is-chosen' : ''}`}
              onClick={() => {
                if (!chosen) change({ ...draft, servoWidget: card.widget });
              }}
            >
              <ServoPreview widget={card.widget} />
              <span className="card-title">{card.title}</span>
              <span className="card-description">{card.description}</span>
              <span className="card-function">{card.fn}</span>
              <span className="card-tag">{chosen ? 'SELECTED' : 'SELECT'}</span>
            </button>
          );
        })}
      </div>
    </>
  );
}

const BEHAVIORS: readonly { value: ShortcutBehavior; label: string }[] = [
  { value: 'trigger', label: 'Trigger' },
  { value: 'toggle', label: 'Toggle' },
  { value: 'hold', label: 'Hold' },
];

function KeyboardTab(props: {
  draft: EditorSetup;
  locked: boolean;
  profiles: readonly EditorProfile[];
  change: (s: EditorSetup) => void;
  makeId: () => string;
}) {
  const { draft, locked, change } = props;
  const assignable = props.profiles.filter(isAssignable);
  const update = (index: number, patch: Partial<EditorShortcut>) => {
    change({
      ...draft,
      shortcuts: draft.shortcuts.map((s, i) => (i === index ? { ...s, ...patch } : s)),
    });
  };
  return (
    <>
      <h3 className="editor-heading">FIXED AND ASSIGNED KEYS</h3>
      <p className="editor-intro">
        Only driving, the brake and leaving the deck have fixed keys. Every other letter and digit
        does nothing until it is assigned to a Welkard profile here; the map is saved with this
        Skerrit for every Helmbay.
      </p>
      <ul className="fixed-keys" aria-label="Fixed keys">
        <li>
          <kbd>W A S D</kbd> <kbd>↑ ↓ ← →</kbd> <span>DRIVE</span>
        </li>
        <li>
          <kbd>SPACE</kbd> <span>BRAKE</span>
        </li>
        <li>
          <kbd>ESC</kbd> <span>LEAVE</span>
        </li>
      </ul>
      <h3 className="editor-heading">PROFILE COMMANDS</h3>
      <p className="editor-intro">
        Trigger runs a Welkard profile once, Hold releases it with the key, and Toggle calls
        separate ON and OFF profiles. The label appears on the video HUD on hover.
      </p>
      {draft.shortcuts.length === 0 ? (
        <p className="editor-empty">NO PROFILE COMMANDS ASSIGNED</p>
      ) : (
        <ul className="shortcut-rows">
          {draft.shortcuts.map((s, index) => (
            <li key={s.id} className="shortcut-row">
              <label>
                <span className="field-caption">KEY</span>
                <select
                  className="editor-select"
                  aria-label="Shortcut key"
                  value={s.key}
                  disabled={locked}
                  onChange={(event) => {
                    update(index, { key: event.currentTarget.value });
                  }}
                >
                  {keyChoices(draft.shortcuts, index).map((k) => (
                    <option key={k} value={k}>
                      {k}
                    </option>
                  ))}
                </select>
              </label>
              <label>
                <span className="field-caption">BEHAVIOR</span>
                <select
                  className="editor-select"
                  aria-label="Shortcut behavior"
                  value={s.behavior}
                  disabled={locked}
                  onChange={(event) => {
                    update(index, { behavior: event.currentTarget.value as ShortcutBehavior });
                  }}
                >
                  {BEHAVIORS.map((b) => (
                    <option key={b.value} value={b.value}>
                      {b.label}
                    </option>
                  ))}
                </select>
              </label>
              <label>
                <span className="field-caption">
                  {s.behavior === 'toggle' ? 'ON PROFILE' : 'PROFILE'}
                </span>
                <ProfileChoice
                  value={s.profileId}
                  offered={assignable}
                  placeholder="Select a profile…"
                  label="Shortcut hardware profile"
                  disabled={locked}
                  onChange={(id) => {
                    update(index, { profileId: id });
                  }}
                />
              </label>
              <label>
                <span className="field-caption">LABEL</span>
                <input
                  type="text"
                  className="editor-input"
                  value={s.label}
                  maxLength={MAX_LABEL_LENGTH}
                  placeholder="BLINKING LIGHT"
                  disabled={locked}
                  onChange={(event) => {
                    update(index, { label: event.currentTarget.value.slice(0, MAX_LABEL_LENGTH) });
                  }}
                />
              </label>
              {s.behavior === 'toggle' && (
                <label>
                  <span className="field-caption">OFF PROFILE</span>
                  <ProfileChoice
                    value={s.offProfileId}
                    offered={assignable}
                    placeholder="Select an OFF profile…"
                    label="Shortcut off hardware profile"
                    disabled={locked}
                    onChange={(id) => {
                      update(index, { offProfileId: id });
                    }}
                  />
                </label>
              )}
              <button
                type="button"
                className="row-remove"
                aria-label={`Remove ${s.key} shortcut`}
                disabled={locked}
                onClick={() => {
                  change({ ...draft, shortcuts: draft.shortcuts.filter((_, i) => i !== index) });
                }}
              >
                ✕
              </button>
              {toggleLacksProfiles(s) && (
                <p className="row-warning">ASSIGN BOTH ON AND OFF PROFILES TO ENABLE THIS KEY</p>
              )}
            </li>
          ))}
        </ul>
      )}
      <button
        type="button"
        className="editor-add"
        disabled={locked || !canAddShortcut(draft.shortcuts)}
        onClick={() => {
          const added = newShortcut(draft.shortcuts, props.makeId);
          if (added) change({ ...draft, shortcuts: [...draft.shortcuts, added] });
        }}
      >
        <span aria-hidden="true">＋</span> Add keyboard command
      </button>
    </>
  );
}

function BindingsTab(props: {
  draft: EditorSetup;
  locked: boolean;
  profiles: readonly EditorProfile[];
  change: (s: EditorSetup) => void;
}) {
  const { draft, change } = props;
  const angleProfiles = props.profiles.filter(holdsAngle);
  const bind = (id: string, profileId: string) => {
    const bindings = Object.fromEntries(
      Object.entries(draft.bindings).filter(([key]) => key !== id),
    );
    if (profileId !== '') bindings[id] = profileId;
    change({ ...draft, bindings });
  };
  return (
    <>
      <h3 className="editor-heading">CONTROL PROFILE BINDINGS</h3>
      <p className="editor-intro">
        Map built-in controls to this Skerrit&apos;s Welkard hardware profiles. An unbound control
        does nothing. Each light runs one profile per lever position; without an OFF profile,
        switching it off disables the profile it runs. The angle slider needs a servo profile that
        holds its angle.
      </p>
      {BINDING_GROUPS.map((group) => (
        <section key={group.name} className="binding-group" aria-label={group.title}>
          <h4 className="binding-title">{group.title}</h4>
          {group.rows.map((row) => (
            <label key={row.id} className="binding-row">
              <b>{row.label}</b>
              <ProfileChoice
                value={draft.bindings[row.id] ?? ''}
                offered={row.id === 'servo.angle' ? angleProfiles : props.profiles}
                placeholder="Unassigned"
                label={`${group.name} ${row.label} profile`}
                disabled={props.locked}
                onChange={(id) => {
                  bind(row.id, id);
                }}
              />
            </label>
          ))}
        </section>
      ))}
    </>
  );
}

function LoadPanel({ load, onRetry }: { load: LoadState; onRetry: () => void }): ReactElement {
  if (load.kind === 'loading') {
    return (
      <div className="load-panel">
        <span className="load-title">LOADING THE SKERRIT SETUP</span>
        <span>Reading the layout, profile bindings and keys from Welkard…</span>
      </div>
    );
  }
  return (
    <div className="load-panel">
      <span className="load-title">
        {load.kind === 'forbidden' ? 'NO ACCESS TO THIS SETUP' : 'SETUP NOT LOADED'}
      </span>
      {load.kind !== 'ready' && <span className="load-message">{load.message}</span>}
      <span>Until the setup loads, no deck control or key is bound to hardware.</span>
      <button type="button" className="editor-button" onClick={onRetry}>
        RETRY
      </button>
    </div>
  );
}

export interface SetupEditorProps<S extends EditorSetup> {
  readonly model: SetupEditorModel<S>;
  readonly makeId?: () => string;
}

export function SetupEditor<S extends EditorSetup>({
  model,
  makeId,
}: SetupEditorProps<S>): ReactElement {
  const cues = useCues();
  const [tab, setTab] = useState<Tab>('widgets');
  const bodyRef = useRef<HTMLDivElement>(null);
  const dialogRef = useRef<HTMLDivElement>(null);
  const ready = model.load.kind === 'ready';
  const locked = !model.canEdit || model.save.kind === 'saving';
  const status = statusLine({
    load: model.load,
    save: model.save,
    canEdit: model.canEdit,
    draftDirty: model.draftDirty,
    savedRevision: model.saved.revision,
  });
  const statusInputs = {
    load: model.load,
    save: model.save,
    canEdit: model.canEdit,
    draftDirty: model.draftDirty,
    savedRevision: model.saved.revision,
  };
  const showStale = ready && model.canEdit && model.staleIds.length > 0;
  const change = (setup: EditorSetup) => {
    model.changeDraft(setup as S);
  };
  const newId = makeId ?? (() => crypto.randomUUID());

  useEffect(() => {
    if (bodyRef.current) bodyRef.current.scrollTop = 0;
  }, [tab]);

  useEffect(() => {
    dialogRef.current?.focus();
  }, []);

  return (
    <div
      className="dialog-backdrop editor-backdrop"
      onPointerDown={(event) => {
        if (event.target === event.currentTarget) model.close();
      }}
    >
      <div
        ref={dialogRef}
        className="setup-editor"
        role="dialog"
        aria-modal="true"
        aria-labelledby="setup-editor-title"
        tabIndex={-1}
      >
        <header className="editor-header">
          <div>
            <h2 id="setup-editor-title">DEVICE SETUP</h2>
            <p className="editor-subtitle">
              <b>{model.skerritName}</b> · STORED WITH THE SKERRIT
            </p>
          </div>
          <button
            type="button"
            className="editor-close"
            aria-label="Close device setup"
            onClick={model.close}
            {...hoverCues(cues)}
          >
            ✕
          </button>
        </header>
        <div className="editor-tabs" role="tablist" aria-label="Device setup sections">
          {TABS.map((t) => (
            <button
              key={t.id}
              type="button"
              role="tab"
              aria-selected={tab === t.id}
              aria-current={tab === t.id ? 'page' : undefined}
              className={`editor-tab${tab === t.id ? ' is-current' : ''}`}
              onClick={() => {
                if (t.id === tab) return;
                cues.playClick();
                setTab(t.id);
              }}
              {...hoverCues(cues)}
            >
              <span aria-hidden="true">{t.icon}</span> {t.label}
            </button>
          ))}
        </div>
        <div className="editor-body" ref={bodyRef} role="tabpanel">
          {ready ? (
            <>
              {!model.canEdit && (
                <p className="editor-readonly">
                  <span aria-hidden="true">🔒</span> READ ONLY · THE SKERRIT OPERATOR MANAGES THIS
                  SETUP
                </p>
              )}
              {tab === 'widgets' && (
                <WidgetsTab draft={model.draft} locked={locked} change={change} />
              )}
              {tab === 'keyboard' && (
                <KeyboardTab
                  draft={model.draft}
                  locked={locked}
                  profiles={model.setupProfiles}
                  change={change}
                  makeId={newId}
                />
              )}
              {tab === 'profiles' && (
                <BindingsTab
                  draft={model.draft}
                  locked={locked}
                  profiles={model.setupProfiles}
                  change={change}
                />
              )}
            </>
          ) : (
            <LoadPanel load={model.load} onRetry={model.reload} />
          )}
        </div>
        {showStale && (
          <p className="editor-stale" role="alert">
            {staleWarning(model.staleIds)}
          </p>
        )}
        <footer className="editor-footer">
          <p className={`editor-status tone-${status.tone}`} aria-live="polite">
            {status.text}
          </p>
          {showsEditButtons(statusInputs) && (
            <>
              <button
                type="button"
                className="editor-button"
                disabled={model.save.kind === 'saving'}
                onClick={model.discardDraft}
                {...hoverCues(cues)}
              >
                DISCARD
              </button>
              <button
                type="button"
                className="editor-button is-primary"
                disabled={!canSave({ ...statusInputs, staleIds: model.staleIds })}
                onClick={model.saveDraft}
                {...hoverCues(cues)}
              >
                {model.save.kind === 'saving' ? 'SAVING…' : 'SAVE TO SKERRIT'}
              </button>
            </>
          )}
          <button
            type="button"
            className="editor-button"
            onClick={model.close}
            {...hoverCues(cues)}
          >
            CLOSE
          </button>
        </footer>
      </div>
    </div>
  );
}
