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
import type { HubSocket, LinkSocket, Ref } from '../../hub/hubSocket';
import type { AccessBasis, LeaseState } from '../../hub/leaseState';
import { appendLogLine, lastLogLine } from './linkLog';
import {
  emitHub,
  listenHub,
  OUTBOUND,
  RECONNECT_ATTEMPT,
  type Outbound,
  type SkerritStatus,
} from '../../hub/messages';
import { installOutboundGate, type OutboundGate } from './outboundGate';
import {
  newSequenceTracker,
  normaliseContainers,
  observeSequence,
  telemetryContainers,
  telemetrySkerritId,
  type Container,
  type NormalisedTelemetry,
} from '../../hub/telemetry';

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
  send = <A extends unknown[]>(message: Outbound<A>, ...args: A): boolean =>
    this.session?.gate?.send(message, ...args) ?? false;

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
      skerritId: target.robotId,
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
          gate.send(OUTBOUND.cockpitCommand, {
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
          emitHub(socket, OUTBOUND.videoDiscover);
          k.resumeP4Session?.();
        }
      },
    });
    session.lease = lease;
    c.attachP4Controller?.(socket);

    const onConnect = (): void => {
      this.update({ hasControlGrant: false, isConnected: true, isConnecting: false });
      this.pushLog('CONTROL LINK // HUB CHANNEL ESTABLISHED');
      emitHub(socket, OUTBOUND.authCockpit, { skerrit_id: target.robotId });
      emitHub(socket, OUTBOUND.videoDiscover);
    };

    const onConnectError = (message: string): void => {
      this.cockpit.controlEnabledRef.current = false;
      this.cockpit.clearLocalMovement?.();
      this.update({ isConnecting: false, isConnected: false });
      this.pushLog(`CONTROL LINK // HUB UNREACHABLE // ${message}`);
    };

    const onReconnectAttempt = (): void => {
      if (live()) this.update({ isConnecting: true });
    };
    socket.io.on(RECONNECT_ATTEMPT, onReconnectAttempt);
    session.detachManager = () => {
      socket.io.off(RECONNECT_ATTEMPT, onReconnectAttempt);
    };

    const handleTelemetry = (containers: Container[]): void => {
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
          emitHub(socket, OUTBOUND.videoDiscover);
          this.cockpit.resumeP4Session?.();
        }
      }
      if (!session.online || !live()) return;
      this.cockpit.applyStreamTelemetry?.(containers);
      this.cockpit.applyTelemetry?.(normaliseContainers(containers));
    };

    const onSkerritStatus = (status: SkerritStatus): void => {
      if (status.skerritId !== target.robotId) return;
      const online = status.online;
      session.online = online;
      this.cockpit.controlEnabledRef.current = driveAllowed(online, lease.isOpen());
      this.update({ isSkerritOnline: online });
      handleTelemetry(telemetryContainers(status.message));
      if (!live()) return;
      this.pushLog(`TARGET ${target.robotId} // ${status.status.toUpperCase()}`);
      const k = this.cockpit;
      if (online) {
        Object.assign(tracker, newSequenceTracker());
        k.resumeLegacyMedia?.(socket);
        emitHub(socket, OUTBOUND.videoDiscover);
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
    };

    const onDisconnect = (reason: string): void => {
      session.online = false;
      const k = this.cockpit;
      k.controlEnabledRef.current = false;
      k.clearLocalMovement?.();
      this.update({ isConnected: false, isSkerritOnline: false, isConnecting: false });
      k.clearTelemetry?.();
      k.clearStreamRate?.();
      k.resetLanyx?.();
      k.clearVideo?.(false);
      this.pushLog(`CONTROL LINK // CONNECTION LOST // ${reason}`);
    };

    listenHub(
      socket,
      {
        connect: onConnect,
        connectError: onConnectError,
        hardwareProfiles: (msg) => {
          if (msg.skerritId !== target.robotId) return;
          if (msg.boardPreset !== null) this.cockpit.adoptLinkBoard?.(msg.boardPreset);
          this.cockpit.applyHardwareProfiles?.([...msg.rules]);
          const n = msg.rules.filter((r) => isRecord(r) && typeof r.id === 'string').length;
          this.pushLog(
            `HARDWARE PROFILES // ${n} ACTIVE ${n === 1 ? 'PROFILE' : 'PROFILES'} LOADED`,
          );
        },
        hardwareProfileResult: (result) => {
          if (result.success) {
            this.pushLog(`HARDWARE PROFILE // APPLIED // ${result.profileId}`);
          } else {
            this.pushLog(
              `HARDWARE PROFILE // DENIED // ${result.error ?? 'INVALID'} // ${result.profileId}`,
            );
          }
        },
        skerritStatus: onSkerritStatus,
        deckVideo: (frame) => {
          if (lease.isOpen()) this.cockpit.drawJpegFrame?.(frame, isDisposed);
        },
        disconnect: onDisconnect,
      },
      live,
    );

    c.attachLanyx?.(socket, isDisposed);
    listenHub(socket, { skerritTelemetry: handleTelemetry, telemetry: handleTelemetry }, live);
    socket.connect();
  }

  /** Brake release and every direction off, through the gate. */
  private sendStandStill(gate: OutboundGate): void {
    for (const frame of motionStopFrames(this.cockpit.profileBindingsRef.current)) {
      gate.send(OUTBOUND.profileCommand, frame);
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
      gate.send(OUTBOUND.cockpitCommand, {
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
