// The one test-drive booking of this run, bound to the session token it belongs to: a booking is
// never shown for, or written by, another token.

import type { TestDriveBooking } from './rentalRecords';

type Listener = () => void;

function notify(listeners: ReadonlySet<Listener>): void {
  for (const listener of [...listeners]) {
    try {
      listener();
    } catch (error) {
      // One broken screen must not keep the others from hearing of the change.
      console.error('[RENTALS] booking listener failed', error);
    }
  }
}

export class BookingStore {
  private token: string | null = null;
  private booking: TestDriveBooking | null = null;
  private readonly changeListeners = new Set<Listener>();
  private readonly refreshListeners = new Set<Listener>();

  /** Binds another session token; its booking starts empty. The same token changes nothing. */
  bindToken(token: string | null): void {
    if (token === this.token) return;
    this.token = token;
    this.booking = null;
    notify(this.changeListeners);
  }

  /** Stores the booking when `token` is the bound token; ignored otherwise. */
  setBooking(booking: TestDriveBooking | null, token: string | null): void {
    if (token !== this.token) return;
    if (booking === this.booking) return;
    this.booking = booking;
    notify(this.changeListeners);
  }

  getBooking(token: string | null): TestDriveBooking | null {
    return token === this.token ? this.booking : null;
  }

  /** Registers a change listener; returns its removal. */
  subscribe = (listener: Listener): (() => void) => {
    this.changeListeners.add(listener);
    return () => {
      this.changeListeners.delete(listener);
    };
  };

  /** Asks whoever keeps the leases current to load them again. */
  requestLeaseRefresh(): void {
    notify(this.refreshListeners);
  }

  onLeaseRefresh(listener: Listener): () => void {
    this.refreshListeners.add(listener);
    return () => {
      this.refreshListeners.delete(listener);
    };
  }
}

/** The booking store of this run. */
export const bookingStore = new BookingStore();
