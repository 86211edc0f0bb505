// The operator's per-computer preferences, kept as one JSON record in local storage. Reading is
// lenient: each member falls back to its default on its own, and nothing here ever throws.

import { isRecord } from '../shared/json';
import { browserStorage, readText, writeText, type KeyValueStore } from '../shared/storage';

export const SYSTEM_SETTINGS_KEY = 'tavrune.systemSettings.v1';

export interface SystemSettings {
  /** Control hub address used when a cockpit opens; stored as typed, also when empty. */
  hubUrl: string;
  crtOverlay: boolean;
  musicEnabled: boolean;
  /** 0..100 */
  musicVolume: number;
  sfxEnabled: boolean;
  /** 0..100 */
  sfxVolume: number;
  /** Empty text: the system's default input. */
  desktopMicrophoneId: string;
  desktopMicrophoneLabel: string;
}

export function defaultSystemSettings(defaultHubUrl: string): SystemSettings {
  return {
    hubUrl: defaultHubUrl,
    crtOverlay: true,
    musicEnabled: true,
    musicVolume: 50,
    sfxEnabled: true,
    sfxVolume: 100,
    desktopMicrophoneId: '',
    desktopMicrophoneLabel: '',
  };
}

function readLevel(value: unknown, fallback: number): number {
  if (typeof value !== 'number' || !Number.isFinite(value)) return fallback;
  return Math.min(100, Math.max(0, Math.round(value)));
}

function readFlag(value: unknown, fallback: boolean): boolean {
  return typeof value === 'boolean' ? value : fallback;
}

function textOr(value: unknown, fallback: string): string {
  return typeof value === 'string' ? value : fallback;
}

/** Reads a stored record text (null when nothing is stored) member by member. */
export function parseSystemSettings(text: string | null, defaultHubUrl: string): SystemSettings {
  const defaults = defaultSystemSettings(defaultHubUrl);
  if (text === null) return defaults;
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return defaults;
  }
  if (!isRecord(parsed)) return defaults;
  const stored = parsed;
  return {
    hubUrl: textOr(stored.hubUrl, defaults.hubUrl),
    crtOverlay: readFlag(stored.crtOverlay, defaults.crtOverlay),
    musicEnabled: readFlag(stored.musicEnabled, defaults.musicEnabled),
    musicVolume: readLevel(stored.musicVolume, defaults.musicVolume),
    sfxEnabled: readFlag(stored.sfxEnabled, defaults.sfxEnabled),
    sfxVolume: readLevel(stored.sfxVolume, defaults.sfxVolume),
    desktopMicrophoneId: textOr(stored.desktopMicrophoneId, defaults.desktopMicrophoneId),
    desktopMicrophoneLabel: textOr(stored.desktopMicrophoneLabel, defaults.desktopMicrophoneLabel),
  };
}

export type SettingsStorage = Pick<KeyValueStore, 'getItem' | 'setItem'>;

/** Reads the record; unavailable storage gives the defaults. */
export function readSystemSettings(
  defaultHubUrl: string,
  storage: SettingsStorage | null = browserStorage(),
): SystemSettings {
  return parseSystemSettings(readText(storage, SYSTEM_SETTINGS_KEY), defaultHubUrl);
}

/** Writes all eight members; a failed write is ignored. */
export function writeSystemSettings(
  settings: SystemSettings,
  storage: SettingsStorage | null = browserStorage(),
): void {
  const record: SystemSettings = {
    hubUrl: settings.hubUrl,
    crtOverlay: settings.crtOverlay,
    musicEnabled: settings.musicEnabled,
    musicVolume: settings.musicVolume,
    sfxEnabled: settings.sfxEnabled,
    sfxVolume: settings.sfxVolume,
    desktopMicrophoneId: settings.desktopMicrophoneId,
    desktopMicrophoneLabel: settings.desktopMicrophoneLabel,
  };
  // A failed write leaves the settings applied for this run.
  writeText(storage, SYSTEM_SETTINGS_KEY, JSON.stringify(record));
}
