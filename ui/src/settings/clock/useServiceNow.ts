import { useEffect, useState } from 'react';
import { serviceClock, type ServiceClock } from './serviceClock';
import { startServiceTicker } from './ticker';

/**
 * Service time in ms, refreshed on every whole service second and on every new clock anchor
 * while `active`; while inactive the last value stays.
 */
export function useServiceNow(active = true, clock: ServiceClock = serviceClock): number {
  const [now, setNow] = useState(() => clock.now());
  useEffect(() => {
    if (!active) return undefined;
    return startServiceTicker(clock, setNow);
  }, [active, clock]);
  return now;
}
