// Hardware profiles: named actions on a Skerrit's hardware that the hub runs on request. The Deck
// UI only refers to them by id; these readers decide which records are usable.

import { isRecord } from '../shared/json';

export interface HardwareProfile {
  readonly id: string;
  readonly label?: string | undefined;
  readonly mode?: string | undefined;
  readonly servo_mode?: 'hold' | 'pulse' | undefined;
  readonly duration_ms?: number | undefined;
}

/** May a keyboard command run it? Not an axis, not a drive profile. */
export function isAssignable(profile: HardwareProfile): boolean {
  return profile.mode !== 'axis' && !profile.id.startsWith('motion.');
}

/** May the angle slider drive it? A servo that holds its angle and has no run time. */
export function holdsAngle(profile: HardwareProfile): boolean {
  return (
    profile.mode === 'servo' &&
    profile.servo_mode !== 'pulse' &&
    (profile.duration_ms === undefined || !(profile.duration_ms > 0))
  );
}

/**
 * The catalogue from the setup service: entries without a non-empty text id, or repeating an
 * earlier id, are dropped; optional members are taken only in their proper types.
 */
export function readProfileCatalogue(value: unknown): HardwareProfile[] {
  if (!Array.isArray(value)) return [];
  const seen = new Set<string>();
  const out: HardwareProfile[] = [];
  for (const entry of value) {
    if (!isRecord(entry)) continue;
    const id = entry.id;
    if (typeof id !== 'string' || id === '' || seen.has(id)) continue;
    seen.add(id);
    const profile: {
      id: string;
      label?: string;
      mode?: string;
      servo_mode?: 'hold' | 'pulse';
      duration_ms?: number;
    } = { id };
    if (typeof entry.label === 'string') profile.label = entry.label;
    if (typeof entry.mode === 'string') profile.mode = entry.mode;
    if (entry.servo_mode === 'hold' || entry.servo_mode === 'pulse') {
      profile.servo_mode = entry.servo_mode;
    }
    if (typeof entry.duration_ms === 'number' && Number.isFinite(entry.duration_ms)) {
      profile.duration_ms = entry.duration_ms;
    }
    out.push(profile);
  }
  return out;
}

/** The active list from the hub's `hardware_profiles`: every entry with a text id, as received. */
export function readActiveProfiles(rules: unknown): HardwareProfile[] {
  if (!Array.isArray(rules)) return [];
  return rules.filter((r): r is HardwareProfile => isRecord(r) && typeof r.id === 'string');
}

export function findProfile(
  list: readonly HardwareProfile[],
  id: string | undefined,
): HardwareProfile | undefined {
  if (!id) return undefined;
  return list.find((p) => p.id === id);
}

/** Display name of a profile: its label, else its id. */
export function profileLabel(profile: HardwareProfile): string {
  return profile.label !== undefined && profile.label !== '' ? profile.label : profile.id;
}
