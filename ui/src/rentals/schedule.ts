// The week of bookable slots: which service weeks a seven-day window touches, and how the week
// answers of the service become seven days of free slots. Every slot is checked strictly; a slot
// that breaks a rule fails the whole load, so no partial week is ever shown.

import { calendar, serviceDayStart } from '../settings/clock';
import {
  DAY_MS,
  RENTAL_MESSAGES,
  SCHEDULE_DAYS,
  instantOf,
  isDecimalAmount,
  isZeroAmount,
  readText,
  readTimestamp,
  rentalError,
  type ScheduleDay,
  type ScheduleSlot,
} from './rentalRecords';
import { isRecord } from '../shared/json';

export const MAX_WEEK_OFFSET = 3;

const pad2 = (n: number) => String(n).padStart(2, '0');

/** The service date (YYYY-MM-DD, UTC+7) of an instant. */
export function serviceDate(ms: number): string {
  const { year, month, date } = calendar(ms, 'tavrune');
  return `${String(year).padStart(4, '0')}-${pad2(month + 1)}-${pad2(date)}`;
}

/** The beginning of today's service day plus seven days per week offset. */
export function windowStartFor(serviceNow: number, weekOffset: number): number {
  return serviceDayStart(serviceNow) + weekOffset * SCHEDULE_DAYS * DAY_MS;
}

/** The instants at which the seven days of the window begin. */
export function windowDayStarts(windowStart: number): number[] {
  return Array.from({ length: SCHEDULE_DAYS }, (_, n) => windowStart + n * DAY_MS);
}

/** The service date of the Monday that begins the service week holding `dayStart`. */
export function serviceMondayOf(dayStart: number): string {
  const midnight = serviceDayStart(dayStart);
  const { weekday } = calendar(midnight, 'tavrune');
  return serviceDate(midnight - ((weekday + 6) % 7) * DAY_MS);
}

/** The distinct service Mondays of the window, in day order: one or two. */
export function windowWeeks(windowStart: number): string[] {
  return [...new Set(windowDayStarts(windowStart).map(serviceMondayOf))];
}

/** A week answer of the service, checked at its top level. */
export interface WeekAnswer {
  allowLeasing: boolean;
  slots: unknown[];
}

export function readWeekAnswer(data: Record<string, unknown>, deviceId: string): WeekAnswer {
  if (
    data.deviceId !== deviceId ||
    !Array.isArray(data.slots) ||
    typeof data.allowLeasing !== 'boolean'
  ) {
    throw rentalError(RENTAL_MESSAGES.invalidSchedule);
  }
  readTimestamp(data.serverTime);
  return { allowLeasing: data.allowLeasing, slots: data.slots as unknown[] };
}

const SLOT_DATE = /^\d{4}-\d{2}-\d{2}$/;
const SLOT_TIME = /^([01]\d|2[0-3]):[0-5]\d$/;

function serviceWallClock(date: string, time: string): number {
  return Date.parse(`${date}T${time}:00+07:00`);
}

/**
 * One slot of an answer: null when it is skipped (disabled, not free), else its checked fields.
 * Throws for a slot that breaks a rule.
 */
function readSlot(value: unknown) {
  if (!isRecord(value)) throw rentalError(RENTAL_MESSAGES.invalidResponse);
  if (value.status === 'disabled') return null;
  if (!isDecimalAmount(value.priceEuroToken)) throw rentalError(RENTAL_MESSAGES.invalidPrice);
  if (!isZeroAmount(value.priceEuroToken)) return null;
  const start = readTimestamp(value.startedAt);
  const end = readTimestamp(value.expiresAt);
  const date = readText(value.date);
  const startTime = readText(value.startTime);
  const endTime = readText(value.endTime);
  const consistent =
    SLOT_DATE.test(date) &&
    SLOT_TIME.test(startTime) &&
    SLOT_TIME.test(endTime) &&
    instantOf(start) < instantOf(end) &&
    serviceWallClock(date, startTime) === instantOf(start) &&
    serviceWallClock(date, endTime) === instantOf(end) &&
    typeof value.isAvailable === 'boolean';
  if (!consistent) throw rentalError(RENTAL_MESSAGES.invalidSlotInterval);
  return {
    raw: value,
    start,
    end,
    date,
    startTime,
    endTime,
    isAvailable: value.isAvailable === true,
  };
}

/**
 * The seven days of the window from the week answers (in any order of weeks). A slot's
 * `available` uses `serviceNow`: one that has already started cannot be booked.
 */
export function buildWeek(
  windowStart: number,
  answers: readonly WeekAnswer[],
  serviceNow: number,
): ScheduleDay[] {
  const starts = windowDayStarts(windowStart);
  const byDate = new Map<string, ScheduleSlot[]>(starts.map((s) => [serviceDate(s), []]));
  for (const answer of answers) {
    for (const value of answer.slots) {
      const slot = readSlot(value);
      if (!slot) continue;
      const day = byDate.get(slot.date);
      if (!day) continue;
      const slotId = readText(slot.raw.id);
      const id = `${slot.date}:${slotId}`;
      if (day.some((s) => s.id === id)) continue;
      day.push({
        id,
        slotId,
        slotDate: slot.date,
        startTime: slot.startTime,
        endTime: slot.endTime,
        start: slot.start,
        end: slot.end,
        available: answer.allowLeasing && slot.isAvailable && instantOf(slot.start) > serviceNow,
        renterName: typeof slot.raw.renterName === 'string' ? slot.raw.renterName : null,
      });
    }
  }
  return starts.map((s) => {
    const slots = byDate.get(serviceDate(s)) ?? [];
    slots.sort((a, b) => instantOf(a.start) - instantOf(b.start));
    return { date: new Date(s).toISOString(), slots };
  });
}
