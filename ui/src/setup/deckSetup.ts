// The deck setup of a Skerrit: which hardware profile each built-in control runs, extra keyboard
// commands and the servo widget. Read leniently from the service (bad parts are dropped), written
// in one fixed member order so that two setups compare by their text.

import { isRecord } from '../shared/json';
import { isAssignable, type HardwareProfile } from './hardwareProfiles';

export type ShortcutBehavior = 'trigger' | 'hold' | 'toggle';
export type ServoWidget = 'native' | 'servo-slider';

export interface Shortcut {
  readonly id: string;
  readonly key: string;
  readonly behavior: ShortcutBehavior;
  readonly profileId: string;
  readonly offProfileId: string;
  readonly label: string;
}

export interface DeckSetup {
  readonly revision: number;
  readonly servoWidget: ServoWidget;
  readonly bindings: Readonly<Record<string, string>>;
  readonly shortcuts: readonly Shortcut[];
}

/** The built-in controls, in editor and wire order. */
export const BINDING_IDS = [
  'motion.forward',
  'motion.reverse',
  'motion.left',
  'motion.right',
  'motion.brake',
  'servo.position_1',
  'servo.position_2',
  'servo.angle',
  'headlight_1.100',
  'headlight_1.75',
  'headlight_1.50',
  'headlight_1.25',
  'headlight_1.off',
  'headlight_2.100',
  'headlight_2.75',
  'headlight_2.50',
  'headlight_2.25',
  'headlight_2.off',
  'auxlight_1.1',
  'auxlight_1.2',
  'auxlight_1.3',
  'auxlight_1.4',
  'auxlight_1.off',
  'auxlight_2.1',
  'auxlight_2.2',
  'auxlight_2.3',
  'auxlight_2.4',
  'auxlight_2.off',
] as const;
export type BindingId = (typeof BINDING_IDS)[number];

/** Older binding names and the binding each one stands for. */
export const LEGACY_BINDING_NAMES: readonly (readonly [string, BindingId])[] = [
  ['headlight_1', 'headlight_1.100'],
  ['headlight_2', 'headlight_2.100'],
  ['auxlight_1', 'auxlight_1.1'],
  ['auxlight_2', 'auxlight_2.1'],
];

/** Every letter but the drive keys W A S D, and every digit, in the editor's order. */
export const KEY_ALPHABET = 'BCEFGHIJKLMNOPQRTUVXYZ0123456789';
export const MAX_SHORTCUTS = 32;
export const MAX_LABEL_LENGTH = 48;
export const MAX_PROFILE_ID_LENGTH = 128;
export const SHORTCUT_ID_PATTERN = /^[A-Za-z0-9][A-Za-z0-9_-]{0,63}$/;

export const EMPTY_DECK_SETUP: DeckSetup = Object.freeze({
  revision: 0,
  servoWidget: 'native',
  bindings: Object.freeze({}),
  shortcuts: Object.freeze([]),
});

export function isKeyInAlphabet(key: unknown): key is string {
  return typeof key === 'string' && key.length === 1 && KEY_ALPHABET.includes(key);
}

function profileIdText(value: unknown): string | null {
  return typeof value === 'string' && value !== '' && value.length <= MAX_PROFILE_ID_LENGTH
    ? value
    : null;
}

function readBehavior(value: unknown): ShortcutBehavior {
  return value === 'toggle' || value === 'hold' ? value : 'trigger';
}

/** Reads a `control_deck`; none when the value is not a JSON object. */
export function parseDeckSetup(value: unknown): DeckSetup | null {
  if (!isRecord(value)) return null;
  const revision =
    typeof value.revision === 'number' &&
    Number.isSafeInteger(value.revision) &&
    value.revision >= 0
      ? value.revision
      : 0;
  const widgets = value.widgets;
  const servoWidget: ServoWidget =
    isRecord(widgets) && widgets.servo === 'servo-slider' ? 'servo-slider' : 'native';

  const bindings: Record<string, string> = {};
  const rawBindings = value.bindings;
  if (isRecord(rawBindings)) {
    for (const id of BINDING_IDS) {
      const profileId = profileIdText(rawBindings[id]);
      if (profileId !== null) bindings[id] = profileId;
    }
    for (const [old, id] of LEGACY_BINDING_NAMES) {
      const profileId = profileIdText(rawBindings[old]);
      if (profileId !== null && bindings[id] === undefined) bindings[id] = profileId;
    }
  }

  const shortcuts: Shortcut[] = [];
  const ids = new Set<string>();
  const keys = new Set<string>();
  if (Array.isArray(value.shortcuts)) {
    for (const entry of value.shortcuts as unknown[]) {
      if (!isRecord(entry)) continue;
      const { id, key } = entry;
      if (typeof id !== 'string' || !SHORTCUT_ID_PATTERN.test(id) || ids.has(id)) continue;
      if (!isKeyInAlphabet(key) || keys.has(key)) continue;
      ids.add(id);
      keys.add(key);
      shortcuts.push({
        id,
        key,
        behavior: readBehavior(entry.behavior),
        profileId: profileIdText(entry.profile_id) ?? '',
        offProfileId: profileIdText(entry.off_profile_id) ?? '',
        label: typeof entry.label === 'string' ? entry.label.slice(0, MAX_LABEL_LENGTH) : '',
      });
    }
  }

  return { revision, servoWidget, bindings, shortcuts: shortcuts.slice(0, MAX_SHORTCUTS) };
}

/** Removes characters below code 32 and code 127. */
export function stripControlCharacters(text: string): string {
  let out = '';
  for (const ch of text) {
    const code = ch.charCodeAt(0);
    if (code >= 32 && code !== 127) out += ch;
  }
  return out;
}

export interface WireShortcut {
  id: string;
  key: string;
  behavior: ShortcutBehavior;
  profile_id: string;
  off_profile_id: string;
  label: string;
}

export interface WireDeckSetup {
  widgets: { servo: ServoWidget };
  bindings: Record<string, string>;
  control_keys: Record<string, never>;
  shortcuts: WireShortcut[];
}

/** The wire form the Deck UI sends; never carries the revision. */
export function deckSetupToWire(setup: DeckSetup): WireDeckSetup {
  const bindings: Record<string, string> = {};
  for (const id of BINDING_IDS) {
    const profileId = setup.bindings[id];
    if (typeof profileId === 'string' && profileId !== '') bindings[id] = profileId;
  }
  return {
    widgets: { servo: setup.servoWidget },
    bindings,
    control_keys: {},
    shortcuts: setup.shortcuts.map((s) => ({
      id: s.id,
      key: s.key,
      behavior: s.behavior,
      profile_id: s.profileId,
      off_profile_id: s.offProfileId,
      label: stripControlCharacters(s.label).trim(),
    })),
  };
}

/** Same for saving purposes: identical wire text. The revision never counts. */
export function sameDeckSetup(a: DeckSetup, b: DeckSetup): boolean {
  return JSON.stringify(deckSetupToWire(a)) === JSON.stringify(deckSetupToWire(b));
}

/** Profile ids the setup uses that the catalogue lacks, once each, in order of appearance. */
export function staleProfileIds(setup: DeckSetup, catalogue: readonly HardwareProfile[]): string[] {
  const known = new Set(catalogue.map((p) => p.id));
  const used: string[] = [...Object.values(setup.bindings)];
  for (const s of setup.shortcuts) used.push(s.profileId, s.offProfileId);
  const out: string[] = [];
  for (const id of used) {
    if (id !== '' && !known.has(id) && !out.includes(id)) out.push(id);
  }
  return out;
}

/** The two records older versions kept on this computer. */
export interface LegacySetupRecords {
  readonly layout: unknown;
  readonly bindings: unknown;
}

export type UuidSource = () => string;

function defaultUuid(): string {
  return crypto.randomUUID();
}

/** Converts a setup that an older version kept locally; none when nothing usable is in it. */
export function migrateLegacySetup(
  legacy: LegacySetupRecords,
  catalogue: readonly HardwareProfile[],
  uuid: UuidSource = defaultUuid,
): DeckSetup | null {
  const byId = new Map(catalogue.map((p) => [p.id, p]));
  const known = (v: unknown): v is string => typeof v === 'string' && byId.has(v);
  const assignable = (v: unknown): string => {
    if (!known(v)) return '';
    const p = byId.get(v);
    return p && isAssignable(p) ? v : '';
  };

  const bindings: Record<string, string> = {};
  if (isRecord(legacy.bindings)) {
    const raw = legacy.bindings;
    for (const id of BINDING_IDS) {
      const v = raw[id];
      if (known(v)) bindings[id] = v;
    }
    const aux1 = raw.auxlight_1;
    const aux2 = raw.auxlight_2;
    if (known(aux1)) bindings['auxlight_1.1'] = aux1;
    if (known(aux2)) bindings['auxlight_2.1'] = aux2;
  }

  let servoWidget: ServoWidget = 'native';
  const shortcuts: Shortcut[] = [];
  if (isRecord(legacy.layout)) {
    const widgets = legacy.layout.widgets;
    const servo = isRecord(widgets) ? widgets.servo : undefined;
    if (isRecord(servo) && servo.kind === 'servo-slider') {
      servoWidget = 'servo-slider';
      if (known(servo.profileId) && bindings['servo.angle'] === undefined) {
        bindings['servo.angle'] = servo.profileId;
      }
    }
    const list = legacy.layout.shortcuts;
    if (Array.isArray(list)) {
      const keys = new Set<string>();
      const ids = new Set<string>();
      for (const entry of list as unknown[]) {
        if (!isRecord(entry) || !isKeyInAlphabet(entry.key) || keys.has(entry.key)) continue;
        keys.add(entry.key);
        // A repeated id would make the service's copy drop the command on reading; it gets a
        // new one like an unusable id does.
        const id =
          typeof entry.id === 'string' && SHORTCUT_ID_PATTERN.test(entry.id) && !ids.has(entry.id)
            ? entry.id
            : uuid();
        ids.add(id);
        shortcuts.push({
          id,
          key: entry.key,
          behavior: readBehavior(entry.behavior),
          profileId: assignable(entry.profileId),
          offProfileId: assignable(entry.offProfileId),
          label:
            typeof entry.label === 'string'
              ? stripControlCharacters(entry.label).slice(0, MAX_LABEL_LENGTH)
              : '',
        });
      }
    }
  }

  const kept = shortcuts.slice(0, MAX_SHORTCUTS);
  if (Object.keys(bindings).length === 0 && kept.length === 0 && servoWidget === 'native') {
    return null;
  }
  return { revision: 0, servoWidget, bindings, shortcuts: kept };
}
