// The one test-drive booking of this run, bound to the session token it belongs to: a booking is
// never shown for, or written by, another token.

import { Listeners } from '../shared/store';
import type { TestDriveBooking } from './rentalRecords';

function reportListenerError(error: unknown): void {
  // One broken screen must not keep the others from hearing of the change.
  console.error('[RENTALS] booking listener failed', error);
}

export class BookingStore {
  private token: string | null = null;
  private booking: TestDriveBooking | null = null;
  private readonly changeListeners = new Listeners(reportListenerError);
  private readonly refreshListeners = new Listeners(reportListenerError);

  /** Binds another session token; its booking starts empty. The same token changes nothing. */
  bindToken(token: string | null): void {
    if (token === this.token) return;
    this.token = token;
    this.booking = null;
    this.changeListeners.notify();
  }

  /** Stores the booking when `token` is the bound token; ignored otherwise. */
  setBooking(booking: TestDriveBooking | null, token: string | null): void {
    if (token !== this.token) return;
    if (booking === this.booking) return;
    this.booking = booking;
    this.changeListeners.notify();
  }

  getBooking(token: string | null): TestDriveBooking | null {
    return token === this.token ? this.booking : null;
  }

  /** Registers a change listener; returns its removal. */
  subscribe = (listener: () => void): (() => void) => this.changeListeners.add(listener);

  /** Asks whoever keeps the leases current to load them again. */
  requestLeaseRefresh(): void {
    this.refreshListeners.notify();
  }

  onLeaseRefresh(listener: () => void): () => void {
    return this.refreshListeners.add(listener);
  }
}

/** The booking store of this run. */
export const bookingStore = new BookingStore();
