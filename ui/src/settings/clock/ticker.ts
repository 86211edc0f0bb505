// The one-second service-time ticker: screens redraw on every whole service second.
import { browserTimers, type Timers } from '../../shared/timers';
import type { ServiceClock } from './serviceClock';

/**
 * Calls `onTick(now)` at once, whenever the clock's anchor changes, when the service clock
 * reaches its next whole second and every 1000 ms after that. Returns the stop function.
 */
export function startServiceTicker(
  clock: Pick<ServiceClock, 'now' | 'subscribe'>,
  onTick: (now: number) => void,
  timers: Timers = browserTimers,
): () => void {
  let stopped = false;
  let interval: unknown = null;
  const tick = () => {
    if (!stopped) onTick(clock.now());
  };
  const unsubscribe = clock.subscribe(tick);
  const now = clock.now();
  const remainder = ((now % 1000) + 1000) % 1000;
  const first = timers.setTimeout(() => {
    tick();
    if (!stopped) interval = timers.setInterval(tick, 1000);
  }, 1000 - remainder);
  onTick(now);
  return () => {
    if (stopped) return;
    stopped = true;
    unsubscribe();
    timers.clearTimeout(first);
    if (interval !== null) timers.clearInterval(interval);
  };
}
