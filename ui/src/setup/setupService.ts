// The process-wide setup service client: requests travel through the Shell's HTTP facility, or
// the web view's fetch where it is missing, like every request to the service.

import { serviceConfig } from '../platform/config';
import { serviceFetch } from '../session/platformSession';
import { createSetupClient } from './setupClient';

export const setupClient = createSetupClient({
  baseUrl: () => serviceConfig().setupUrl,
  fetch: serviceFetch,
});
