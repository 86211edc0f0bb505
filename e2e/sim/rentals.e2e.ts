// The rental endpoints of tavrune-sim hold to the rules the console checks strictly: timestamps
// with a zone, slots that start and end on their service date, decimal prices, agreements whose
// fields stay in their sets, and bookings that answer for exactly the slot asked for.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { simAvailable, startSim, type RunningSim } from '../lib/sim';

const TIMESTAMP = /^\d{4}-\d{2}-\d{2}T.*(?:Z|[+-]\d{2}:\d{2})$/;
const AMOUNT = /^(0|[1-9]\d*)(\.\d+)?$/;
const ZERO = /^0(?:\.0+)?$/;
const SERVICE_OFFSET = 7 * 3600 * 1000;
const DAY = 86_400_000;

interface Slot {
  id: string;
  date: string;
  startTime: string;
  endTime: string;
  startedAt: string;
  expiresAt: string;
  priceEuroToken: string;
  isAvailable: boolean;
  status: string;
  renterName: string | null;
}
interface Envelope<T> {
  success: boolean;
  data: T;
}

/** The service date (UTC+7) of an instant, YYYY-MM-DD. */
function serviceDate(ms: number): string {
  return new Date(ms + SERVICE_OFFSET).toISOString().slice(0, 10);
}
/** The service Monday of the week that holds an instant. */
function serviceMonday(ms: number): string {
  const weekday = new Date(ms + SERVICE_OFFSET).getUTCDay();
  return serviceDate(ms - ((weekday + 6) % 7) * DAY);
}

describe.skipIf(!simAvailable())('rental endpoints of tavrune-sim', () => {
  let sim: RunningSim;
  beforeAll(async () => {
    sim = await startSim();
  });
  afterAll(async () => {
    await sim.stop();
  });

  async function get<T>(path: string, token?: string): Promise<T> {
    const response = await fetch(`${sim.origin}/account/v1${path}`, {
      headers: token ? { Authorization: `Bearer ${token}` } : {},
    });
    expect(response.status, path).toBe(200);
    const body = (await response.json()) as Envelope<T>;
    expect(body.success).toBe(true);
    return body.data;
  }

  it('lists every slot of a seven-day window within its own service week and date', async () => {
    // A window that starts today touches one or two service weeks; ask for each of them.
    const start = Date.parse(serviceDate(Date.now()) + 'T00:00:00+07:00');
    const mondays = [...new Set([0, 6].map((d) => serviceMonday(start + d * DAY)))];
    for (const monday of mondays) {
      const data = await get<{
        deviceId: string;
        allowLeasing: boolean;
        serverTime: string;
        slots: Slot[];
      }>(`/device/SKR-9651/schedule?week=${monday}`);
      expect(data.deviceId).toBe('SKR-9651');
      expect(data.allowLeasing).toBe(true);
      expect(data.serverTime).toMatch(TIMESTAMP);
      expect(data.slots.length).toBeGreaterThan(0);
      const weekEnd = Date.parse(`${monday}T00:00:00+07:00`) + 7 * DAY;
      for (const slot of data.slots) {
        expect(slot.id).not.toBe('');
        expect(slot.priceEuroToken).toMatch(AMOUNT);
        expect(slot.startedAt).toMatch(TIMESTAMP);
        expect(Date.parse(`${slot.date}T${slot.startTime}:00+07:00`)).toBe(
          Date.parse(slot.startedAt),
        );
        expect(Date.parse(`${slot.date}T${slot.endTime}:00+07:00`)).toBe(
          Date.parse(slot.expiresAt),
        );
        expect(Date.parse(slot.startedAt)).toBeLessThan(Date.parse(slot.expiresAt));
        expect(Date.parse(slot.startedAt)).toBeGreaterThanOrEqual(
          Date.parse(`${monday}T00:00:00+07:00`),
        );
        expect(Date.parse(slot.expiresAt)).toBeLessThanOrEqual(weekEnd);
        if (slot.isAvailable) {
          expect(slot.status).toBe('open');
          expect(Date.parse(slot.startedAt)).toBeGreaterThan(Date.now() - 60_000);
        }
      }
      const free = data.slots.filter((s) => ZERO.test(s.priceEuroToken) && s.status === 'open');
      const paid = data.slots.filter((s) => !ZERO.test(s.priceEuroToken));
      const disabled = data.slots.filter((s) => s.status === 'disabled');
      expect(free.length).toBeGreaterThan(0);
      expect(paid.length).toBeGreaterThan(0);
      expect(disabled.length).toBeGreaterThan(0);
    }
  });

  it('shows a taken slot with its holder and lets a booking become a current free lease', async () => {
    const token = await sim.token('op-vessa-trane');
    const tomorrow = serviceDate(Date.now() + DAY);
    const week = await get<{ slots: Slot[] }>(
      `/device/SKR-9651/schedule?week=${serviceMonday(Date.parse(`${tomorrow}T12:00:00+07:00`))}`,
      token,
    );
    const taken = week.slots.find((s) => s.date === tomorrow && s.id === 'slot-1030');
    expect(taken).toMatchObject({
      status: 'booked',
      isAvailable: false,
      renterName: 'Field Guest',
    });
    const wanted = week.slots.find(
      (s) => s.date === tomorrow && s.isAvailable && ZERO.test(s.priceEuroToken),
    );
    expect(wanted).toBeDefined();
    if (!wanted) return;

    const response = await fetch(`${sim.origin}/account/v1/device/SKR-9651/schedule/book`, {
      method: 'POST',
      headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
      body: JSON.stringify({
        slotId: wanted.id,
        slotDate: wanted.date,
        startTime: wanted.startTime,
        endTime: wanted.endTime,
        priceEur: '0',
      }),
    });
    expect(response.status).toBe(200);
    const { data } = (await response.json()) as Envelope<{
      intent: Record<string, unknown>;
      serverTime: string;
    }>;
    expect(data.intent).toMatchObject({
      deviceId: 'SKR-9651',
      slotId: wanted.id,
      status: 'active',
      isFree: true,
      amountEur: '0',
    });
    expect(Date.parse(data.intent.startedAt as string)).toBe(Date.parse(wanted.startedAt));
    expect(Date.parse(data.intent.expiresAt as string)).toBe(Date.parse(wanted.expiresAt));

    const { leases } = await get<{ leases: Record<string, unknown>[] }>('/me/leasing', token);
    const lease = leases.find((l) => l.leaseId === data.intent.leaseId);
    expect(lease).toMatchObject({
      deviceKind: 'skerrit',
      mode: 'slot',
      deviceName: 'Ratlab',
      slotId: wanted.id,
    });
    for (const l of leases) {
      expect(['skerrit', 'apparatus', 'domus']).toContain(l.deviceKind);
      expect(['pending', 'active', 'completed', 'cancelled']).toContain(l.status);
      expect(['slot', 'subscription']).toContain(l.mode);
      expect(l.amountEur).toMatch(AMOUNT);
      expect(l.isFree).toBe(ZERO.test(l.amountEur as string));
      for (const t of [l.startedAt, l.expiresAt]) if (t !== null) expect(t).toMatch(TIMESTAMP);
      expect(l).toHaveProperty('image');
    }
  });
});
