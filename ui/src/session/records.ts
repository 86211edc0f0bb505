// The account API's loosely shaped answers turned into the console's own records. Remote answers
// are read strictly (one bad member fails the answer); the same normalisers read the caches back.

import { isRecord, type JsonRecord } from '../shared/json';

export type Availability = 'online' | 'offline' | 'maintenance';
export type AccessBasis = 'operator' | 'registrar' | 'renter';

/** A signed link to the object storage and the time it stops working. */
export interface EntityImage {
  url: string;
  expiresAt: string;
}

/** One Skerrit the operator may use. */
export interface Skerrit {
  id: string;
  name: string;
  unitClass: string;
  availability: Availability;
  accessBasis: AccessBasis;
  accessDetail: string;
  image: EntityImage | null;
  expiresAt?: string;
  accessStartsAt?: string;
  leaseId?: string;
}

/** What the console keeps of the account. */
export interface OperatorProfile {
  supertokens_id: string;
  name: string | null;
  email?: string | null;
  activeTorquelId?: string | null;
}

/** Where signed picture links must point: `{scheme}://{host below domain}/…`. */
export interface ObjectStorage {
  scheme: string;
  domain: string;
}

export const INVALID_ENTITY_IMAGE = 'Invalid entity image.';
export const DEFAULT_UNIT_CLASS = 'FIELD SKERRIT';
export const ACCESS_CAPTIONS: Record<AccessBasis, string> = {
  operator: 'CITY OPERATOR VERIFIED',
  registrar: 'DEVICE REGISTRAR VERIFIED',
  renter: 'LEASE SLOT',
};
const ACCESS_ORDER: readonly AccessBasis[] = ['operator', 'registrar', 'renter'];

/** The first member that is a non-blank string (trimmed) or a finite number (decimal text). */
export function firstText(obj: JsonRecord, ...members: string[]): string | undefined {
  for (const m of members) {
    const v = obj[m];
    if (typeof v === 'string' && v.trim()) return v.trim();
    if (typeof v === 'number' && Number.isFinite(v)) return String(v);
  }
  return undefined;
}

/** The first member whose value is a boolean. */
export function firstFlag(obj: JsonRecord, ...members: string[]): boolean | undefined {
  for (const m of members) {
    const v = obj[m];
    if (typeof v === 'boolean') return v;
  }
  return undefined;
}

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

export function isUuid(value: unknown): value is string {
  return typeof value === 'string' && UUID.test(value);
}

function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

/**
 * Validates an entity image. null is valid; anything else must be exactly `{url, expiresAt}` with
 * a link below the object-storage domain and a readable expiry, or it throws "Invalid entity image.".
 */
export function parseEntityImage(value: unknown, storage: ObjectStorage): EntityImage | null {
  if (value === null) return null;
  if (!isRecord(value)) throw new Error(INVALID_ENTITY_IMAGE);
  const keys = Object.keys(value);
  if (keys.length !== 2 || !('url' in value) || !('expiresAt' in value)) {
    throw new Error(INVALID_ENTITY_IMAGE);
  }
  const { url, expiresAt } = value;
  if (typeof url !== 'string' || typeof expiresAt !== 'string')
    throw new Error(INVALID_ENTITY_IMAGE);
  if (!Number.isFinite(Date.parse(expiresAt))) throw new Error(INVALID_ENTITY_IMAGE);
  if (!isStorageLink(url, storage)) throw new Error(INVALID_ENTITY_IMAGE);
  return { url, expiresAt };
}

function isStorageLink(url: string, storage: ObjectStorage): boolean {
  const domain = storage.domain.toLowerCase();
  const pattern = new RegExp(
    `^${escapeRegExp(storage.scheme)}://[^/]+\\.${escapeRegExp(domain)}/`,
    'i',
  );
  if (!pattern.test(url)) return false;
  // The pattern alone would let "https://elsewhere#.storage/" or a user-info part through; the
  // parsed link must really have its host below the domain.
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    return false;
  }
  return (
    parsed.protocol === `${storage.scheme}:` &&
    !parsed.username &&
    !parsed.password &&
    parsed.host.toLowerCase().endsWith(`.${domain}`) &&
    parsed.host.length > domain.length + 1
  );
}

const MAINTENANCE_WORDS = ['maintenance', 'service', 'repair', 'diagnostic'];
const OFFLINE_WORDS = ['offline', 'inactive', 'disconnected', 'disabled', 'unavailable'];
const ONLINE_WORDS = ['online', 'active', 'operational', 'ready', 'connected', 'available'];

/** Presence of a device entry; the order of the word lists matters ("unavailable" is offline). */
export function availabilityOf(entry: JsonRecord): Availability {
  if (isRecord(entry.status)) {
    const cs = firstText(entry.status, 'connectionStatus');
    if (cs === 'online' || cs === 'offline') return cs;
  }
  const flag = firstFlag(entry, 'online', 'is_online', 'isOnline', 'connected');
  if (flag !== undefined) return flag ? 'online' : 'offline';
  const word = firstText(
    entry,
    'availability',
    'operational_status',
    'operationalStatus',
    'connection_status',
    'connectionStatus',
    'status',
    'state',
  )?.toLowerCase();
  if (word === undefined) return 'offline';
  if (MAINTENANCE_WORDS.some((w) => word.includes(w))) return 'maintenance';
  if (OFFLINE_WORDS.some((w) => word.includes(w))) return 'offline';
  if (ONLINE_WORDS.some((w) => word.includes(w))) return 'online';
  return 'offline';
}

function rolesOf(entry: JsonRecord): unknown[] {
  return Array.isArray(entry.roles) ? entry.roles : [];
}

export function hasAccessRole(entry: JsonRecord): boolean {
  const roles = rolesOf(entry);
  return ACCESS_ORDER.some((r) => roles.includes(r));
}

function accessBasisOf(entry: JsonRecord): AccessBasis | undefined {
  const roles = rolesOf(entry);
  const fromRoles = ACCESS_ORDER.find((r) => roles.includes(r));
  if (fromRoles) return fromRoles;
  const own = firstText(entry, 'accessBasis');
  return ACCESS_ORDER.find((r) => r === own);
}

/**
 * A device entry (or a stored record) as a Skerrit record; null when it has no id or no access.
 * An image that is not a valid entity image throws "Invalid entity image.".
 */
export function normaliseSkerrit(entry: unknown, storage: ObjectStorage): Skerrit | null {
  if (!isRecord(entry)) return null;
  const id = firstText(entry, 'skerrit_id', 'skerritId', 'id', 'asset_id', 'assetId');
  if (id === undefined) return null;
  const accessBasis = accessBasisOf(entry);
  if (!accessBasis) return null;
  const record: Skerrit = {
    id,
    name: (
      firstText(entry, 'name', 'display_name', 'displayName', 'designation') ?? id
    ).toUpperCase(),
    unitClass: (
      firstText(entry, 'unit_class', 'unitClass', 'class', 'model', 'type') ?? DEFAULT_UNIT_CLASS
    ).toUpperCase(),
    availability: availabilityOf(entry),
    accessBasis,
    accessDetail: (
      firstText(entry, 'access_detail', 'accessDetail') ?? ACCESS_CAPTIONS[accessBasis]
    ).toUpperCase(),
    image: parseEntityImage(entry.image ?? null, storage),
  };
  const expiresAt = firstText(
    entry,
    'expires_at',
    'expiresAt',
    'access_expires_at',
    'accessExpiresAt',
    'rental_expires_at',
    'rentalExpiresAt',
  );
  if (expiresAt !== undefined) record.expiresAt = expiresAt;
  const accessStartsAt = firstText(entry, 'accessStartsAt');
  if (accessStartsAt !== undefined) record.accessStartsAt = accessStartsAt;
  const leaseId = firstText(entry, 'leaseId');
  if (leaseId !== undefined) record.leaseId = leaseId;
  return record;
}

/** The profile of an account answer (or a stored profile) for a subject; null when unusable. */
export function normaliseProfile(body: unknown, subject: string): OperatorProfile | null {
  if (!isRecord(body)) return null;
  const d = isRecord(body.data) ? body.data : body;
  let u: JsonRecord = d;
  if (d.needsOnboarding === true) {
    if (!isRecord(d.user)) return null;
    u = d.user;
  }
  if (!('name' in u)) return null;
  const name = u.name;
  if (name !== null && typeof name !== 'string') return null;

  // JSON has no undefined members, so undefined stands for an absent member here.
  const email: unknown = d.email === null || d.email === undefined ? (u.email ?? d.email) : d.email;
  const emailPresent = email !== undefined;
  if (email !== null && email !== undefined && typeof email !== 'string') return null;

  const profile: OperatorProfile = {
    supertokens_id: subject,
    name: typeof name === 'string' && name.trim() ? name.trim() : null,
  };
  if (emailPresent) profile.email = typeof email === 'string' && email.trim() ? email.trim() : null;

  // The snake_case spelling counts only when the camelCase member is absent.
  const badge = u.activeTorquelId !== undefined ? u.activeTorquelId : u.active_torquel_id;
  if (badge !== undefined) profile.activeTorquelId = isUuid(badge) ? badge.toLowerCase() : null;
  return profile;
}
