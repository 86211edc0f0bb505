// Shared steps of the rental tests: service dates and weeks, the sim's answers read as plain
// data, and the simulator's own view of its leases and clock.
import { expect } from 'vitest';
import { sessionHeaders, type RunningSim } from '../lib/sim';

export const SERVICE_OFFSET = 7 * 3_600_000;
export const DAY = 86_400_000;

export interface SimSlot {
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

export interface SimLease {
  leaseId: string;
  deviceId: string;
  slotId: string | null;
  startedAt: string;
  expiresAt: string;
}

/** The service date (UTC+7) of an instant, YYYY-MM-DD. */
export function serviceDate(ms: number): string {
  return new Date(ms + SERVICE_OFFSET).toISOString().slice(0, 10);
}

/** The service Monday of the week that holds an instant. */
export function serviceMonday(ms: number): string {
  const weekday = new Date(ms + SERVICE_OFFSET).getUTCDay();
  return serviceDate(ms - ((weekday + 6) % 7) * DAY);
}

/** GET on the account API; the answer must be a success envelope. */
export async function accountGet<T>(sim: RunningSim, path: string, token?: string): Promise<T> {
  const response = await fetch(`${sim.origin}/account/v1${path}`, {
    headers: token ? sessionHeaders(token) : {},
  });
  expect(response.status, path).toBe(200);
  const body = (await response.json()) as { success: boolean; data: T };
  expect(body.success).toBe(true);
  return body.data;
}

/** Service now as the simulator keeps it (its clock may be shifted). */
export async function simNow(sim: RunningSim): Promise<number> {
  return Date.parse((await sim.control<{ serverTime: string }>('GET', '/state')).serverTime);
}

/**
 * A slot of `minutes` for `deviceId` that starts within a minute (the simulator's control call).
 * A slot never runs past service midnight, so when too little of the service day is left the
 * simulator's clock is first moved a minute into the next day.
 */
export async function slotSoon(
  sim: RunningSim,
  deviceId: string,
  minutes: number,
): Promise<SimSlot> {
  const now = await simNow(sim);
  const left = DAY - ((now + SERVICE_OFFSET) % DAY);
  if (left < (minutes + 2) * 60_000) await sim.advanceClock(left + 60_000);
  const { slot } = await sim.control<{ slot: SimSlot }>('POST', '/slots', {
    skerrit_id: deviceId,
    minutes,
  });
  return slot;
}

/** The slot the panel offers first: the earliest available slot that has not begun. */
export async function firstOpenSlot(sim: RunningSim, deviceId: string): Promise<SimSlot> {
  const now = await simNow(sim);
  const weeks = [serviceMonday(now), serviceMonday(now + 7 * DAY)];
  const slots: SimSlot[] = [];
  for (const week of weeks) {
    const data = await accountGet<{ slots: SimSlot[] }>(
      sim,
      `/device/${deviceId}/schedule?week=${week}`,
    );
    slots.push(...data.slots);
  }
  const open = slots
    .filter((s) => s.isAvailable && Date.parse(s.startedAt) > now)
    .sort((a, b) => Date.parse(a.startedAt) - Date.parse(b.startedAt));
  const first = open.at(0);
  if (!first) throw new Error(`${deviceId} has no open slot`);
  return first;
}

/** The one slot lease of a Skerrit in the simulator's state. */
export async function leaseOf(sim: RunningSim, deviceId: string): Promise<SimLease> {
  const { leases } = await sim.control<{ leases: SimLease[] }>('GET', '/state');
  const found = leases.filter((l) => l.deviceId === deviceId && l.slotId !== null);
  expect(found).toHaveLength(1);
  return found.at(0)!;
}
