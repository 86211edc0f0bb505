// The hub link of one cockpit: one Socket.IO connection to the control hub for one Skerrit, its
// control lease and outbound gate, the inbound message set, the link log, RELINK and the
// reconnection policy. Framework-free; the cockpit passes its callbacks and flags in.

import { io, type ManagerOptions, type SocketOptions } from 'socket.io-client';

import {
  createControlLease,
  type ControlLease,
  type FocusEnvironment,
  type LeaseClock,
} from './controlLease';
import { isRecord } from '../../shared/json';
import { Listeners, type Unsubscribe } from '../../shared/store';
import { browserTimers, type Timers } from '../../shared/timers';
import type { HubListener, HubSocket, Ref } from './hubSocket';
import type { AccessBasis, LeaseState } from './leaseState';
import { appendLogLine, lastLogLine } from './linkLog';
import { installOutboundGate, type OutboundGate } from './outboundGate';
import {
  newSequenceTracker,
  normaliseContainers,
  observeSequence,
  telemetryContainers,
  telemetrySkerritId,
  type Container,
  type NormalisedTelemetry,
} from './telemetry';

/** The connection manager of a socket, for its reconnection events. */
export interface HubManager {
  on(event: string, listener: HubListener): unknown;
  off(event: string, listener?: HubListener): unknown;
}

/** A hub socket the link can connect and close. */
export interface LinkSocket extends HubSocket {
  readonly io: HubManager;
  connect(): unknown;
  disconnect(): unknown;
}

export const RELINK_DELAY_MS = 120;
export const RECONNECTION_ATTEMPTS = 5;

/** The socket options of the hub link, exactly. */
export function hubSocketOptions(accessToken: string): Partial<ManagerOptions & SocketOptions> {
  return {
    autoConnect: false,
    transports: ['websocket', 'polling'],
    withCredentials: true,
    auth: { accessToken },
    reconnection: true,
    reconnectionAttempts: RECONNECTION_ATTEMPTS,
    timeout: 10_000,
  };
}

export type SocketFactory = (url: string, accessToken: string) => LinkSocket;

export const createHubSocket: SocketFactory = (url, accessToken) =>
  io(url, hubSocketOptions(accessToken)) as unknown as LinkSocket;

/** Binding id → hardware profile id of the saved deck setup. */
export type ProfileBindings = Readonly<Record<string, string>>;

/** What the cockpit lends the link. Every callback is optional; the flags are shared refs. */
export interface HubLinkCockpit {
  clearLocalMovement?(): void;
  clearTelemetry?(): void;
  applyTelemetry?(readings: NormalisedTelemetry): void;
  applyStreamTelemetry?(containers: Container[]): void;
  clearStreamRate?(): void;
  clearVideo?(disposed: boolean): void;
  drawJpegFrame?(frame: unknown, isDisposed: () => boolean): void;
  attachP4Controller?(socket: HubSocket): void;
  detachP4Controller?(): void;
  closeP4Session?(): void;
  resumeP4Session?(): void;
  resumeLegacyMedia?(socket: HubSocket): void;
  adoptLinkBoard?(boardPreset: string): void;
  applyHardwareProfiles?(rules: unknown[]): void;
  reloadSetupOnGrant?(): void;
  resetLanyx?(): void;
  stopLanyxScan?(): void;
  attachLanyx?(socket: HubSocket, isDisposed: () => boolean): void;
  /** Cancels the cockpit's pending exit timer when the link closes. */
  cancelExitTimer?(): void;
  playClick?(): void;

  exitingRef: Ref<boolean>;
  feedPausedRef: Ref<boolean>;
  leaseOpenRef: Ref<boolean>;
  setupReadyRef: Ref<boolean>;
  p4AvailableRef: Ref<boolean>;
  profileBindingsRef: Ref<ProfileBindings>;
  controlEnabledRef: Ref<boolean>;
}

export interface HubLinkState {
  readonly leaseState: LeaseState | null;
  readonly hasControlGrant: boolean;
  readonly connectionEpoch: number;
  readonly isConnected: boolean;
  readonly isConnecting: boolean;
  readonly isSkerritOnline: boolean;
  readonly relinkPending: boolean;
  readonly log: readonly string[];
  readonly lastLog: string;
}

export interface HubLinkTarget {
  hubUrl: string;
  authToken: string;
  robotId: string;
}

export interface HubLinkDeps {
  clock: LeaseClock;
  createSocket?: SocketFactory;
  timers?: Timers;
  environment?: FocusEnvironment;
  /** Local wall clock, for log stamps and telemetry arrival times. */
  now?: () => Date;
}

const MOTION_BINDINGS = [
  'motion.forward',
  'motion.reverse',
  'motion.left',
  'motion.right',
] as const;

/** Brake release, then every drive direction off: the frames that make a Skerrit stand still. */
export function motionStopFrames(
  bindings: ProfileBindings,
): { profile_id: string; enabled: false }[] {
  const frames: { profile_id: string; enabled: false }[] = [];
  for (const id of ['motion.brake', ...MOTION_BINDINGS]) {
    const profileId = bindings[id];
    if (typeof profileId === 'string' && profileId !== '') {
      frames.push({ profile_id: profileId, enabled: false });
    }
  }
  return frames;
}

/** Whether an inbound payload that names a Skerrit names this one. */
export function isForSkerrit(payload: unknown, skerritId: string): boolean {
  return isRecord(payload) && payload.skerrit_id === skerritId;
}

/** A hub URL the client library can connect to; anything else fails in the log instead. */
export function isUsableHubUrl(url: string): boolean {
  try {
    const parsed = new URL(url);
    return ['http:', 'https:', 'ws:', 'wss:'].includes(parsed.protocol) && parsed.host !== '';
  } catch {
    return false;
  }
}

interface Session {
  target: HubLinkTarget;
  socket: LinkSocket | null;
  gate: OutboundGate | null;
  lease: ControlLease | null;
  closed: boolean;
  online: boolean;
  detachManager: () => void;
}

export class HubLink {
  private cockpit: HubLinkCockpit;
  private readonly deps: Required<Omit<HubLinkDeps, 'environment'>> & {
    environment: FocusEnvironment | undefined;
  };
  private state: HubLinkState;
  private readonly listeners = new Listeners();
  private session: Session | null = null;
  private relinkTimer: unknown = null;
  private disposed = false;
  readonly socketRef: Ref<HubSocket | null> = { current: null };

  constructor(cockpit: HubLinkCockpit, deps: HubLinkDeps) {
    this.cockpit = cockpit;
    this.deps = {
      clock: deps.clock,
      createSocket: deps.createSocket ?? createHubSocket,
      timers: deps.timers ?? browserTimers,
      environment: deps.environment,
      now: deps.now ?? (() => new Date()),
    };
    this.state = {
      leaseState: null,
      hasControlGrant: false,
      connectionEpoch: 0,
      isConnected: false,
      isConnecting: true,
      isSkerritOnline: false,
      relinkPending: false,
      log: [],
      lastLog: lastLogLine([]),
    };
  }

  /** Replaces the cockpit's callbacks (they may change identity between renders). */
  updateCockpit(cockpit: HubLinkCockpit): void {
    this.cockpit = cockpit;
  }

  getState = (): HubLinkState => this.state;

  subscribe = (listener: () => void): Unsubscribe => this.listeners.add(listener);

  private update(patch: Partial<HubLinkState>): void {
    this.state = { ...this.state, ...patch };
    this.listeners.notify();
  }

  /** Appends a line to the link log (the cockpit's other Parts write here too). */
  pushLog = (text: string): void => {
    const log = appendLogLine(this.state.log, text, this.deps.now());
    this.update({ log, lastLog: lastLogLine(log) });
  };

  /** The control lease grants control right now. */
  isOpen = (): boolean => this.session?.lease?.isOpen() ?? false;

  /** Whether the outbound gate would let this event through now. */
  allows = (event: string): boolean => this.session?.gate?.allows(event) ?? false;

  /** Sends through the outbound gate; answers whether it went out. */
  send = (event: string, ...args: unknown[]): boolean =>
    this.session?.gate?.send(event, ...args) ?? false;

  /** Opens the link for a target, closing the current one first. */
  open(target: HubLinkTarget): void {
    if (this.disposed) return;
    this.close();
    const c = this.cockpit;
    const session: Session = {
      target: { ...target },
      socket: null,
      gate: null,
      lease: null,
      closed: false,
      online: false,
      detachManager: () => undefined,
    };
    this.session = session;
    const live = (): boolean => !session.closed && this.session === session;
    const isDisposed = (): boolean => !live();

    c.controlEnabledRef.current = false;
    c.clearLocalMovement?.();
    this.update({
      leaseState: null,
      hasControlGrant: false,
      isConnecting: true,
      isConnected: false,
      isSkerritOnline: false,
    });
    c.clearTelemetry?.();
    c.clearStreamRate?.();
    c.resetLanyx?.();
    c.clearVideo?.(false);
    this.pushLog(`CONTROL LINK // CONNECTING TO ${target.hubUrl}`);

    let socket: LinkSocket;
    try {
      if (!isUsableHubUrl(target.hubUrl)) throw new Error('INVALID HUB URL');
      socket = this.deps.createSocket(target.hubUrl, target.authToken);
    } catch (error) {
      const message = error instanceof Error ? error.message : String(error);
      this.update({ isConnecting: false, isConnected: false });
      this.pushLog(`CONTROL LINK // HUB UNREACHABLE // ${message}`);
      return;
    }
    session.socket = socket;
    this.socketRef.current = socket;
    const gate = installOutboundGate(socket);
    session.gate = gate;
    const tracker = newSequenceTracker();

    const driveAllowed = (online: boolean, leaseOpen: boolean): boolean =>
      online &&
      leaseOpen &&
      this.cockpit.setupReadyRef.current &&
      !this.cockpit.exitingRef.current &&
      !this.cockpit.feedPausedRef.current &&
      this.cockpit.leaseOpenRef.current;

    const lease = createControlLease({
      socket,
      gate,
      deviceId: target.robotId,
      clock: this.deps.clock,
      timers: this.deps.timers,
      ...(this.deps.environment ? { environment: this.deps.environment } : {}),
      profilesReady: () => this.cockpit.setupReadyRef.current,
      onLease: (leaseState) => {
        if (live()) this.update({ leaseState });
      },
      onControl: (open) => {
        if (!live()) return;
        this.update({ hasControlGrant: open });
        this.cockpit.controlEnabledRef.current = driveAllowed(session.online, open);
      },
      onStopping: () => {
        this.sendStandStill(gate);
        if (!this.cockpit.p4AvailableRef.current) {
          gate.send('cockpit_command', {
            skerrit_id: target.robotId,
            event: 'camera:stream',
            payload: '0',
          });
        }
      },
      onLost: () => {
        const k = this.cockpit;
        k.controlEnabledRef.current = false;
        k.clearLocalMovement?.();
        k.clearTelemetry?.();
        k.clearStreamRate?.();
        k.resetLanyx?.();
        k.clearVideo?.(false);
        k.closeP4Session?.();
      },
      onGranted: (basis: AccessBasis | null) => {
        if (!live()) return;
        const k = this.cockpit;
        if (basis === 'renter') k.reloadSetupOnGrant?.();
        if (session.online) {
          k.resumeLegacyMedia?.(socket);
          socket.emit('video:discover');
          k.resumeP4Session?.();
        }
      },
    });
    session.lease = lease;
    c.attachP4Controller?.(socket);

    const on = (event: string, handler: (...args: never[]) => void): void => {
      socket.on(event, (...args: never[]) => {
        if (live()) handler(...args);
      });
    };

    on('connect', () => {
      this.update({ hasControlGrant: false, isConnected: true, isConnecting: false });
      this.pushLog('CONTROL LINK // HUB CHANNEL ESTABLISHED');
      socket.emit('auth_cockpit', { skerrit_id: target.robotId });
      socket.emit('video:discover');
    });

    on('connect_error', (err: unknown) => {
      this.cockpit.controlEnabledRef.current = false;
      this.cockpit.clearLocalMovement?.();
      this.update({ isConnecting: false, isConnected: false });
      const message = isRecord(err) && typeof err.message === 'string' ? err.message : String(err);
      this.pushLog(`CONTROL LINK // HUB UNREACHABLE // ${message}`);
    });

    const onReconnectAttempt = (): void => {
      if (live()) this.update({ isConnecting: true });
    };
    socket.io.on('reconnect_attempt', onReconnectAttempt);
    session.detachManager = () => {
      socket.io.off('reconnect_attempt', onReconnectAttempt);
    };

    on('hardware_profiles', (msg: unknown) => {
      if (!isForSkerrit(msg, target.robotId) || !isRecord(msg)) return;
      const preset = msg.board_preset;
      if (typeof preset === 'string' && preset !== '') this.cockpit.adoptLinkBoard?.(preset);
      const rules = Array.isArray(msg.rules) ? (msg.rules as unknown[]) : [];
      this.cockpit.applyHardwareProfiles?.(rules);
      const n = rules.filter((r) => isRecord(r) && typeof r.id === 'string').length;
      this.pushLog(`HARDWARE PROFILES // ${n} ACTIVE ${n === 1 ? 'PROFILE' : 'PROFILES'} LOADED`);
    });

    on('hardware_profile_result', (msg: unknown) => {
      if (!isRecord(msg)) return;
      const id = msg.profile_id;
      if (typeof id !== 'string' && typeof id !== 'number') return;
      const profileId = String(id);
      if (profileId === '') return;
      if (msg.success === true) {
        this.pushLog(`HARDWARE PROFILE // APPLIED // ${profileId}`);
      } else {
        const error = typeof msg.error === 'string' && msg.error !== '' ? msg.error : 'INVALID';
        this.pushLog(`HARDWARE PROFILE // DENIED // ${error} // ${profileId}`);
      }
    });

    const handleTelemetry = (msg: unknown): void => {
      const containers = telemetryContainers(msg);
      const first = containers[0];
      if (!first) return;
      const id = telemetrySkerritId(containers);
      if (id !== null && id !== target.robotId) return;
      if (!session.online && socket.connected && id === target.robotId) {
        if (observeSequence(tracker, first, this.deps.now().getTime())) {
          session.online = true;
          this.cockpit.controlEnabledRef.current = driveAllowed(true, lease.isOpen());
          this.update({ isSkerritOnline: true });
          this.pushLog(`TARGET ${target.robotId} // ONLINE (LIVE TELEMETRY)`);
          this.cockpit.resumeLegacyMedia?.(socket);
          socket.emit('video:discover');
          this.cockpit.resumeP4Session?.();
        }
      }
      if (!session.online || !live()) return;
      this.cockpit.applyStreamTelemetry?.(containers);
      this.cockpit.applyTelemetry?.(normaliseContainers(containers));
    };

    on('skerrit_status', (msg: unknown) => {
      if (!isForSkerrit(msg, target.robotId) || !isRecord(msg)) return;
      const online = msg.status === 'online';
      session.online = online;
      this.cockpit.controlEnabledRef.current = driveAllowed(online, lease.isOpen());
      this.update({ isSkerritOnline: online });
      handleTelemetry(msg);
      if (!live()) return;
      const status = typeof msg.status === 'string' ? msg.status : JSON.stringify(msg.status ?? '');
      this.pushLog(`TARGET ${target.robotId} // ${status.toUpperCase()}`);
      const k = this.cockpit;
      if (online) {
        Object.assign(tracker, newSequenceTracker());
        k.resumeLegacyMedia?.(socket);
        socket.emit('video:discover');
        k.resumeP4Session?.();
      } else {
        this.sendStandStill(gate);
        k.clearLocalMovement?.();
        k.clearTelemetry?.();
        k.clearStreamRate?.();
        k.resetLanyx?.();
        k.clearVideo?.(false);
        k.closeP4Session?.();
      }
    });

    on('deck:video', (frame: unknown) => {
      if (lease.isOpen()) this.cockpit.drawJpegFrame?.(frame, isDisposed);
    });

    on('disconnect', (reason: unknown) => {
      session.online = false;
      const k = this.cockpit;
      k.controlEnabledRef.current = false;
      k.clearLocalMovement?.();
      this.update({ isConnected: false, isSkerritOnline: false, isConnecting: false });
      k.clearTelemetry?.();
      k.clearStreamRate?.();
      k.resetLanyx?.();
      k.clearVideo?.(false);
      this.pushLog(`CONTROL LINK // CONNECTION LOST // ${String(reason)}`);
    });

    c.attachLanyx?.(socket, isDisposed);
    on('skerrit_telemetry', handleTelemetry);
    on('telemetry', handleTelemetry);
    socket.connect();
  }

  /** Brake release and every direction off, through the gate. */
  private sendStandStill(gate: OutboundGate): void {
    for (const frame of motionStopFrames(this.cockpit.profileBindingsRef.current)) {
      gate.send('profile_command', frame);
    }
  }

  /** Closes the current link: stop sequence (if control was held), then every listener off. */
  close(): void {
    const session = this.session;
    if (!session || session.closed) return;
    session.lease?.dispose();
    session.closed = true;
    const c = this.cockpit;
    c.controlEnabledRef.current = false;
    session.detachManager();
    c.detachP4Controller?.();
    const socket = session.socket;
    if (socket) {
      (socket as unknown as { removeAllListeners?: () => void }).removeAllListeners?.();
      socket.disconnect();
      if (this.socketRef.current === socket) this.socketRef.current = null;
    }
    c.stopLanyxScan?.();
    c.cancelExitTimer?.();
    this.cancelRelink();
    c.clearVideo?.(true);
    c.clearLocalMovement?.();
    this.session = null;
  }

  private cancelRelink(): void {
    if (this.relinkTimer !== null) this.deps.timers.clearTimeout(this.relinkTimer);
    this.relinkTimer = null;
    if (this.state.relinkPending) this.update({ relinkPending: false });
  }

  /**
   * RELINK: stops everything at once and re-opens the link 120 ms later with a new epoch.
   * Refused while connecting, while the cockpit is leaving, or while a RELINK is pending.
   */
  relink(): boolean {
    const session = this.session;
    const c = this.cockpit;
    if (this.disposed || this.state.isConnecting || c.exitingRef.current) return false;
    if (this.relinkTimer !== null) return false;
    c.playClick?.();
    const gate = session?.gate;
    if (gate) this.sendStandStill(gate);
    c.controlEnabledRef.current = false;
    this.update({ isConnecting: true, isSkerritOnline: false, relinkPending: true });
    c.clearLocalMovement?.();
    c.closeP4Session?.();
    if (gate && !c.p4AvailableRef.current) {
      gate.send('cockpit_command', {
        skerrit_id: session.target.robotId,
        event: 'camera:stream',
        payload: '0',
      });
    }
    const target = session?.target;
    this.relinkTimer = this.deps.timers.setTimeout(() => {
      this.relinkTimer = null;
      this.update({ relinkPending: false, connectionEpoch: this.state.connectionEpoch + 1 });
      if (target && !this.disposed) this.open(target);
    }, RELINK_DELAY_MS);
    return true;
  }

  /** Closes for good (the cockpit ends). */
  dispose(): void {
    this.close();
    this.cancelRelink();
    this.disposed = true;
  }
}
