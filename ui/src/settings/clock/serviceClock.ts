// The service clock: one estimate of the service's current time for the whole UI. Countdowns,
// lease phases and the HUD clock read it instead of the computer's clock, which may be wrong.

import { Listeners, type Unsubscribe } from '../../shared/store';

/** A point in service time: service ms since the epoch, the monotonic ms at which it held, and
 * half the travel time of the exchange that produced it. */
export interface ClockAnchor {
  readonly server: number;
  readonly mono: number;
  readonly uncertainty: number;
}

export type ClockSample = ClockAnchor;
export type MonotonicSource = () => number;
export type ClockListener = () => void;

/** An HTTP time stamp never replaces an anchor younger than this. */
export const HTTP_SAMPLE_MIN_AGE_MS = 30_000;

function parseInstant(text: unknown): number {
  return typeof text === 'string' ? Date.parse(text) : Number.NaN;
}

/**
 * Builds a candidate anchor from one exchange. `receivedAt`/`sentAt` are the server's ISO-8601
 * times of receiving the request and sending the answer, `t0`/`t1` the monotonic times at which
 * the request left and the answer arrived. The travel time is what remains of the round trip once
 * the server's own processing time is taken out; the answer is assumed to have spent half of it
 * on the way back.
 */
export function sample(
  receivedAt: unknown,
  sentAt: unknown,
  t0: number,
  t1: number,
): ClockSample | null {
  const r = parseInstant(receivedAt);
  const s = parseInstant(sentAt);
  const rtt = t1 - t0 - (s - r);
  if (![r, s, t0, t1, rtt].every(Number.isFinite)) return null;
  if (s < r || t1 < t0 || rtt < 0) return null;
  return { server: s + rtt / 2, mono: t1, uncertainty: rtt / 2 };
}

function defaultMonotonic(): number {
  return performance.now();
}

export class ServiceClock {
  /** Only ever replaced, never cleared. */
  anchor: ClockAnchor | null = null;
  readonly listeners = new Listeners((error) => {
    // One broken screen must not keep the others from learning the new time.
    console.error('[CLOCK] listener failed', error);
  });
  monotonic: MonotonicSource;
  private readonly wallClock: () => number;

  constructor(monotonic: MonotonicSource = defaultMonotonic, wallClock: () => number = Date.now) {
    this.monotonic = monotonic;
    this.wallClock = wallClock;
  }

  get ready(): boolean {
    return this.anchor !== null;
  }

  get uncertaintyMs(): number {
    return this.anchor ? this.anchor.uncertainty : Number.POSITIVE_INFINITY;
  }

  get ageMs(): number {
    return this.anchor ? this.monotonic() - this.anchor.mono : Number.POSITIVE_INFINITY;
  }

  /** Service time in ms since the epoch; the computer's clock until a sample was accepted. */
  now(): number {
    const a = this.anchor;
    return a ? a.server + (this.monotonic() - a.mono) : this.wallClock();
  }

  subscribe(listener: ClockListener): Unsubscribe {
    return this.listeners.add(listener);
  }

  sample(receivedAt: unknown, sentAt: unknown, t0: number, t1: number): ClockSample | null {
    return sample(receivedAt, sentAt, t0, t1);
  }

  accept(next: ClockSample): void {
    this.anchor = { server: next.server, mono: next.mono, uncertainty: next.uncertainty };
    this.listeners.notify();
  }

  /**
   * Learns from a server time stamp of an HTTP answer. One stamp stands for both server times, so
   * the whole round trip counts as travel. Answers true when the anchor was replaced.
   */
  observeHttp(serverTime: unknown, t0: number, t1: number): boolean {
    if (typeof serverTime !== 'string') return false;
    if (this.ready && this.ageMs < HTTP_SAMPLE_MIN_AGE_MS) return false;
    const candidate = sample(serverTime, serverTime, t0, t1);
    if (!candidate) return false;
    this.accept(candidate);
    return true;
  }
}

/** The one clock of this run. */
export const serviceClock = new ServiceClock();
