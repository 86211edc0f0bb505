// Keeps the operator's rental agreements current for one session token: one load at a time, any
// number of requests during a load coalesced into one more, results of an older token dropped.

import { isAuthRejection } from '../session';
import type { FocusEnvironment } from '../cockpit/link/controlLease';
import { Store } from '../shared/store';
import type { Timers } from '../shared/timers';
import type { BookingStore } from './bookingStore';
import { currentBookingFromLeases } from './leases';
import { LEASE_POLL_MS, type RentalAgreement } from './rentalRecords';

export interface LeasePollerDeps {
  fetchLeases: (
    token: string,
    signal: AbortSignal,
  ) => Promise<{ leases: readonly RentalAgreement[] }>;
  store: BookingStore;
  serviceNow: () => number;
  timers: Timers;
  focus: FocusEnvironment;
}

/** The agreements of one token. */
export interface TokenAgreements {
  token: string | null;
  agreements: readonly RentalAgreement[];
}

const NONE: readonly RentalAgreement[] = Object.freeze([]);

export class LeasePoller {
  private token: string | null = null;
  private rejectSession: (token: string) => void = () => undefined;
  private readonly agreements = new Store<TokenAgreements>({ token: null, agreements: NONE });
  private running: AbortController | null = null;
  private again = false;
  private teardown: (() => void) | null = null;
  private bound = false;

  constructor(private readonly deps: LeasePollerDeps) {}

  /**
   * Follows a session token: binds the booking store to it, drops the previous token's load and
   * agreements, and (with a token) loads at once, then on every poll, focus, visibility and
   * refresh request.
   */
  setToken(token: string | null, rejectSession: (token: string) => void): void {
    this.rejectSession = rejectSession;
    if (this.bound && token === this.token) return;
    this.stop();
    this.bound = true;
    this.token = token;
    this.deps.store.bindToken(token);
    this.publish({ token, agreements: NONE });
    if (token === null) return;

    const { timers, focus, store } = this.deps;
    const interval = timers.setInterval(() => {
      if (!focus.isHidden()) this.load();
    }, LEASE_POLL_MS);
    const unwatch = focus.watch(() => {
      if (!focus.isHidden()) this.load();
    });
    const unrefresh = store.onLeaseRefresh(() => {
      this.load();
    });
    this.teardown = () => {
      timers.clearInterval(interval);
      unwatch();
      unrefresh();
    };
    this.load();
  }

  /** Stops polling and drops the running load; a later `setToken` starts again. */
  dispose(): void {
    this.stop();
    this.bound = false;
  }

  /** The agreements loaded for `token`; an empty list while none were loaded for it. */
  agreementsFor(token: string | null): readonly RentalAgreement[] {
    const snapshot = this.agreements.getSnapshot();
    return snapshot.token === token ? snapshot.agreements : NONE;
  }

  getSnapshot = (): TokenAgreements => this.agreements.getSnapshot();

  subscribe = (listener: () => void): (() => void) => this.agreements.subscribe(listener);

  /** Starts a load, or marks one more when a load is running. */
  load(): void {
    const token = this.token;
    if (token === null) return;
    if (this.running) {
      this.again = true;
      return;
    }
    const controller = new AbortController();
    this.running = controller;
    this.deps.fetchLeases(token, controller.signal).then(
      (result) => {
        this.finish(controller, token, () => {
          this.publish({ token, agreements: result.leases });
          this.deps.store.setBooking(
            currentBookingFromLeases(result.leases, this.deps.serviceNow()),
            token,
          );
        });
      },
      (error: unknown) => {
        this.finish(controller, token, () => {
          // Any other failure keeps the previous agreements and booking.
          if (isAuthRejection(error)) this.rejectSession(token);
        });
      },
    );
  }

  private finish(controller: AbortController, token: string, apply: () => void): void {
    if (controller.signal.aborted || this.running !== controller || this.token !== token) return;
    this.running = null;
    if (this.again) {
      // A newer request came in during this load: its answer may already be stale.
      this.again = false;
      this.load();
      return;
    }
    apply();
  }

  private stop(): void {
    this.teardown?.();
    this.teardown = null;
    this.running?.abort();
    this.running = null;
    this.again = false;
  }

  private publish(next: TokenAgreements): void {
    this.agreements.set(next);
  }
}
