// What this computer remembers of a Skerrit's cockpit: powers, lights, servo, standby and media
// choices, plus a memo of its media board and the setup that older versions kept locally. Stored
// records are read leniently: a bad member falls back to its default on its own.

import { isRecord, readNumber } from '../shared/json';
import {
  browserStorage,
  readJson,
  readText,
  removeKey,
  writeText,
  type KeyValueStore,
} from '../shared/storage';
import type { LegacySetupRecords } from './deckSetup';

export type LightName = 'headlight1' | 'headlight2' | 'auxlight1' | 'auxlight2';
export const LIGHT_NAMES: readonly LightName[] = [
  'headlight1',
  'headlight2',
  'auxlight1',
  'auxlight2',
];

export interface LightInfo {
  readonly base: string;
  readonly label: string;
  readonly levels: readonly number[];
  readonly defaultLevel: number;
}

export const LIGHTS: Readonly<Record<LightName, LightInfo>> = {
  headlight1: {
    base: 'headlight_1',
    label: 'LOW BEAM',
    levels: [100, 75, 50, 25],
    defaultLevel: 100,
  },
  headlight2: {
    base: 'headlight_2',
    label: 'HIGH BEAM',
    levels: [100, 75, 50, 25],
    defaultLevel: 100,
  },
  auxlight1: { base: 'auxlight_1', label: 'LIGHT 01', levels: [1, 2, 3, 4], defaultLevel: 1 },
  auxlight2: { base: 'auxlight_2', label: 'LIGHT 02', levels: [1, 2, 3, 4], defaultLevel: 1 },
};

export type LightFlags = Record<LightName, boolean>;
export type LightLevels = Record<LightName, number>;

export interface ControlSettings {
  qualityLevel: 8;
  resolution: 5 | 7 | 8;
  drivePower: number;
  maneuverPower: number;
  servoPosition: 1 | 2;
  servoAngle: number;
  isFeedPaused: boolean;
  auxState: LightFlags;
  lightSettings: LightLevels;
  microphoneEnabled: boolean;
  speakerEnabled: boolean;
  speakerVolume: number;
}

export const controlSettingsKey = (skerritId: string): string =>
  `tavrune.skerritControlSettings.v1.${skerritId}`;
export const mediaBoardKey = (skerritId: string): string => `tavrune.mediaBoard.v1.${skerritId}`;
export const legacyLayoutKey = (skerritId: string): string =>
  `tavrune.controlDeckLayout.v1.${skerritId}`;
export const legacyBindingsKey = (skerritId: string): string =>
  `tavrune.controlProfileBindings.v1.${skerritId}`;
export const legacyActiveProfilesKey = (skerritId: string): string =>
  `tavrune.activeHardwareProfiles.v1.${skerritId}`;

export function defaultControlSettings(): ControlSettings {
  return {
    qualityLevel: 8,
    resolution: 5,
    drivePower: 100,
    maneuverPower: 100,
    servoPosition: 1,
    servoAngle: 90,
    isFeedPaused: false,
    auxState: { headlight1: false, headlight2: false, auxlight1: false, auxlight2: false },
    lightSettings: { headlight1: 100, headlight2: 100, auxlight1: 1, auxlight2: 1 },
    microphoneEnabled: false,
    speakerEnabled: false,
    speakerVolume: 50,
  };
}

function clampedInteger(value: unknown, lo: number, hi: number, fallback: number): number {
  const n = readNumber(value);
  if (n === null) return fallback;
  return Math.min(hi, Math.max(lo, Math.round(n)));
}

function bool(value: unknown, fallback: boolean): boolean {
  return typeof value === 'boolean' ? value : fallback;
}

/** Reads one stored record (already parsed); every member on its own. */
export function readControlSettingsRecord(raw: unknown): ControlSettings {
  const d = defaultControlSettings();
  if (!isRecord(raw)) return d;
  const resolution = raw.resolution === 7 || raw.resolution === 8 ? raw.resolution : 5;
  const drivePower = clampedInteger(raw.drivePower, 20, 100, d.drivePower);
  const aux = isRecord(raw.auxState) ? raw.auxState : {};
  const levels = isRecord(raw.lightSettings) ? raw.lightSettings : {};
  const oldPower: Partial<Record<LightName, unknown>> = {
    headlight1: raw.headlight1Power,
    headlight2: raw.headlight2Power,
  };
  const lightSettings = { ...d.lightSettings };
  const auxState = { ...d.auxState };
  for (const name of LIGHT_NAMES) {
    auxState[name] = bool(aux[name], d.auxState[name]);
    const stored = name in levels ? levels[name] : oldPower[name];
    lightSettings[name] =
      typeof stored === 'number' && LIGHTS[name].levels.includes(stored)
        ? stored
        : LIGHTS[name].defaultLevel;
  }
  return {
    qualityLevel: 8,
    resolution,
    drivePower,
    maneuverPower: clampedInteger(raw.maneuverPower, 20, 100, drivePower),
    servoPosition: raw.servoPosition === 2 ? 2 : 1,
    servoAngle: clampedInteger(raw.servoAngle, 0, 180, d.servoAngle),
    isFeedPaused: bool(raw.isFeedPaused, d.isFeedPaused),
    auxState,
    lightSettings,
    microphoneEnabled: bool(raw.microphoneEnabled, d.microphoneEnabled),
    speakerEnabled: bool(raw.speakerEnabled, d.speakerEnabled),
    speakerVolume: clampedInteger(raw.speakerVolume, 0, 100, d.speakerVolume),
  };
}

export function readControlSettings(
  skerritId: string,
  store: KeyValueStore | null = browserStorage(),
): ControlSettings {
  try {
    return readControlSettingsRecord(readJson(store, controlSettingsKey(skerritId)));
  } catch {
    return defaultControlSettings();
  }
}

/** Writes the whole record, all twelve members, quality level always 8. */
export function writeControlSettings(
  skerritId: string,
  settings: ControlSettings,
  store: KeyValueStore | null = browserStorage(),
): void {
  const record: ControlSettings = {
    qualityLevel: 8,
    resolution: settings.resolution,
    drivePower: settings.drivePower,
    maneuverPower: settings.maneuverPower,
    servoPosition: settings.servoPosition,
    servoAngle: settings.servoAngle,
    isFeedPaused: settings.isFeedPaused,
    auxState: { ...settings.auxState },
    lightSettings: { ...settings.lightSettings },
    microphoneEnabled: settings.microphoneEnabled,
    speakerEnabled: settings.speakerEnabled,
    speakerVolume: settings.speakerVolume,
  };
  writeText(store, controlSettingsKey(skerritId), JSON.stringify(record));
}

/** The standby test used before an update: only an explicit stored `true` counts. */
export function isInStandby(
  skerritId: string,
  store: KeyValueStore | null = browserStorage(),
): boolean {
  const raw = readJson(store, controlSettingsKey(skerritId));
  return isRecord(raw) && raw.isFeedPaused === true;
}

export type MediaBoard = 'p4' | 's3';

export function readMediaBoard(
  skerritId: string,
  store: KeyValueStore | null = browserStorage(),
): MediaBoard | null {
  const text = readText(store, mediaBoardKey(skerritId));
  return text === 'p4' || text === 's3' ? text : null;
}

export function writeMediaBoard(
  skerritId: string,
  p4: boolean,
  store: KeyValueStore | null = browserStorage(),
): void {
  writeText(store, mediaBoardKey(skerritId), p4 ? 'p4' : 's3');
}

/** The legacy local setup, when one of its two records parses to an object. */
export function readLegacySetup(
  skerritId: string,
  store: KeyValueStore | null = browserStorage(),
): LegacySetupRecords | null {
  const object = (v: unknown): unknown => (isRecord(v) ? v : undefined);
  const layout = object(readJson(store, legacyLayoutKey(skerritId)));
  const bindings = object(readJson(store, legacyBindingsKey(skerritId)));
  if (layout === undefined && bindings === undefined) return null;
  return { layout, bindings };
}

/** Deletes the three legacy keys together. */
export function removeLegacySetup(
  skerritId: string,
  store: KeyValueStore | null = browserStorage(),
): void {
  removeKey(store, legacyLayoutKey(skerritId));
  removeKey(store, legacyBindingsKey(skerritId));
  removeKey(store, legacyActiveProfilesKey(skerritId));
}

export function removeLegacyActiveProfiles(
  skerritId: string,
  store: KeyValueStore | null = browserStorage(),
): void {
  removeKey(store, legacyActiveProfilesKey(skerritId));
}
