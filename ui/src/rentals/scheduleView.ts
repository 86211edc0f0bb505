// The schedule view's rules as plain functions: what a day button says, which day opens first,
// and when the operator may book.

import { upcomingSlots } from './formats';
import type { ScheduleDay, ScheduleSlot } from './rentalRecords';

export type LoadState = 'loading' | 'ready' | 'error';
export type BookingState = 'idle' | 'booking' | 'failed';

export const BOOKING_FAILED = 'Booking failed. Try again.';

/** The day button's status: "—", "3 OPEN" or "FULL". */
export function dayStatus(day: ScheduleDay | undefined, loadState: LoadState, now: number): string {
  const upcoming = loadState === 'ready' ? upcomingSlots(day, now) : [];
  if (upcoming.length === 0) return '\u2014';
  const open = upcoming.filter((s) => s.available).length;
  return open > 0 ? `${open} OPEN` : 'FULL';
}

/** The first day with an available upcoming slot; the first day when none has one. */
export function firstOpenDay(days: readonly ScheduleDay[], now: number): number {
  const index = days.findIndex((d) => upcomingSlots(d, now).some((s) => s.available));
  return index < 0 ? 0 : index;
}

/** A slot may be booked while it is selected, available, still ahead and nothing else runs. */
export function canBook(
  slot: ScheduleSlot | null,
  now: number,
  bookingState: BookingState,
): slot is ScheduleSlot {
  return (
    slot !== null && slot.available && Date.parse(slot.start) > now && bookingState !== 'booking'
  );
}

/** What an unavailable slot shows: its holder's name, or "BOOKED". */
export function takenLabel(slot: ScheduleSlot): string {
  const name = slot.renterName?.trim() ?? '';
  return name === '' ? 'BOOKED' : name;
}
