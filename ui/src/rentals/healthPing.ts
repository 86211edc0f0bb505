// The health ping: a small unauthorised request whose only use is the server time stamp it brings
// back for the service clock. At start, every 30 s, on focus and on visibility changes; never
// while the page is hidden, never two at once.

import type { FocusEnvironment } from '../cockpit/link/controlLease';
import type { Timers } from '../shared/timers';
import { HEALTH_PING_MS } from './rentalRecords';

export interface HealthPingDeps {
  ping: (signal: AbortSignal) => Promise<unknown>;
  timers: Timers;
  focus: FocusEnvironment;
}

/** Starts pinging; returns the stop function, which also aborts a running ping. */
export function startHealthPing({ ping, timers, focus }: HealthPingDeps): () => void {
  let running: AbortController | null = null;
  let stopped = false;
  const send = () => {
    if (stopped || running !== null || focus.isHidden()) return;
    const controller = new AbortController();
    running = controller;
    const done = () => {
      if (running === controller) running = null;
    };
    // The answer and any failure are of no interest beyond the clock sample.
    ping(controller.signal).then(done, done);
  };
  const interval = timers.setInterval(send, HEALTH_PING_MS);
  const unwatch = focus.watch(send);
  send();
  return () => {
    if (stopped) return;
    stopped = true;
    timers.clearInterval(interval);
    unwatch();
    running?.abort();
    running = null;
  };
}
