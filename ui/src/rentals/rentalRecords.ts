// The rental records of the account API and the strict rules every answer is read by: one bad
// member fails the whole answer with a TavruneApiError (502) carrying a message for the operator.

import {
  TavruneApiError,
  parseEntityImage,
  type EntityImage,
  type ObjectStorage,
} from '../session';
import { INVALID_ENTITY_IMAGE } from '../session/records';
import { isRecord } from '../shared/json';

export const SERVICE_ZONE_OFFSET_MS = 25_200_000;
export const DAY_MS = 86_400_000;
export const SCHEDULE_DAYS = 7;
export const LEASE_POLL_MS = 15_000;
export const HEALTH_PING_MS = 30_000;

export const RENTAL_MESSAGES = {
  invalidResponse: 'Invalid rental response.',
  unavailable: 'The slot is unavailable or you already have a reservation.',
  signInAgain: 'Sign in again to book a test drive.',
  serviceUnavailable: 'Rental service unavailable. Try again.',
  invalidInterval: 'Invalid rental interval.',
  invalidAgreement: 'Invalid rental agreement.',
  invalidAgreements: 'Invalid rental agreements.',
  invalidSchedule: 'Invalid device schedule.',
  invalidPrice: 'Invalid slot price.',
  invalidSlotInterval: 'Invalid slot interval.',
  notConfirmed: 'The reservation was not confirmed.',
} as const;

/** A Skerrit offered for free test drives. */
export interface TestDriveUnit {
  /** The device identifier used in request paths. */
  id: string;
  name: string;
  image: EntityImage | null;
  /** An unavailable unit cannot be chosen. */
  available: boolean;
}

export type DeviceKind = 'skerrit' | 'apparatus' | 'domus';
export type AgreementStatus = 'pending' | 'active' | 'completed' | 'cancelled';
export type AgreementMode = 'slot' | 'subscription';

/** One rental agreement of the operator. Timestamps are kept as received. */
export interface RentalAgreement {
  deviceKind: DeviceKind;
  status: AgreementStatus;
  mode: AgreementMode;
  amountEur: string;
  isFree: boolean;
  startedAt: string | null;
  expiresAt: string | null;
  leaseId: string;
  deviceId: string;
  deviceName: string;
  image: EntityImage | null;
  slotId: string | null;
}

/** A bookable slot as the panel keeps it. */
export interface ScheduleSlot {
  /** Slot date, ":", the server's slot id: unique within a day. */
  id: string;
  slotId: string;
  /** Service date, YYYY-MM-DD. */
  slotDate: string;
  /** Service wall-clock times, HH:MM. */
  startTime: string;
  endTime: string;
  /** The server's `startedAt` and `expiresAt` as received. */
  start: string;
  end: string;
  available: boolean;
  renterName: string | null;
}

export interface ScheduleDay {
  /** ISO-8601 UTC text (milliseconds, "Z") of the instant the service day begins. */
  date: string;
  slots: ScheduleSlot[];
}

/** A booked test drive: a free slot lease of the operator. */
export interface TestDriveBooking {
  leaseId: string;
  slotId: string;
  start: string;
  end: string;
  skerritId: string;
  skerritName: string;
  image: EntityImage | null;
}

export function rentalError(message: string, status = 502): TavruneApiError {
  return new TavruneApiError(message, status);
}

const TIMESTAMP = /^\d{4}-\d{2}-\d{2}T.*(?:Z|[+-]\d{2}:\d{2})$/;
const DECIMAL_AMOUNT = /^(0|[1-9]\d*)(\.\d+)?$/;
const ZERO_AMOUNT = /^0(?:\.0+)?$/;

export function isDecimalAmount(value: unknown): value is string {
  return typeof value === 'string' && DECIMAL_AMOUNT.test(value);
}

export function isZeroAmount(value: unknown): boolean {
  return typeof value === 'string' && ZERO_AMOUNT.test(value);
}

/**
 * A timestamp of a rental answer: a non-blank string ("Invalid rental response."), an ISO-8601
 * date-time with an explicit zone that parses ("Invalid rental interval."). Returned as received.
 */
export function readTimestamp(value: unknown): string {
  if (typeof value !== 'string' || value.trim() === '') {
    throw rentalError(RENTAL_MESSAGES.invalidResponse);
  }
  if (!TIMESTAMP.test(value) || !Number.isFinite(Date.parse(value))) {
    throw rentalError(RENTAL_MESSAGES.invalidInterval);
  }
  return value;
}

/** A required string member that must not be empty. */
export function readText(value: unknown): string {
  if (typeof value !== 'string' || value === '') throw rentalError(RENTAL_MESSAGES.invalidResponse);
  return value;
}

/** The instant of a timestamp that already passed `readTimestamp`. */
export function instantOf(timestamp: string): number {
  return Date.parse(timestamp);
}

function oneOf<T extends string>(value: unknown, allowed: readonly T[]): T {
  if (typeof value === 'string' && (allowed as readonly string[]).includes(value)) {
    return value as T;
  }
  throw rentalError(RENTAL_MESSAGES.invalidAgreement);
}

const DEVICE_KINDS: readonly DeviceKind[] = ['skerrit', 'apparatus', 'domus'];
const STATUSES: readonly AgreementStatus[] = ['pending', 'active', 'completed', 'cancelled'];
const MODES: readonly AgreementMode[] = ['slot', 'subscription'];

function optionalTimestamp(value: unknown): string | null {
  return value === null ? null : readTimestamp(value);
}

/** Reads one element of `leases`, member by member in a fixed order. */
export function parseRentalAgreement(value: unknown, storage: ObjectStorage): RentalAgreement {
  if (!isRecord(value)) throw rentalError(RENTAL_MESSAGES.invalidAgreement);
  const deviceKind = oneOf(value.deviceKind, DEVICE_KINDS);
  const status = oneOf(value.status, STATUSES);
  const mode = oneOf(value.mode, MODES);
  if (!isDecimalAmount(value.amountEur)) throw rentalError(RENTAL_MESSAGES.invalidAgreement);
  const amountEur = value.amountEur;
  if (typeof value.isFree !== 'boolean' || value.isFree !== isZeroAmount(amountEur)) {
    throw rentalError(RENTAL_MESSAGES.invalidAgreement);
  }
  const startedAt = optionalTimestamp(value.startedAt);
  const expiresAt = optionalTimestamp(value.expiresAt);
  if (startedAt !== null && expiresAt !== null && !(instantOf(startedAt) < instantOf(expiresAt))) {
    throw rentalError(RENTAL_MESSAGES.invalidInterval);
  }
  const leaseId = readText(value.leaseId);
  const deviceId = readText(value.deviceId);
  const deviceName = readText(value.deviceName);
  if (!('image' in value)) throw new Error(INVALID_ENTITY_IMAGE);
  const image = parseEntityImage(value.image, storage);
  const slotId = value.slotId === null ? null : readText(value.slotId);
  return {
    deviceKind,
    status,
    mode,
    amountEur,
    isFree: value.isFree,
    startedAt,
    expiresAt,
    leaseId,
    deviceId,
    deviceName,
    image,
    slotId,
  };
}
