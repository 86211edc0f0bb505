// The texts of the test-drive screens: days, dates and times in service time or in the
// computer's own zone, slot and week labels, clock tags and countdowns.

import { calendar, localZoneLabel, serviceMonthName, type CalendarZone } from '../settings/clock';
import type { ScheduleDay, ScheduleSlot } from './rentalRecords';

/** Which clock the slot times are shown in: service time or the computer's zone. */
export type ClockChoice = 'tavrune' | 'local';

const WEEKDAYS = ['SUN', 'MON', 'TUE', 'WED', 'THU', 'FRI', 'SAT'] as const;

const pad2 = (n: number) => String(n).padStart(2, '0');

function zoneOf(choice: ClockChoice): CalendarZone {
  return choice === 'tavrune' ? 'tavrune' : 'local';
}

export function formatWeekday(ms: number, choice: ClockChoice = 'tavrune'): string {
  return WEEKDAYS[calendar(ms, zoneOf(choice)).weekday] ?? '';
}

/** "07 MAI": the two-digit day and the first three letters of the Latin month. */
export function formatDate(ms: number, choice: ClockChoice = 'tavrune'): string {
  const { date, month } = calendar(ms, zoneOf(choice));
  return `${pad2(date)} ${serviceMonthName(month).slice(0, 3)}`;
}

export function formatTime(ms: number, choice: ClockChoice = 'tavrune'): string {
  const { hours, minutes } = calendar(ms, zoneOf(choice));
  return `${pad2(hours)}:${pad2(minutes)}`;
}

/** "TUE 07 MAI · 09:00–09:30" in the chosen clock (the day and date are the start's). */
export function formatSlotText(start: number, end: number, choice: ClockChoice): string {
  return `${formatWeekday(start, choice)} ${formatDate(start, choice)} · ${formatTime(start, choice)}\u2013${formatTime(end, choice)}`;
}

/** "07 MAI — 13 MAI": the window's first and seventh day in service time. */
export function formatWeekLabel(days: readonly number[]): string {
  const first = days[0];
  const last = days[days.length - 1];
  if (first === undefined || last === undefined) return '';
  return `${formatDate(first)} \u2014 ${formatDate(last)}`;
}

/** "TAVRUNE TIME", or "YOUR TIME · UTC−3:30" with the local zone's offset at `ms`. */
export function formatClockTag(
  choice: ClockChoice,
  ms: number,
  zoneLabel: (ms: number) => string = localZoneLabel,
): string {
  return choice === 'tavrune' ? 'TAVRUNE TIME' : `YOUR TIME · ${zoneLabel(ms)}`;
}

/** "02:03:04", and with a day or more "01D 02:03:04"; never below zero. */
export function formatCountdown(ms: number): string {
  const s = Math.max(0, Math.floor(ms / 1000));
  const days = Math.floor(s / 86_400);
  const clock = `${pad2(Math.floor((s % 86_400) / 3_600))}:${pad2(Math.floor((s % 3_600) / 60))}:${pad2(s % 60)}`;
  return days > 0 ? `${pad2(days)}D ${clock}` : clock;
}

/** "30-MIN SLOTS" from the first slot of the first day that has one; "SLOTS" without any. */
export function formatSlotLength(days: readonly ScheduleDay[]): string {
  const slot = days.find((d) => d.slots.length > 0)?.slots[0];
  if (!slot) return 'SLOTS';
  const minutes = Math.round((Date.parse(slot.end) - Date.parse(slot.start)) / 60_000);
  return `${minutes}-MIN SLOTS`;
}

/** A day's slots whose start is still ahead of `now`. */
export function upcomingSlots(day: ScheduleDay | undefined, now: number): ScheduleSlot[] {
  return day ? day.slots.filter((s) => Date.parse(s.start) > now) : [];
}
