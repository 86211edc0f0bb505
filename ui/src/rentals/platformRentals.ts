// The rental client of this run, wired to the account API address, the service fetch and the
// service clock.

import { serviceConfig } from '../platform/config';
import { serviceFetch } from '../session';
import { serviceClock } from '../settings/clock';
import { createRentalClient, type RentalClient } from './rentalClient';

export const rentalClient: RentalClient = createRentalClient(() => {
  const config = serviceConfig();
  return {
    baseUrl: config.accountApiUrl,
    storage: config.objectStorage,
    fetch: serviceFetch,
    monotonic: () => serviceClock.monotonic(),
    observeHttp: (serverTime, t0, t1) => {
      serviceClock.observeHttp(serverTime, t0, t1);
    },
    serviceNow: () => serviceClock.now(),
  };
});
