// The one-second service-time ticker: screens redraw on every whole service second.
import { browserTimers, type Timers } from '../../shared/timers';
import type { ServiceClock } from './serviceClock';

/** Milliseconds since the last whole service second of `ms`. */
export const intoSecond = (ms: number): number => ((ms % 1000) + 1000) % 1000;

/**
 * Calls `onTick(now)` at once, whenever the clock's anchor changes, and on every whole second of
 * service time. Each tick aims its own timer at the next whole second, so a late timer does not
 * carry its delay into the seconds after it, and a new anchor's seconds are kept from then on.
 * Returns the stop function.
 */
export function startServiceTicker(
  clock: Pick<ServiceClock, 'now' | 'subscribe'>,
  onTick: (now: number) => void,
  timers: Pick<Timers, 'setTimeout' | 'clearTimeout'> = browserTimers,
): () => void {
  let stopped = false;
  let timer: unknown = null;
  const tick = () => {
    if (stopped) return;
    const now = clock.now();
    if (timer !== null) timers.clearTimeout(timer);
    timer = timers.setTimeout(tick, 1000 - intoSecond(now));
    onTick(now);
  };
  const unsubscribe = clock.subscribe(tick);
  tick();
  return () => {
    if (stopped) return;
    stopped = true;
    unsubscribe();
    if (timer !== null) timers.clearTimeout(timer);
  };
}
