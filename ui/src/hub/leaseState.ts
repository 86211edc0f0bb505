// The hub grants control in short slices; each `lease_state` says whether this cockpit may drive
// the Skerrit right now and until when. Nothing the hub sends is trusted until it passed here.

import { isRecord } from '../shared/json';

export type AccessBasis = 'operator' | 'registrar' | 'renter';

export interface LeaseGrant {
  readonly leaseId: string;
  readonly startedAt: string;
  readonly expiresAt: string;
}

/** A lease state that passed every rule; holds only these members. */
export interface LeaseState {
  readonly protocolVersion: 1;
  readonly deviceId: string;
  readonly serverTime: string;
  readonly accessBasis: AccessBasis | null;
  readonly canControl: boolean;
  readonly validUntil: string | null;
  readonly lease: LeaseGrant | null;
}

/** The hub may never grant more than this much time ahead of its own clock. */
export const MAX_LEASE_WINDOW_MS = 5000;

const ISO_UTC = /^\d{4}-\d{2}-\d{2}T.*Z$/;

/** Milliseconds of an ISO-8601 UTC time stamp, or NaN when the text is not one. */
export function parseUtcInstant(value: unknown): number {
  if (typeof value !== 'string' || !ISO_UTC.test(value)) return Number.NaN;
  return Date.parse(value);
}

function isUtcInstant(value: unknown): value is string {
  return Number.isFinite(parseUtcInstant(value));
}

// A nullable member must be present: null says "none", a missing member says nothing.
function readAccessBasis(value: unknown): AccessBasis | null | undefined {
  if (value === null) return null;
  if (value === 'operator' || value === 'registrar' || value === 'renter') return value;
  return undefined;
}

function readGrant(value: unknown): LeaseGrant | null | undefined {
  if (value === null) return null;
  if (!isRecord(value)) return undefined;
  const { leaseId, startedAt, expiresAt } = value;
  if (typeof leaseId !== 'string' || leaseId === '') return undefined;
  if (!isUtcInstant(startedAt) || !isUtcInstant(expiresAt)) return undefined;
  if (!(parseUtcInstant(startedAt) < parseUtcInstant(expiresAt))) return undefined;
  return { leaseId, startedAt, expiresAt };
}

/**
 * Checks one `lease_state` message against every rule that does not depend on the cockpit. Any
 * broken rule rejects the message as a whole (null). The protocol version is the number 1, not a
 * text, and every member is present: the nullable ones (`accessBasis`, `validUntil`, `lease`)
 * as null when they say "none".
 */
export function parseLeaseState(raw: unknown): LeaseState | null {
  if (!isRecord(raw)) return null;
  if (raw.protocolVersion !== 1) return null;
  const deviceId = raw.deviceId;
  if (typeof deviceId !== 'string') return null;
  const serverTime = raw.serverTime;
  if (!isUtcInstant(serverTime)) return null;
  const accessBasis = readAccessBasis(raw.accessBasis);
  if (accessBasis === undefined) return null;
  if (typeof raw.canControl !== 'boolean') return null;
  const canControl = raw.canControl;
  const validUntil = raw.validUntil;
  if (validUntil !== null && !isUtcInstant(validUntil)) return null;
  const lease = readGrant(raw.lease);
  if (lease === undefined) return null;

  if (canControl) {
    if (accessBasis === null || validUntil === null) return null;
    const server = parseUtcInstant(serverTime);
    const until = parseUtcInstant(validUntil);
    if (!(until > server) || until - server > MAX_LEASE_WINDOW_MS) return null;
    if (accessBasis === 'renter') {
      if (lease === null) return null;
      if (server < parseUtcInstant(lease.startedAt)) return null;
      if (until > parseUtcInstant(lease.expiresAt)) return null;
    }
  } else if (validUntil !== null) {
    return null;
  }

  return { protocolVersion: 1, deviceId, serverTime, accessBasis, canControl, validUntil, lease };
}

/** A lease state for this cockpit's Skerrit: it passed `parseLeaseState` and names this Skerrit. */
export function leaseStateFor(lease: LeaseState | null, skerritId: string): LeaseState | null {
  return lease !== null && lease.deviceId === skerritId ? lease : null;
}

/** Checks one raw `lease_state` message for the Skerrit `skerritId` (null when it fails a rule). */
export function validateLeaseState(raw: unknown, skerritId: string): LeaseState | null {
  return leaseStateFor(parseLeaseState(raw), skerritId);
}

/** What the lease rules need of the service clock. */
export interface LeaseClockReading {
  readonly ready: boolean;
  readonly uncertaintyMs: number;
  now(): number;
}

interface LeaseInstants {
  validUntil: number;
  startedAt: number;
  expiresAt: number;
}

// The gate asks for every command; parse each accepted lease's time stamps once.
const instantsCache = new WeakMap<LeaseState, LeaseInstants>();

function instantsOf(lease: LeaseState): LeaseInstants {
  let cached = instantsCache.get(lease);
  if (!cached) {
    cached = {
      validUntil: lease.validUntil === null ? Number.NaN : parseUtcInstant(lease.validUntil),
      startedAt: lease.lease ? parseUtcInstant(lease.lease.startedAt) : Number.NaN,
      expiresAt: lease.lease ? parseUtcInstant(lease.lease.expiresAt) : Number.NaN,
    };
    instantsCache.set(lease, cached);
  }
  return cached;
}

/**
 * Whether the lease grants control at the clock's current estimate, widened on both sides by the
 * clock's uncertainty.
 */
export function controlPredicate(lease: LeaseState | null, clock: LeaseClockReading): boolean {
  if (!lease || !clock.ready || !lease.canControl || lease.validUntil === null) return false;
  const n = clock.now();
  const u = clock.uncertaintyMs;
  const t = instantsOf(lease);
  if (n + u >= t.validUntil) return false;
  if (lease.accessBasis === 'operator' || lease.accessBasis === 'registrar') return true;
  if (lease.accessBasis !== 'renter' || !lease.lease) return false;
  return n - u >= t.startedAt && n + u < t.expiresAt;
}

/** Safety margin before the end of validity; it grows with the clock's uncertainty. */
export function leaseMarginMs(uncertaintyMs: number): number {
  return Math.max(250, 2 * uncertaintyMs + 50);
}

/** Service time at which commands must stop for this lease (−∞ without `validUntil`). */
export function leaseStopTime(lease: LeaseState | null, uncertaintyMs: number): number {
  if (!lease || lease.validUntil === null) return Number.NEGATIVE_INFINITY;
  return instantsOf(lease).validUntil - leaseMarginMs(uncertaintyMs);
}
