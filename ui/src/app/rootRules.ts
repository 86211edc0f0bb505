// The application root's rules as plain functions: which Skerrit is active, what the cockpit
// opens on, how the selection follows the Skerrit list, and what Escape does.

import type { Skerrit } from '../session';
import { readText, removeKey, writeText, type KeyValueStore } from '../shared/storage';

export type ScreenName = 'menu' | 'cockpit' | 'workshop' | 'map' | 'settings';
export type ReturnTarget = 'menu' | 'map';

/** The record the cockpit was opened with, and the session token of that moment. */
export interface EnteredSkerrit {
  record: Skerrit;
  token: string | null;
}

/** A test-drive booking handed over by the test-drive panel, with the token of that moment. */
export interface PendingBooking<B extends BookingSlot = BookingSlot> {
  booking: B;
  token: string | null;
}

/** What the root needs of a test-drive booking. */
export interface BookingSlot {
  skerritId: string;
  /** End of the slot (ISO-8601). */
  end: string;
}

function instant(text: string | undefined): number {
  return text === undefined ? Number.NaN : Date.parse(text);
}

/** A renter record whose access has ended by service now. */
export function isExpiredRental(record: Skerrit, serviceNow: number): boolean {
  if (record.accessBasis !== 'renter' || record.expiresAt === undefined) return false;
  const end = instant(record.expiresAt);
  return Number.isFinite(end) && end <= serviceNow;
}

export function bookingStillRuns(booking: BookingSlot, serviceNow: number): boolean {
  const end = instant(booking.end);
  return Number.isFinite(end) && end > serviceNow;
}

export interface ActiveInputs {
  merged: readonly Skerrit[];
  selectedId: string | null;
  screen: ScreenName;
  entered: EnteredSkerrit | null;
  token: string | null;
}

/**
 * The merged list's record with the selected id; failing that, while the cockpit is shown, the
 * entered record when it was entered with the current token under the selected id.
 */
export function activeSkerrit({
  merged,
  selectedId,
  screen,
  entered,
  token,
}: ActiveInputs): Skerrit | null {
  if (selectedId === null) return null;
  const listed = merged.find((r) => r.id === selectedId);
  if (listed) return listed;
  if (
    screen === 'cockpit' &&
    entered !== null &&
    entered.token === token &&
    entered.record.id === selectedId
  ) {
    return entered.record;
  }
  return null;
}

export interface CockpitChoiceInputs<B extends BookingSlot> {
  pending: PendingBooking<B> | null;
  token: string | null;
  serviceNow: number;
  merged: readonly Skerrit[];
  active: Skerrit | null;
  recordFromBooking: (booking: B) => Skerrit;
}

/**
 * What SKERRIT CONTROL opens: a pending booking of this session that has not ended (its Skerrit
 * from the list, else the record made from it); else the active Skerrit unless its rental
 * expired; else the first listed Skerrit that is not an expired rental; else nothing. The
 * pending booking is used up by every attempt.
 */
export function cockpitCandidate<B extends BookingSlot>({
  pending,
  token,
  serviceNow,
  merged,
  active,
  recordFromBooking,
}: CockpitChoiceInputs<B>): Skerrit | null {
  if (
    pending !== null &&
    pending.token === token &&
    bookingStillRuns(pending.booking, serviceNow)
  ) {
    const { booking } = pending;
    return merged.find((r) => r.id === booking.skerritId) ?? recordFromBooking(booking);
  }
  if (active !== null && !isExpiredRental(active, serviceNow)) return active;
  return merged.find((r) => !isExpiredRental(r, serviceNow)) ?? null;
}

export interface SelectionInputs {
  merged: readonly Skerrit[];
  listLoaded: boolean;
  selectedId: string | null;
  screen: ScreenName;
  entered: EnteredSkerrit | null;
  token: string | null;
}

export interface SelectionOutcome {
  selectedId: string | null;
  /** True when an open cockpit must give way to the main menu. */
  leaveCockpit: boolean;
}

/** Keeps the selected id pointing at a listed Skerrit once the list is loaded. */
export function reconcileSelection(inputs: SelectionInputs): SelectionOutcome {
  const { merged, listLoaded, selectedId, screen, entered, token } = inputs;
  const unchanged = { selectedId, leaveCockpit: false };
  if (!listLoaded) return unchanged;
  const inCockpit = screen === 'cockpit';
  if (inCockpit && entered !== null && entered.token === token) {
    const active = activeSkerrit({ merged, selectedId, screen, entered, token });
    if (active !== null) return unchanged;
  }
  const first = merged[0];
  if (first === undefined) {
    return { selectedId: null, leaveCockpit: inCockpit };
  }
  if (selectedId !== null && merged.some((r) => r.id === selectedId)) return unchanged;
  return { selectedId: first.id, leaveCockpit: inCockpit };
}

export type EscapeAction = 'exit' | 'ignore' | 'back';

/** Escape on the window: exit from the menu, leave to screens that handle it, else go back. */
export function escapeAction(screen: ScreenName, hasActive: boolean): EscapeAction {
  switch (screen) {
    case 'menu':
      return 'exit';
    case 'map':
      return 'ignore';
    case 'cockpit':
    case 'workshop':
      return hasActive ? 'ignore' : 'back';
    case 'settings':
      return 'back';
  }
}

/** The subject as the account card shows it: long ones as first 8, "…", last 8. */
export function shortenSubject(subject: string): string {
  if (subject.length <= 20) return subject;
  return `${subject.slice(0, 8)}…${subject.slice(-8)}`;
}

export const ACTIVE_SKERRIT_KEY = 'tavrune.activeSkerritId';

export function readStoredSelection(storage: Pick<KeyValueStore, 'getItem'> | null): string | null {
  const value = readText(storage, ACTIVE_SKERRIT_KEY);
  return value === '' ? null : value;
}

/** A failed write is ignored: the selection still holds for this run. */
export function storeSelection(
  storage: Pick<KeyValueStore, 'setItem' | 'removeItem'> | null,
  id: string | null,
): void {
  if (id === null) removeKey(storage, ACTIVE_SKERRIT_KEY);
  else writeText(storage, ACTIVE_SKERRIT_KEY, id);
}
