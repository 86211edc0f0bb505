// Where a booking stands at an instant: before its slot, live (start ≤ now < end), or over.

import type { TestDriveBooking } from './rentalRecords';

export type BookingPhase = 'upcoming' | 'live' | 'ended';

export function bookingPhase(
  booking: Pick<TestDriveBooking, 'start' | 'end'>,
  now: number,
): BookingPhase {
  const start = Date.parse(booking.start);
  const end = Date.parse(booking.end);
  if (!(now < end)) return 'ended';
  return now < start ? 'upcoming' : 'live';
}
