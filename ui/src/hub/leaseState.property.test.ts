import fc from 'fast-check';
import { describe, expect, it } from 'vitest';

import {
  controlPredicate,
  MAX_LEASE_WINDOW_MS,
  parseUtcInstant,
  validateLeaseState,
  type LeaseState,
} from './leaseState';

// A lease state is the only thing that lets motion commands out. Whatever the hub sends, an
// accepted grant covers a short window after the hub's own time, a renter's grant lies inside the
// rented slot, and the control predicate never answers yes outside either.

const SKERRIT = 'SK-1';
const BASE = Date.parse('2030-06-01T12:00:00.000Z');
const iso = (offset: number): string => new Date(BASE + offset).toISOString();

/** Offsets in ms around the hub's time, dense near the rules' edges. */
const offset = fc.oneof(
  fc.integer({ min: -10_000, max: 10_000 }),
  fc.constantFrom(-1, 0, 1, MAX_LEASE_WINDOW_MS, MAX_LEASE_WINDOW_MS + 1),
);
const timeText = fc.oneof(
  { weight: 6, arbitrary: offset.map(iso) },
  { weight: 1, arbitrary: offset.map((o) => iso(o).replace('Z', '+00:00')) },
  { weight: 1, arbitrary: fc.constantFrom('', 'soon', '2030-06-01', 1_000, null) },
);
const grant = fc.oneof(
  fc.constant(null),
  fc.record({
    leaseId: fc.constantFrom('L-1', '', 7),
    startedAt: timeText,
    expiresAt: timeText,
  }),
  fc.anything(),
);

/** Messages that are nearly right: every member drawn from good and bad values. */
const message = fc.record(
  {
    protocolVersion: fc.constantFrom(1, 1, 1, '1', 2, 0),
    deviceId: fc.constantFrom(SKERRIT, SKERRIT, 'SK-2', ''),
    serverTime: fc.oneof({ weight: 5, arbitrary: fc.constant(iso(0)) }, timeText),
    accessBasis: fc.constantFrom('operator', 'registrar', 'renter', null, 'owner', 1),
    canControl: fc.constantFrom(true, true, false, 'true', 1),
    validUntil: fc.oneof(timeText, fc.constant(null)),
    lease: grant,
    extra: fc.anything(),
  },
  { requiredKeys: [] },
);

/** Grants with every member of the right type, their times near the rules' edges. */
const nearGrant = fc
  .record({
    accessBasis: fc.constantFrom('operator', 'registrar', 'renter', 'renter'),
    canControl: fc.constantFrom(true, true, true, false),
    until: fc.integer({ min: -200, max: MAX_LEASE_WINDOW_MS + 200 }),
    started: fc.integer({ min: -3000, max: 1000 }),
    expires: fc.integer({ min: -500, max: 8000 }),
    withLease: fc.boolean(),
  })
  .map((g) => ({
    protocolVersion: 1,
    deviceId: SKERRIT,
    serverTime: iso(0),
    accessBasis: g.accessBasis,
    canControl: g.canControl,
    validUntil: g.canControl ? iso(g.until) : null,
    lease:
      g.withLease || g.accessBasis === 'renter'
        ? { leaseId: 'L-1', startedAt: iso(g.started), expiresAt: iso(g.expires) }
        : null,
  }));

function checkAccepted(raw: Record<string, unknown>, lease: LeaseState): void {
  expect(lease.deviceId).toBe(SKERRIT);
  expect(lease.protocolVersion).toBe(1);
  // Only the known members, each as it came.
  expect(Object.keys(lease).sort()).toEqual(
    [
      'accessBasis',
      'canControl',
      'deviceId',
      'lease',
      'protocolVersion',
      'serverTime',
      'validUntil',
    ].sort(),
  );
  for (const key of Object.keys(lease)) expect(lease[key as keyof LeaseState]).toEqual(raw[key]);
  const server = parseUtcInstant(lease.serverTime);
  expect(Number.isFinite(server)).toBe(true);
  if (!lease.canControl) {
    expect(lease.validUntil).toBeNull();
    return;
  }
  expect(lease.accessBasis).not.toBeNull();
  const until = parseUtcInstant(lease.validUntil);
  expect(until).toBeGreaterThan(server);
  expect(until - server).toBeLessThanOrEqual(MAX_LEASE_WINDOW_MS);
  if (lease.accessBasis === 'renter') {
    expect(lease.lease).not.toBeNull();
    expect(parseUtcInstant(lease.lease!.startedAt)).toBeLessThanOrEqual(server);
    expect(parseUtcInstant(lease.lease!.expiresAt)).toBeGreaterThanOrEqual(until);
  }
}

describe('lease state validation', () => {
  it('accepts only grants that keep every rule, and never throws', () => {
    let accepted = 0;
    let granting = 0;
    fc.assert(
      fc.property(fc.oneof({ weight: 5, arbitrary: message }, nearGrant, fc.anything()), (raw) => {
        const lease = validateLeaseState(raw, SKERRIT);
        if (lease === null) return;
        accepted += 1;
        if (lease.canControl) granting += 1;
        checkAccepted(raw as Record<string, unknown>, lease);
      }),
      { numRuns: 5000 },
    );
    // The generator must reach both kinds of accepted states, or the rules were never exercised.
    expect(granting).toBeGreaterThan(0);
    expect(accepted).toBeGreaterThan(granting);
  });

  it('refuses a good grant that lacks any one member', () => {
    const good = {
      protocolVersion: 1,
      deviceId: SKERRIT,
      serverTime: iso(0),
      accessBasis: 'renter',
      canControl: true,
      validUntil: iso(2000),
      lease: { leaseId: 'L-1', startedAt: iso(-60_000), expiresAt: iso(60_000) },
    };
    expect(validateLeaseState(good, SKERRIT)).not.toBeNull();
    fc.assert(
      fc.property(fc.constantFrom(...Object.keys(good)), (key) => {
        const copy = Object.fromEntries(Object.entries(good).filter(([k]) => k !== key));
        expect(validateLeaseState(copy, SKERRIT)).toBeNull();
      }),
    );
  });

  it('answers yes only while every instant the clock may be at lies inside the grant', () => {
    let opens = 0;
    fc.assert(
      fc.property(
        fc.oneof(nearGrant, message),
        fc.integer({ min: -4000, max: 9000 }),
        fc.integer({ min: 0, max: 1000 }),
        fc.boolean(),
        (raw, now, uncertainty, ready) => {
          const lease = validateLeaseState(raw, SKERRIT);
          const open = controlPredicate(lease, {
            ready,
            uncertaintyMs: uncertainty,
            now: () => BASE + now,
          });
          if (!open) return;
          opens += 1;
          expect(ready).toBe(true);
          expect(lease!.canControl).toBe(true);
          const earliest = BASE + now - uncertainty;
          const latest = BASE + now + uncertainty;
          expect(latest).toBeLessThan(parseUtcInstant(lease!.validUntil));
          if (lease!.accessBasis === 'renter') {
            expect(earliest).toBeGreaterThanOrEqual(parseUtcInstant(lease!.lease!.startedAt));
            expect(latest).toBeLessThan(parseUtcInstant(lease!.lease!.expiresAt));
          }
        },
      ),
      { numRuns: 5000 },
    );
    expect(opens).toBeGreaterThan(0);
  });
});
