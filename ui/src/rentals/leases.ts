// What the operator's rental agreements mean for the console: which lease is current, which one
// is the test drive to show, and which Skerrits the leases add to the operator's list.

import type { Availability, Skerrit } from '../session';
import { instantOf, type RentalAgreement, type TestDriveBooking } from './rentalRecords';

const LEASED_UNIT_CLASS = 'FIELD SKERRIT';
const LEASED_ACCESS_DETAIL = 'LEASE SLOT';

/** A current lease: an active Skerrit lease with both ends set that has not ended by `now`. */
export function isCurrentLease(lease: RentalAgreement, now: number): boolean {
  if (lease.deviceKind !== 'skerrit' || lease.status !== 'active') return false;
  if (lease.startedAt === null || lease.expiresAt === null) return false;
  const start = instantOf(lease.startedAt);
  const end = instantOf(lease.expiresAt);
  return start < end && end > now;
}

/** Current leases ordered by start; leases that start together keep the answer's order. */
function currentByStart(leases: readonly RentalAgreement[], now: number): RentalAgreement[] {
  return leases
    .filter((l) => isCurrentLease(l, now))
    .map((lease, index) => ({ lease, index, start: instantOf(lease.startedAt ?? '') }))
    .sort((a, b) => a.start - b.start || a.index - b.index)
    .map((entry) => entry.lease);
}

/** The earliest current free slot lease as a test-drive booking, or null. */
export function currentBookingFromLeases(
  leases: readonly RentalAgreement[],
  now: number,
): TestDriveBooking | null {
  const lease = currentByStart(leases, now).find(
    (l) => l.isFree && l.mode === 'slot' && l.slotId !== null,
  );
  if (!lease?.slotId || lease.startedAt === null || lease.expiresAt === null) return null;
  return {
    leaseId: lease.leaseId,
    slotId: lease.slotId,
    start: lease.startedAt,
    end: lease.expiresAt,
    skerritId: lease.deviceId,
    skerritName: lease.deviceName,
    image: lease.image,
  };
}

interface LeasedRecordSource {
  id: string;
  name: string;
  leaseId: string;
  image: Skerrit['image'];
  start: string;
  end: string;
}

function leasedRecord(source: LeasedRecordSource, availability: Availability): Skerrit {
  return {
    id: source.id,
    name: source.name.toUpperCase(),
    unitClass: LEASED_UNIT_CLASS,
    availability,
    accessBasis: 'renter',
    accessDetail: LEASED_ACCESS_DETAIL,
    leaseId: source.leaseId,
    image: source.image,
    accessStartsAt: source.start,
    expiresAt: source.end,
  };
}

/** The Skerrit record a booking stands for, until the account's list holds it. */
export function skerritFromBooking(booking: TestDriveBooking): Skerrit {
  return leasedRecord(
    {
      id: booking.skerritId,
      name: booking.skerritName,
      leaseId: booking.leaseId,
      image: booking.image,
      start: booking.start,
      end: booking.end,
    },
    'offline',
  );
}

/**
 * The account's Skerrits joined with the Skerrits of current leases. Renter records without a
 * current lease drop out; a lease never replaces a record the operator holds another way, nor a
 * renter record that already names its lease; a Skerrit with several leases takes the earliest.
 */
export function mergeLeasedSkerrits(
  skerrits: readonly Skerrit[],
  leases: readonly RentalAgreement[],
  now: number,
): Skerrit[] {
  const current = currentByStart(leases, now);
  const leasedIds = new Set(current.map((l) => l.deviceId));
  const byId = new Map<string, Skerrit>();
  for (const record of skerrits) {
    if (record.accessBasis === 'renter' && !leasedIds.has(record.id)) continue;
    byId.set(record.id, record);
  }
  for (const lease of current) {
    const existing = byId.get(lease.deviceId);
    if (existing && (existing.accessBasis !== 'renter' || existing.leaseId !== undefined)) continue;
    byId.set(
      lease.deviceId,
      leasedRecord(
        {
          id: lease.deviceId,
          name: lease.deviceName,
          leaseId: lease.leaseId,
          image: lease.image,
          start: lease.startedAt ?? '',
          end: lease.expiresAt ?? '',
        },
        existing?.availability ?? 'offline',
      ),
    );
  }
  return [...byId.values()];
}
