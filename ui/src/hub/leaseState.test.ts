import { describe, expect, it } from 'vitest';

import {
  controlPredicate,
  leaseMarginMs,
  leaseStopTime,
  validateLeaseState,
  type LeaseState,
} from './leaseState';

const T0 = Date.parse('2030-01-01T12:00:00.000Z');
const iso = (ms: number): string => new Date(ms).toISOString();

function message(patch: Record<string, unknown> = {}): Record<string, unknown> {
  return {
    protocolVersion: 1,
    deviceId: 'SK-1',
    serverTime: iso(T0),
    accessBasis: 'operator',
    canControl: true,
    validUntil: iso(T0 + 3000),
    lease: null,
    ...patch,
  };
}

const renterLease = { leaseId: 'L-7', startedAt: iso(T0 - 60_000), expiresAt: iso(T0 + 60_000) };

describe('validateLeaseState', () => {
  it.each<[string, Record<string, unknown>, boolean]>([
    ['a plain operator grant', {}, true],
    ['validUntil exactly 5000 ms ahead', { validUntil: iso(T0 + 5000) }, true],
    ['validUntil 5001 ms ahead', { validUntil: iso(T0 + 5001) }, false],
    ['validUntil equal to serverTime', { validUntil: iso(T0) }, false],
    ['validUntil before serverTime', { validUntil: iso(T0 - 1) }, false],
    ['control without validUntil', { validUntil: null }, false],
    ['control without access basis', { accessBasis: null }, false],
    ['an unknown access basis', { accessBasis: 'guest' }, false],
    [
      'no control and no validUntil',
      { canControl: false, validUntil: null, accessBasis: null },
      true,
    ],
    ['no control but a validUntil', { canControl: false }, false],
    ['protocol version 2', { protocolVersion: 2 }, false],
    ['protocol version as text', { protocolVersion: '1' }, false],
    ['protocol version 1.5', { protocolVersion: 1.5 }, false],
    ['no protocol version', { protocolVersion: undefined }, false],
    ['another Skerrit', { deviceId: 'SK-2' }, false],
    ['a local (non-UTC) time stamp', { serverTime: '2030-01-01T12:00:00+07:00' }, false],
    ['a time stamp that does not parse', { serverTime: '2030-13-45T99:00:00Z' }, false],
    ['canControl as text', { canControl: 'true' }, false],
    ['a renter inside the lease', { accessBasis: 'renter', lease: renterLease }, true],
    ['a renter without lease', { accessBasis: 'renter' }, false],
    [
      'a renter whose validUntil passes the lease end',
      {
        accessBasis: 'renter',
        lease: { ...renterLease, expiresAt: iso(T0 + 2000) },
      },
      false,
    ],
    [
      'a renter whose validUntil equals the lease end',
      { accessBasis: 'renter', lease: { ...renterLease, expiresAt: iso(T0 + 3000) } },
      true,
    ],
    [
      'a renter before the lease starts',
      { accessBasis: 'renter', lease: { ...renterLease, startedAt: iso(T0 + 1) } },
      false,
    ],
    [
      'a lease that ends as it starts',
      { lease: { ...renterLease, expiresAt: renterLease.startedAt } },
      false,
    ],
    ['a lease with an empty id', { lease: { ...renterLease, leaseId: '' } }, false],
    ['a lease that is not an object', { lease: 'L-7' }, false],
    // Nullable members must still be there: a message that leaves one out is not a lease state.
    [
      'no accessBasis member',
      { canControl: false, validUntil: null, accessBasis: undefined },
      false,
    ],
    ['no validUntil member', { canControl: false, validUntil: undefined }, false],
    ['no lease member', { lease: undefined }, false],
    [
      'every nullable member present as null',
      { canControl: false, accessBasis: null, validUntil: null, lease: null },
      true,
    ],
  ])('%s', (_name, patch, valid) => {
    // JSON has no undefined: a member patched to undefined is left out of the message.
    const raw = JSON.parse(JSON.stringify(message(patch))) as unknown;
    expect(validateLeaseState(raw, 'SK-1') !== null).toBe(valid);
  });

  it.each([null, 'text', 42, [message()]])('rejects %j as a whole', (raw) => {
    expect(validateLeaseState(raw, 'SK-1')).toBeNull();
  });

  it('keeps only the listed members', () => {
    const state = validateLeaseState(
      message({ extra: 'x', lease: { ...renterLease, note: 'y' }, accessBasis: 'renter' }),
      'SK-1',
    );
    expect(state).toEqual({
      protocolVersion: 1,
      deviceId: 'SK-1',
      serverTime: iso(T0),
      accessBasis: 'renter',
      canControl: true,
      validUntil: iso(T0 + 3000),
      lease: renterLease,
    });
  });
});

describe('margin and stop time', () => {
  it.each([
    [0, 250],
    [40, 250],
    [100, 250],
    [101, 252],
    [200, 450],
  ])('uncertainty %i ms gives a margin of %i ms', (u, m) => {
    expect(leaseMarginMs(u)).toBe(m);
  });

  it('stops the margin before validUntil, and never without one', () => {
    const lease = validateLeaseState(message(), 'SK-1')!;
    expect(leaseStopTime(lease, 200)).toBe(T0 + 3000 - 450);
    expect(leaseStopTime({ ...lease, validUntil: null }, 0)).toBe(Number.NEGATIVE_INFINITY);
  });
});

describe('controlPredicate', () => {
  const clockAt = (now: number, uncertaintyMs = 10, ready = true) => ({
    ready,
    uncertaintyMs,
    now: () => now,
  });
  const operator = validateLeaseState(message(), 'SK-1')!;
  const renter = validateLeaseState(
    message({
      accessBasis: 'renter',
      lease: { ...renterLease, startedAt: iso(T0 - 100), expiresAt: iso(T0 + 3000) },
    }),
    'SK-1',
  )!;

  it.each<[string, LeaseState, ReturnType<typeof clockAt>, boolean]>([
    ['operator well inside', operator, clockAt(T0 + 1000), true],
    ['clock not ready', operator, clockAt(T0 + 1000, 10, false), false],
    ['now + u reaches validUntil', operator, clockAt(T0 + 2990, 10), false],
    ['now + u just short of validUntil', operator, clockAt(T0 + 2989, 10), true],
    ['renter inside its slot', renter, clockAt(T0, 50), true],
    ['renter whose slot start lies within the uncertainty', renter, clockAt(T0, 150), false],
    ['no control', { ...operator, canControl: false, validUntil: null }, clockAt(T0), false],
  ])('%s', (_name, lease, clock, expected) => {
    expect(controlPredicate(lease, clock)).toBe(expected);
  });
});
