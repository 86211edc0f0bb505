// The caches that let the main menu show the last known profile, Skerrits and badge at once.
import { isRecord } from '../shared/json';
import { subjectOf } from './claims';
import {
  normaliseProfile,
  normaliseSkerrit,
  type ObjectStorage,
  type OperatorProfile,
  type Skerrit,
} from './records';
import { browserStorage, readJson, removeKey, writeText } from '../shared/storage';
import { parseTorquel, type TorquelBadge } from './torquel';

export const PROFILE_CACHE_KEY = 'tavrune.profile_cache.v3';
export const PROFILE_CACHE_V2_KEY = 'tavrune.profile_cache.v2';
export const SKERRIT_CACHE_KEY = 'tavrune.operator_skerrits_cache.v3';
export const SKERRIT_CACHE_V2_KEY = 'tavrune.operator_skerrits_cache.v2';
export const TORQUEL_CACHE_KEY = 'tavrune.torquel_cache.v1';

/** Reads v3, else the legacy v2 record; the v2 key is deleted either way. */
function readVersioned(v3: string, v2: string, subject: string): Record<string, unknown> | null {
  let record = readJson(browserStorage(), v3);
  if (record === undefined) record = readJson(browserStorage(), v2);
  removeKey(browserStorage(), v2);
  if (!isRecord(record) || typeof record.cachedAt !== 'number') return null;
  const owner = typeof record.supertokens_id === 'string' ? record.supertokens_id : record.subject;
  return owner === subject ? record : null;
}

export function readProfileCache(token: string | null): OperatorProfile | null {
  const subject = subjectOf(token);
  if (subject === null) return null;
  const record = readVersioned(PROFILE_CACHE_KEY, PROFILE_CACHE_V2_KEY, subject);
  if (!record) return null;
  const profile = normaliseProfile(record.profile, subject);
  if (!profile) return null;
  writeProfileRecord(profile, subject, record.cachedAt as number);
  return storedProfile(profile);
}

function storedProfile(profile: OperatorProfile): OperatorProfile {
  // The email never goes into local storage.
  const kept: OperatorProfile = { supertokens_id: profile.supertokens_id, name: profile.name };
  if (profile.activeTorquelId !== undefined) kept.activeTorquelId = profile.activeTorquelId;
  return kept;
}

function writeProfileRecord(profile: OperatorProfile, subject: string, cachedAt: number) {
  writeText(
    browserStorage(),
    PROFILE_CACHE_KEY,
    JSON.stringify({ supertokens_id: subject, cachedAt, profile: storedProfile(profile) }),
  );
}

export function writeProfileCache(profile: OperatorProfile, token: string | null): void {
  const subject = subjectOf(token);
  if (subject === null || subject !== profile.supertokens_id) return;
  removeKey(browserStorage(), PROFILE_CACHE_V2_KEY);
  writeProfileRecord(profile, subject, Date.now());
}

export function clearProfileCache(): void {
  removeKey(browserStorage(), PROFILE_CACHE_KEY);
  removeKey(browserStorage(), PROFILE_CACHE_V2_KEY);
}

export function readSkerritCache(token: string | null, storage: ObjectStorage): Skerrit[] {
  const subject = subjectOf(token);
  if (subject === null) return [];
  try {
    const record = readVersioned(SKERRIT_CACHE_KEY, SKERRIT_CACHE_V2_KEY, subject);
    if (!record || !Array.isArray(record.robots)) return [];
    const robots: Skerrit[] = [];
    for (const entry of record.robots as unknown[]) {
      const r = normaliseSkerrit(entry, storage);
      if (r) robots.push(r);
    }
    writeSkerritRecord(robots, subject, record.cachedAt as number);
    return robots;
  } catch {
    // an invalid stored image (or anything else unreadable) leaves the cache empty
    return [];
  }
}

function writeSkerritRecord(records: readonly Skerrit[], subject: string, cachedAt: number) {
  // Signed picture links expire; they are never kept.
  const robots = records.map((r) => ({ ...r, image: null }));
  writeText(
    browserStorage(),
    SKERRIT_CACHE_KEY,
    JSON.stringify({ supertokens_id: subject, cachedAt, robots }),
  );
}

export function writeSkerritCache(records: readonly Skerrit[], token: string | null): void {
  const subject = subjectOf(token);
  if (subject === null) return;
  removeKey(browserStorage(), SKERRIT_CACHE_V2_KEY);
  writeSkerritRecord(records, subject, Date.now());
}

export function clearSkerritCache(): void {
  removeKey(browserStorage(), SKERRIT_CACHE_KEY);
  removeKey(browserStorage(), SKERRIT_CACHE_V2_KEY);
}

export function readTorquelCache(id: string): TorquelBadge | null {
  return parseTorquel(readJson(browserStorage(), TORQUEL_CACHE_KEY), id);
}

export function writeTorquelCache(badge: TorquelBadge): void {
  writeText(browserStorage(), TORQUEL_CACHE_KEY, JSON.stringify(badge));
}

export function clearTorquelCache(): void {
  removeKey(browserStorage(), TORQUEL_CACHE_KEY);
}
