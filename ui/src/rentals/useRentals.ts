// React glue for the rental models: the app root's lease poller and health ping, and the booking
// of the session token as the screens read it.

import { useCallback, useEffect, useState, useSyncExternalStore } from 'react';
import { browserFocusEnvironment, type FocusEnvironment } from '../cockpit/link/controlLease';
import { serviceClock } from '../settings/clock';
import { browserTimers, type Timers } from '../shared/timers';
import { bookingStore as defaultStore, type BookingStore } from './bookingStore';
import { startHealthPing } from './healthPing';
import { LeasePoller } from './leasePoller';
import { rentalClient as defaultClient } from './platformRentals';
import type { RentalClient } from './rentalClient';
import type { RentalAgreement, TestDriveBooking } from './rentalRecords';

export interface RentalEnvironment {
  client: Pick<RentalClient, 'fetchLeases' | 'healthPing'>;
  store: BookingStore;
  serviceNow: () => number;
  timers: Timers;
  focus: FocusEnvironment;
}

export const browserRentalEnvironment: RentalEnvironment = {
  client: defaultClient,
  store: defaultStore,
  serviceNow: () => serviceClock.now(),
  timers: browserTimers,
  focus: browserFocusEnvironment,
};

/**
 * Runs the lease poller for the session token and answers that token's rental agreements (an
 * empty list until they are loaded). A 401 or 403 ends the session through `rejectSession`.
 */
export function useLeasePoller(
  token: string | null,
  rejectSession: (token: string) => void,
  env: RentalEnvironment = browserRentalEnvironment,
): readonly RentalAgreement[] {
  const [poller] = useState(
    () =>
      new LeasePoller({
        fetchLeases: (t, signal) => env.client.fetchLeases(t, signal),
        store: env.store,
        serviceNow: env.serviceNow,
        timers: env.timers,
        focus: env.focus,
      }),
  );
  useEffect(() => {
    poller.setToken(token, rejectSession);
  }, [poller, token, rejectSession]);
  useEffect(
    () => () => {
      poller.dispose();
    },
    [poller],
  );
  const read = useCallback(() => poller.agreementsFor(token), [poller, token]);
  return useSyncExternalStore(poller.subscribe, read, read);
}

/** Pings the account API for the service clock while the root lives. */
export function useHealthPing(env: RentalEnvironment = browserRentalEnvironment): void {
  useEffect(
    () =>
      startHealthPing({
        ping: (signal) => env.client.healthPing(signal),
        timers: env.timers,
        focus: env.focus,
      }),
    [env],
  );
}

/** The booking of the session token; redraws when it changes. */
export function useBooking(
  token: string | null,
  store: BookingStore = defaultStore,
): TestDriveBooking | null {
  const read = useCallback(() => store.getBooking(token), [store, token]);
  return useSyncExternalStore(store.subscribe, read, read);
}
