// The rental answers of tavrune-sim hold to the rules the console reads them by, checked here
// on their own (not through the console's readers): timestamps with a zone, decimal prices,
// slots that start and end on their service date inside the week asked for, agreements whose
// members stay in their sets, bookings that answer for exactly the slot asked for, failures in
// the error envelope; and the control calls that the console's tests lean on.
import path from 'node:path';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { sessionHeaders, simAvailable, startSim, type RunningSim } from '../lib/sim';
import {
  DAY,
  accountGet,
  serviceDate,
  serviceMonday,
  simNow,
  slotSoon,
  type SimLease,
  type SimSlot,
} from './rentalHarness';

const TIMESTAMP = /^\d{4}-\d{2}-\d{2}T.*(?:Z|[+-]\d{2}:\d{2})$/;
const AMOUNT = /^(0|[1-9]\d*)(\.\d+)?$/;
const ZERO = /^0(?:\.0+)?$/;
const DATE = /^\d{4}-\d{2}-\d{2}$/;
const TIME = /^([01]\d|2[0-3]):[0-5]\d$/;

function expectTimestamp(value: unknown, what: string): number {
  expect(typeof value, what).toBe('string');
  expect(value, what).toMatch(TIMESTAMP);
  const ms = Date.parse(value as string);
  expect(Number.isFinite(ms), what).toBe(true);
  return ms;
}

function expectNonEmpty(value: unknown, what: string): void {
  expect(typeof value === 'string' && value !== '', `${what}: ${JSON.stringify(value)}`).toBe(true);
}

/** Every rule of a schedule answer for `deviceId` and the week beginning on `monday`. */
function expectScheduleRules(data: Record<string, unknown>, deviceId: string, monday: string) {
  expect(data.deviceId).toBe(deviceId);
  expect(typeof data.allowLeasing).toBe('boolean');
  expectTimestamp(data.serverTime, 'serverTime');
  const now = Date.parse(data.serverTime as string);
  expect(Array.isArray(data.slots)).toBe(true);
  const weekStart = Date.parse(`${monday}T00:00:00+07:00`);
  const keys = new Set<string>();
  for (const slot of data.slots as SimSlot[]) {
    const what = `${deviceId} ${slot.date} ${slot.id}`;
    expect(['open', 'booked', 'disabled'], what).toContain(slot.status);
    expect(slot.priceEuroToken, what).toMatch(AMOUNT);
    const start = expectTimestamp(slot.startedAt, what);
    const end = expectTimestamp(slot.expiresAt, what);
    expect(slot.date, what).toMatch(DATE);
    expect(slot.startTime, what).toMatch(TIME);
    expect(slot.endTime, what).toMatch(TIME);
    expect(start, what).toBeLessThan(end);
    expect(Date.parse(`${slot.date}T${slot.startTime}:00+07:00`), what).toBe(start);
    expect(Date.parse(`${slot.date}T${slot.endTime}:00+07:00`), what).toBe(end);
    expect(start, what).toBeGreaterThanOrEqual(weekStart);
    expect(end, what).toBeLessThanOrEqual(weekStart + 7 * DAY);
    expect(typeof slot.isAvailable, what).toBe('boolean');
    if (slot.isAvailable) {
      expect(slot.status, what).toBe('open');
      expect(start, what).toBeGreaterThan(now);
    }
    expect(slot.renterName === null || typeof slot.renterName === 'string', what).toBe(true);
    expectNonEmpty(slot.id, what);
    expect(keys.has(`${slot.date}:${slot.id}`), what).toBe(false);
    keys.add(`${slot.date}:${slot.id}`);
  }
}

/** Every rule of a rental agreement. */
function expectAgreementRules(lease: Record<string, unknown>) {
  const what = `lease ${String(lease.leaseId)}`;
  expect(['skerrit', 'apparatus', 'domus'], what).toContain(lease.deviceKind);
  expect(['pending', 'active', 'completed', 'cancelled'], what).toContain(lease.status);
  expect(['slot', 'subscription'], what).toContain(lease.mode);
  expect(lease.amountEur, what).toMatch(AMOUNT);
  expect(lease.isFree, what).toBe(ZERO.test(lease.amountEur as string));
  const start = lease.startedAt === null ? null : expectTimestamp(lease.startedAt, what);
  const end = lease.expiresAt === null ? null : expectTimestamp(lease.expiresAt, what);
  if (start !== null && end !== null) expect(start, what).toBeLessThan(end);
  for (const member of ['leaseId', 'deviceId', 'deviceName']) expectNonEmpty(lease[member], what);
  expect(lease, what).toHaveProperty('image');
  if (lease.image !== null) {
    const image = lease.image as Record<string, unknown>;
    expect(Object.keys(image).sort(), what).toEqual(['expiresAt', 'url']);
    expect(image.url, what).toMatch(/^http:\/\/img\.localhost:\d+\/storage\//);
    expectTimestamp(image.expiresAt, what);
  }
  if (lease.slotId !== null) expectNonEmpty(lease.slotId, what);
}

async function post(sim: RunningSim, path: string, body: unknown, token?: string) {
  const response = await fetch(`${sim.origin}/account/v1${path}`, {
    method: 'POST',
    headers: {
      'Content-Type': 'application/json',
      ...(token ? sessionHeaders(token) : {}),
    },
    body: JSON.stringify(body),
  });
  return { status: response.status, body: (await response.json()) as Record<string, unknown> };
}

const bookingOf = (slot: Pick<SimSlot, 'id' | 'date' | 'startTime' | 'endTime'>) => ({
  slotId: slot.id,
  slotDate: slot.date,
  startTime: slot.startTime,
  endTime: slot.endTime,
  priceEur: '0',
});

describe.skipIf(!simAvailable())('rental answers of tavrune-sim (demo scenario)', () => {
  let sim: RunningSim;
  beforeAll(async () => {
    sim = await startSim();
  });
  afterAll(async () => {
    await sim.stop();
  });

  it('answers every week of the panel window by the schedule rules, signed out and in', async () => {
    const now = await simNow(sim);
    const token = await sim.token('op-vessa-trane');
    for (const deviceId of ['SKR-9651', 'SKR-1851']) {
      for (let week = 0; week <= 4; week += 1) {
        const monday = serviceMonday(now + week * 7 * DAY);
        for (const t of [undefined, token]) {
          const data = await accountGet<Record<string, unknown>>(
            sim,
            `/device/${deviceId}/schedule?week=${monday}`,
            t,
          );
          expectScheduleRules(data, deviceId, monday);
        }
      }
    }
    const ratlab = await accountGet<{ slots: SimSlot[] }>(
      sim,
      `/device/SKR-9651/schedule?week=${serviceMonday(now)}`,
    );
    // The week offers free, paid and disabled slots.
    expect(ratlab.slots.some((s) => ZERO.test(s.priceEuroToken) && s.status === 'open')).toBe(true);
    expect(ratlab.slots.some((s) => !ZERO.test(s.priceEuroToken))).toBe(true);
    expect(ratlab.slots.some((s) => s.status === 'disabled')).toBe(true);
  });

  it('lists every operator agreement by the agreement rules', async () => {
    for (const subject of ['op-vessa-trane', 'op-orrin-kade', 'op-mabli-quist', 'op-guest']) {
      const token = await sim.token(subject);
      const data = await accountGet<{ serverTime: string; leases: Record<string, unknown>[] }>(
        sim,
        '/me/leasing',
        token,
      );
      expectTimestamp(data.serverTime, 'serverTime');
      expect(Array.isArray(data.leases)).toBe(true);
      for (const lease of data.leases) expectAgreementRules(lease);
    }
  });

  it('shows a taken slot with its holder', async () => {
    const tomorrow = serviceDate((await simNow(sim)) + DAY);
    const week = await accountGet<{ slots: SimSlot[] }>(
      sim,
      `/device/SKR-9651/schedule?week=${serviceMonday(Date.parse(`${tomorrow}T12:00:00+07:00`))}`,
    );
    expect(week.slots.find((s) => s.date === tomorrow && s.id === 'slot-1030')).toMatchObject({
      status: 'booked',
      isAvailable: false,
      renterName: 'Field Guest',
    });
  });

  it('answers health with its time stamps', async () => {
    const data = await accountGet<Record<string, unknown>>(sim, '/health');
    expectTimestamp(data.serverTime, 'serverTime');
    expectTimestamp(data.timestamp, 'timestamp');
  });
});

describe.skipIf(!simAvailable())('booking on tavrune-sim', () => {
  let sim: RunningSim;
  beforeEach(async () => {
    sim = await startSim({
      scenario: path.join(import.meta.dirname, 'test-drive-scenario.json'),
    });
  });
  afterEach(async () => {
    await sim.stop();
  });

  it('confirms exactly the slot asked for and lists it as a current free slot lease', async () => {
    const token = await sim.token('op-ada-voss');
    const slot = await slotSoon(sim, 'SKR-9651', 20);
    const now = await simNow(sim);
    const start = Date.parse(slot.startedAt);
    expect(start).toBeGreaterThan(now);
    expect(start - now).toBeLessThanOrEqual(60_000);
    expect(Date.parse(slot.expiresAt) - start).toBe(20 * 60_000);
    const week = await accountGet<Record<string, unknown>>(
      sim,
      `/device/SKR-9651/schedule?week=${serviceMonday(start)}`,
    );
    expectScheduleRules(week, 'SKR-9651', serviceMonday(start));
    expect(week.slots).toContainEqual(
      expect.objectContaining({ id: slot.id, date: slot.date, isAvailable: true, status: 'open' }),
    );

    const booked = await post(sim, '/device/SKR-9651/schedule/book', bookingOf(slot), token);
    expect(booked.status).toBe(200);
    expect(booked.body.success).toBe(true);
    const data = booked.body.data as { intent: Record<string, unknown>; serverTime: string };
    expectTimestamp(data.serverTime, 'serverTime');
    const intent = data.intent;
    expect(intent).toMatchObject({ deviceId: 'SKR-9651', slotId: slot.id, status: 'active' });
    expect(intent.isFree).toBe(true);
    expect(intent.amountEur).toMatch(ZERO);
    expectNonEmpty(intent.leaseId, 'leaseId');
    expect(expectTimestamp(intent.startedAt, 'startedAt')).toBe(start);
    expect(expectTimestamp(intent.expiresAt, 'expiresAt')).toBe(Date.parse(slot.expiresAt));

    const { leases } = await accountGet<{ leases: Record<string, unknown>[] }>(
      sim,
      '/me/leasing',
      token,
    );
    for (const lease of leases) expectAgreementRules(lease);
    expect(leases).toContainEqual(
      expect.objectContaining({
        leaseId: intent.leaseId,
        deviceKind: 'skerrit',
        status: 'active',
        mode: 'slot',
        isFree: true,
        slotId: slot.id,
      }),
    );

    // The slot is taken for everyone else now, and the operator holds a reservation.
    const again = await post(sim, '/device/SKR-9651/schedule/book', bookingOf(slot), token);
    const other = await post(
      sim,
      '/device/SKR-9651/schedule/book',
      bookingOf(slot),
      await sim.token('op-bren-hollis'),
    );
    for (const refused of [again, other]) {
      expect(refused.status).toBe(409);
      expect(refused.body.success).toBe(false);
    }
    const anonymous = await post(sim, '/device/SKR-9651/schedule/book', bookingOf(slot));
    expect(anonymous.status).toBe(401);
    expect(anonymous.body.success).toBe(false);
  });

  it('ends a lease through the control endpoint', async () => {
    const token = await sim.token('op-bren-hollis');
    const slot = await slotSoon(sim, 'SKR-9651', 5);
    const booked = await post(sim, '/device/SKR-9651/schedule/book', bookingOf(slot), token);
    const leaseId = (booked.body.data as { intent: { leaseId: string } }).intent.leaseId;
    await sim.advanceClock(Date.parse(slot.startedAt) - (await simNow(sim)) + 1_000);

    const { lease } = await sim.control<{ lease: SimLease & { status: string } }>(
      'POST',
      '/leases/end',
      { lease_id: leaseId },
    );
    expect(lease.status).toBe('completed');
    const { leases } = await accountGet<{ leases: Record<string, unknown>[] }>(
      sim,
      '/me/leasing',
      token,
    );
    const listed = leases.find((l) => l.leaseId === leaseId)!;
    expectAgreementRules(listed);
    expect(Date.parse(listed.expiresAt as string)).toBeLessThanOrEqual(await simNow(sim));

    const unknown = await fetch(`${sim.origin}/_sim/leases/end`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ lease_id: 'no-such-lease' }),
    });
    expect(unknown.status).toBe(404);
  });
});
