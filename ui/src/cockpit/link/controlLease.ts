// The control lease of one hub link: opens control only while a valid lease state and a
// synchronised service clock both say so, closes it with a safety margin before the lease runs
// out, and sends the stop sequence while the gate is still open.

import { synchroniseClock, type ClockSampleLike, type SyncClock } from './clockSync';
import { browserTimers, type Timers } from '../../shared/timers';
import type { HubSocket } from '../../hub/hubSocket';
import {
  controlPredicate,
  leaseMarginMs,
  leaseStopTime,
  leaseStateFor,
  parseUtcInstant,
  type AccessBasis,
  type LeaseClockReading,
  type LeaseState,
} from '../../hub/leaseState';
import { listenHub, OUTBOUND, type AuthStatus } from '../../hub/messages';
import type { OutboundGate } from './outboundGate';

export const CLOCK_RESYNC_INTERVAL_MS = 30_000;

/** The service clock as the lease uses it (the process-wide `ServiceClock` fits). */
export interface LeaseClock<S extends ClockSampleLike = ClockSampleLike>
  extends LeaseClockReading, SyncClock<S> {
  subscribe(listener: () => void): () => void;
}

/** Window focus and visibility, injected so that tests can drive them. */
export interface FocusEnvironment {
  isHidden(): boolean;
  /** Calls `onChange` on window focus and on every change of visibility; returns the remover. */
  watch(onChange: () => void): () => void;
}

export const browserFocusEnvironment: FocusEnvironment = {
  isHidden: () => typeof document !== 'undefined' && document.hidden,
  watch: (onChange) => {
    if (typeof window === 'undefined' || typeof document === 'undefined') return () => undefined;
    window.addEventListener('focus', onChange);
    document.addEventListener('visibilitychange', onChange);
    return () => {
      window.removeEventListener('focus', onChange);
      document.removeEventListener('visibilitychange', onChange);
    };
  },
};

export interface ControlLeaseOptions {
  socket: HubSocket;
  gate: OutboundGate;
  skerritId: string;
  clock: LeaseClock;
  /** A saved deck setup exists, so profile commands may pass. */
  profilesReady(): boolean;
  onLease(lease: LeaseState): void;
  onControl(open: boolean): void;
  /** Sends the cockpit's part of the stop sequence; the gate is open for it. */
  onStopping(): void;
  onLost(): void;
  onGranted(accessBasis: AccessBasis | null): void;
  timers?: Timers;
  environment?: FocusEnvironment;
}

export interface ControlLease {
  isOpen(): boolean;
  /** The outbound gate's rule for one event, as installed on the socket. */
  allows(event: string): boolean;
  dispose(): void;
}

/** Internal state, exposed read-only for diagnostics and tests. */
export interface ControlLeaseSnapshot {
  lease: LeaseState | null;
  disposed: boolean;
  authReady: boolean;
  awaitingLease: boolean;
  needsSync: boolean;
  hidden: boolean;
  granted: boolean;
  stopping: boolean;
  deadline: number;
  lastServerTime: number;
  epoch: number;
  nextSyncAt: number;
  syncInFlight: boolean;
}

export function createControlLease(
  options: ControlLeaseOptions,
): ControlLease & { snapshot(): ControlLeaseSnapshot } {
  const { socket, gate, skerritId, clock } = options;
  const timers = options.timers ?? browserTimers;
  const environment = options.environment ?? browserFocusEnvironment;
  const mono = (): number => clock.monotonic();

  const s: ControlLeaseSnapshot = {
    lease: null,
    disposed: false,
    authReady: false,
    awaitingLease: true,
    needsSync: true,
    hidden: environment.isHidden(),
    granted: false,
    stopping: false,
    deadline: Number.NEGATIVE_INFINITY,
    lastServerTime: Number.NEGATIVE_INFINITY,
    epoch: 0,
    nextSyncAt: 0,
    syncInFlight: false,
  };
  let evaluationTimer: unknown = null;

  const base = (): boolean =>
    !s.disposed &&
    socket.connected &&
    !s.hidden &&
    !s.awaitingLease &&
    !s.needsSync &&
    mono() < s.deadline &&
    controlPredicate(s.lease, clock);

  const isOpen = (): boolean => {
    if (!base() || !s.lease) return false;
    const m = leaseMarginMs(clock.uncertaintyMs);
    return mono() < s.deadline - m && clock.now() < leaseStopTime(s.lease, clock.uncertaintyMs);
  };

  const allows = (event: string): boolean =>
    base() &&
    (s.stopping || isOpen()) &&
    (event !== OUTBOUND.profileCommand.name || s.stopping || options.profilesReady());

  gate.setPredicate(allows);

  const cancelEvaluation = (): void => {
    if (evaluationTimer !== null) timers.clearTimeout(evaluationTimer);
    evaluationTimer = null;
  };

  const lose = (): void => {
    if (s.granted) {
      s.stopping = true;
      try {
        options.onStopping();
        for (const profileId of [...gate.activatedProfiles]) {
          gate.send(OUTBOUND.profileCommand, { profile_id: profileId, enabled: false });
        }
        gate.activatedProfiles.clear();
      } finally {
        s.stopping = false;
      }
    }
    s.granted = false;
    options.onControl(false);
    options.onLost();
  };

  const stillGranted = (): boolean => s.granted && !s.disposed;

  const evaluate = (): void => {
    cancelEvaluation();
    if (s.disposed) return;
    if (!isOpen()) {
      if (s.granted) lose();
      return;
    }
    if (!s.granted) {
      s.granted = true;
      options.onControl(true);
      options.onGranted(s.lease ? s.lease.accessBasis : null);
      // The callbacks may have closed control again (or disposed the link).
      if (!stillGranted()) return;
    }
    const m = leaseMarginMs(clock.uncertaintyMs);
    const untilStop = leaseStopTime(s.lease, clock.uncertaintyMs) - clock.now();
    const untilDeadline = s.deadline - m - mono();
    evaluationTimer = timers.setTimeout(evaluate, Math.max(1, Math.min(untilStop, untilDeadline)));
  };

  const synchronise = (): void => {
    if (s.disposed || !s.authReady || !socket.connected || s.hidden || s.syncInFlight) return;
    if (mono() < s.nextSyncAt) return;
    s.syncInFlight = true;
    const epoch = s.epoch;
    s.nextSyncAt = mono() + CLOCK_RESYNC_INTERVAL_MS;
    const stillValid = (): boolean => !s.disposed && socket.connected && s.epoch === epoch;
    synchroniseClock(socket, clock, stillValid)
      .catch(() => false)
      .then((ok) => {
        if (ok && s.epoch === epoch) s.needsSync = false;
        s.syncInFlight = false;
        if (!s.disposed) evaluate();
      })
      .catch((error: unknown) => {
        console.error('[LEASE] evaluation after clock sync failed', error);
      });
  };

  const onLeaseState = (parsed: LeaseState | null): void => {
    if (s.disposed) return;
    const lease = leaseStateFor(parsed, skerritId);
    const serverTime = lease ? parseUtcInstant(lease.serverTime) : Number.NaN;
    if (!lease || serverTime < s.lastServerTime) {
      lose();
      s.lease = null;
      s.awaitingLease = true;
      cancelEvaluation();
      return;
    }
    s.lastServerTime = serverTime;
    if (!lease.canControl) lose();
    s.lease = lease;
    s.deadline =
      lease.validUntil !== null
        ? mono() + (parseUtcInstant(lease.validUntil) - serverTime)
        : Number.NEGATIVE_INFINITY;
    s.authReady = true;
    s.awaitingLease = false;
    options.onLease(lease);
    synchronise();
    evaluate();
  };

  const onAuthState = (status: AuthStatus): void => {
    if (s.disposed) return;
    if (status === 'success' || status === 'pending') {
      s.authReady = true;
      synchronise();
    }
    if (status !== 'success') {
      lose();
      if (s.lease) s.lease = { ...s.lease, canControl: false, validUntil: null };
      cancelEvaluation();
    }
  };

  const onDisconnect = (): void => {
    if (s.disposed) return;
    lose();
    gate.activatedProfiles.clear();
    s.authReady = false;
    s.awaitingLease = true;
    s.needsSync = true;
    s.epoch += 1;
    s.nextSyncAt = 0;
    cancelEvaluation();
    s.lease = null;
    s.lastServerTime = Number.NEGATIVE_INFINITY;
  };

  const onFocusOrVisibility = (): void => {
    if (s.disposed) return;
    lose();
    s.hidden = environment.isHidden();
    s.awaitingLease = true;
    s.needsSync = true;
    s.nextSyncAt = 0;
    s.epoch += 1;
    cancelEvaluation();
    synchronise();
  };

  const stopListening = listenHub(socket, {
    leaseState: onLeaseState,
    authState: onAuthState,
    disconnect: onDisconnect,
  });
  const stopWatching = environment.watch(onFocusOrVisibility);
  const resyncTimer = timers.setInterval(synchronise, CLOCK_RESYNC_INTERVAL_MS);
  const unsubscribeClock = clock.subscribe(() => {
    if (!s.disposed) evaluate();
  });

  return {
    isOpen,
    allows,
    dispose: () => {
      if (s.disposed) return;
      lose();
      s.disposed = true;
      cancelEvaluation();
      timers.clearInterval(resyncTimer);
      unsubscribeClock();
      stopListening();
      stopWatching();
    },
    snapshot: () => ({ ...s }),
  };
}
