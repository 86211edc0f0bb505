// The rental client: the four requests to the rental endpoints of the account API. Every answer
// is read strictly, and every good answer offers its server time to the service clock.

import { TavruneApiError, type ObjectStorage } from '../session';
import type { FetchLike } from '../session/serviceFetch';
import {
  RENTAL_MESSAGES,
  instantOf,
  isZeroAmount,
  parseRentalAgreement,
  readText,
  readTimestamp,
  rentalError,
  type RentalAgreement,
  type ScheduleDay,
  type ScheduleSlot,
  type TestDriveBooking,
  type TestDriveUnit,
} from './rentalRecords';
import { isRecord } from '../shared/json';
import { buildWeek, readWeekAnswer, windowWeeks } from './schedule';

export interface RentalClientDeps {
  /** Base URL of the account API; "/v1" and the path are appended. */
  baseUrl: string;
  storage: ObjectStorage;
  fetch: FetchLike;
  /** Monotonic milliseconds (the service clock's source). */
  monotonic: () => number;
  /** Offers a server time stamp and the monotonic times around its request to the clock. */
  observeHttp: (serverTime: unknown, t0: number, t1: number) => void;
  /** Service now. */
  serviceNow: () => number;
}

export interface Leases {
  serverTime: string;
  leases: RentalAgreement[];
}

export interface RentalClient {
  rentalRequest: (
    path: string,
    token: string | null,
    signal: AbortSignal | null,
    body?: Record<string, unknown>,
  ) => Promise<Record<string, unknown>>;
  fetchLeases: (token: string, signal: AbortSignal | null) => Promise<Leases>;
  fetchWeekSchedule: (
    deviceId: string,
    windowStart: number,
    token: string | null,
    signal: AbortSignal | null,
  ) => Promise<ScheduleDay[]>;
  bookSlot: (
    unit: TestDriveUnit,
    slot: ScheduleSlot,
    token: string,
    signal: AbortSignal | null,
  ) => Promise<TestDriveBooking>;
  healthPing: (signal: AbortSignal | null) => Promise<void>;
}

function statusMessage(status: number): string {
  if (status === 409) return RENTAL_MESSAGES.unavailable;
  if (status === 401) return RENTAL_MESSAGES.signInAgain;
  return RENTAL_MESSAGES.serviceUnavailable;
}

function throwIfAborted(signal: AbortSignal | null): void {
  if (signal?.aborted) {
    throw signal.reason ?? new DOMException('The operation was aborted.', 'AbortError');
  }
}

export function createRentalClient(
  deps: RentalClientDeps | (() => RentalClientDeps),
): RentalClient {
  const resolve = typeof deps === 'function' ? deps : () => deps;

  async function rentalRequest(
    path: string,
    token: string | null,
    signal: AbortSignal | null,
    body?: Record<string, unknown>,
  ): Promise<Record<string, unknown>> {
    const d = resolve();
    const headers: Record<string, string> = {};
    if (token !== null) {
      headers.Authorization = `Bearer ${token}`;
      headers.rid = 'session';
      headers['st-auth-mode'] = 'header';
    }
    const init: RequestInit = {
      method: body === undefined ? 'GET' : 'POST',
      headers,
      credentials: 'omit',
      cache: 'no-store',
      signal,
    };
    if (body !== undefined) {
      headers['Content-Type'] = 'application/json';
      init.body = JSON.stringify(body);
    }
    const url = `${d.baseUrl.replace(/\/+$/, '')}/v1${path}`;
    const t0 = d.monotonic();
    const response = await d.fetch(url, init);
    throwIfAborted(signal);
    // The body is read as JSON whatever the status; a body that is not JSON fails here.
    const parsed = (await response.json()) as unknown;
    throwIfAborted(signal);
    if (!isRecord(parsed)) throw rentalError(RENTAL_MESSAGES.invalidResponse);
    const ok = response.status >= 200 && response.status <= 299;
    if (!ok || parsed.success !== true) {
      throw new TavruneApiError(statusMessage(response.status), response.status);
    }
    const data = parsed.data;
    if (!isRecord(data)) throw rentalError(RENTAL_MESSAGES.invalidResponse);
    const t1 = d.monotonic();
    d.observeHttp('serverTime' in data ? data.serverTime : data.timestamp, t0, t1);
    return data;
  }

  async function fetchLeases(token: string, signal: AbortSignal | null): Promise<Leases> {
    const data = await rentalRequest('/me/leasing', token, signal);
    const serverTime = readTimestamp(data.serverTime);
    if (!Array.isArray(data.leases)) throw rentalError(RENTAL_MESSAGES.invalidAgreements);
    const storage = resolve().storage;
    const leases = (data.leases as unknown[]).map((l) => parseRentalAgreement(l, storage));
    return { serverTime, leases };
  }

  async function fetchWeekSchedule(
    deviceId: string,
    windowStart: number,
    token: string | null,
    signal: AbortSignal | null,
  ): Promise<ScheduleDay[]> {
    const path = (monday: string) =>
      `/device/${encodeURIComponent(deviceId)}/schedule?week=${monday}`;
    const answers = await Promise.all(
      windowWeeks(windowStart).map(async (monday) =>
        readWeekAnswer(await rentalRequest(path(monday), token, signal), deviceId),
      ),
    );
    throwIfAborted(signal);
    return buildWeek(windowStart, answers, resolve().serviceNow());
  }

  async function bookSlot(
    unit: TestDriveUnit,
    slot: ScheduleSlot,
    token: string,
    signal: AbortSignal | null,
  ): Promise<TestDriveBooking> {
    const data = await rentalRequest(
      `/device/${encodeURIComponent(unit.id)}/schedule/book`,
      token,
      signal,
      {
        slotId: slot.slotId,
        slotDate: slot.slotDate,
        startTime: slot.startTime,
        endTime: slot.endTime,
        priceEur: '0',
      },
    );
    const intent = data.intent;
    if (!isRecord(intent)) throw rentalError(RENTAL_MESSAGES.invalidResponse);
    const start = readTimestamp(intent.startedAt);
    const end = readTimestamp(intent.expiresAt);
    const confirmed =
      intent.deviceId === unit.id &&
      intent.slotId === slot.slotId &&
      intent.status === 'active' &&
      intent.isFree === true &&
      isZeroAmount(intent.amountEur) &&
      instantOf(start) === instantOf(slot.start) &&
      instantOf(end) === instantOf(slot.end) &&
      instantOf(start) < instantOf(end);
    if (!confirmed) throw rentalError(RENTAL_MESSAGES.notConfirmed);
    const leaseId = readText(intent.leaseId);
    return {
      leaseId,
      slotId: slot.slotId,
      start,
      end,
      skerritId: unit.id,
      skerritName: unit.name,
      image: unit.image,
    };
  }

  async function healthPing(signal: AbortSignal | null): Promise<void> {
    await rentalRequest('/health', null, signal);
  }

  return { rentalRequest, fetchLeases, fetchWeekSchedule, bookSlot, healthPing };
}
