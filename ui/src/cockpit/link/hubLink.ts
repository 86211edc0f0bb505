// The hub link of one cockpit: one Socket.IO connection to the control hub for one Skerrit, its
// control lease and outbound gate, the link's share of the message set, the link log, RELINK and
// the reconnection policy. Framework-free: the cockpit session lends it plain reads and callbacks
// (`LinkHost`) and the controllers that live on each connection (`LinkController`).

import {
  createHubSocket,
  type HubSocket,
  type LinkSocket,
  type SocketFactory,
} from '../../hub/hubSocket';
import type { AccessBasis, LeaseState } from '../../hub/leaseState';
import {
  emitHub,
  listenHub,
  OUTBOUND,
  RECONNECT_ATTEMPT,
  type Outbound,
  type SkerritStatus,
} from '../../hub/messages';
import {
  newSequenceTracker,
  normaliseContainers,
  observeSequence,
  telemetryContainers,
  telemetrySkerritId,
  type Container,
  type NormalisedTelemetry,
} from '../../hub/telemetry';
import { isRecord } from '../../shared/json';
import { Store, type Unsubscribe } from '../../shared/store';
import { browserTimers, type Timers } from '../../shared/timers';
import {
  createControlLease,
  type ControlLease,
  type FocusEnvironment,
  type LeaseClock,
} from './controlLease';
import { appendLogLine, lastLogLine } from './linkLog';
import { installOutboundGate, type OutboundGate } from './outboundGate';

export const RELINK_DELAY_MS = 120;
/** Binding id → hardware profile id of the saved deck setup. */
export type ProfileBindings = Readonly<Record<string, string>>;

/** What the cockpit session lends the link: plain reads and callbacks, read when needed. */
export interface LinkHost {
  /**
   * Everything drive input needs besides an online Skerrit and open control: a saved deck setup,
   * the cockpit not leaving, not in standby, and the lease phase open.
   */
  driveConditionsMet(): boolean;
  /** A saved deck setup exists, so profile commands may pass the gate. */
  setupReady(): boolean;
  bindings(): ProfileBindings;
  /** Video travels over WebRTC, so there is no S3 camera to switch off. */
  webrtcInUse(): boolean;
  /** Drive input is allowed, or no longer (the movement model's gate). */
  setDriveInput(allowed: boolean): void;
  /** Forgets pressed directions and the brake without sending (the link sends what is needed). */
  clearLocalMovement(): void;
  clearTelemetry(): void;
  applyTelemetry(readings: NormalisedTelemetry): void;
  /** The hub named the Skerrit's board (`hardware_profiles`). */
  adoptLinkBoard(boardPreset: string): void;
  applyHardwareProfiles(rules: readonly unknown[]): void;
  /** Control was granted to a renter: the deck setup may have changed with the lease. */
  reloadSetupOnGrant(): void;
}

/** One connection as a controller sees it. */
export interface LinkConnection {
  readonly skerritId: string;
  /** The connection's socket; its `emit` passes the outbound gate. */
  readonly socket: HubSocket;
  /** Whether the outbound gate lets this event through now. */
  allows(event: string): boolean;
  /** The control lease grants control right now. */
  controlOpen(): boolean;
  /** The connection was closed or replaced; its events and results no longer count. */
  isClosed(): boolean;
}

/**
 * A part of the cockpit that lives on the hub link beside the link's own handlers: the JPEG video
 * path today, the WebRTC media controller and the Lanyx panel next. The link calls it at the
 * moments that matter; it registers its own events from the message table in `attach`.
 */
export interface LinkController {
  /** A new connection, before the link registers its own handlers. */
  attach(connection: LinkConnection): void;
  /** The Skerrit is online with control open: start what depends on it again. */
  resume(): void;
  /** The Skerrit, control or the connection went away: drop what depended on it. */
  suspend(): void;
  /** Telemetry containers of a message from the online Skerrit (stream readings). */
  streamTelemetry(containers: readonly Container[]): void;
  /** The connection ends; `final` when the cockpit itself closes. */
  detach(final: boolean): void;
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

export const INITIAL_LINK_STATE: HubLinkState = {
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

export interface HubLinkTarget {
  hubUrl: string;
  authToken: string;
  skerritId: string;
}

export interface HubLinkDeps {
  clock: LeaseClock;
  createSocket?: SocketFactory;
  timers?: Timers;
  environment?: FocusEnvironment;
  /** Local wall clock, for log stamps and telemetry arrival times. */
  now?: () => Date;
  controllers?: readonly LinkController[];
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

interface Connection {
  target: HubLinkTarget;
  socket: LinkSocket | null;
  gate: OutboundGate | null;
  lease: ControlLease | null;
  closed: boolean;
  online: boolean;
  detachManager: () => void;
}

export class HubLink {
  private readonly host: LinkHost;
  private readonly deps: Required<Omit<HubLinkDeps, 'environment'>> & {
    environment: FocusEnvironment | undefined;
  };
  private readonly store = new Store<HubLinkState>(INITIAL_LINK_STATE);
  private connection: Connection | null = null;
  private relinkTimer: unknown = null;
  private disposed = false;

  constructor(host: LinkHost, deps: HubLinkDeps) {
    this.host = host;
    this.deps = {
      clock: deps.clock,
      createSocket: deps.createSocket ?? createHubSocket,
      timers: deps.timers ?? browserTimers,
      environment: deps.environment,
      now: deps.now ?? (() => new Date()),
      controllers: deps.controllers ?? [],
    };
  }

  getState = (): HubLinkState => this.store.getSnapshot();

  subscribe = (listener: () => void): Unsubscribe => this.store.subscribe(listener);

  private update(patch: Partial<HubLinkState>): void {
    this.store.update(patch);
  }

  /** Appends a line to the link log (the cockpit's other parts write here too). */
  pushLog = (text: string): void => {
    const log = appendLogLine(this.getState().log, text, this.deps.now());
    this.update({ log, lastLog: lastLogLine(log) });
  };

  /** The control lease grants control right now. */
  isOpen = (): boolean => this.connection?.lease?.isOpen() ?? false;

  /** Whether the outbound gate would let this event through now. */
  allows = (event: string): boolean => this.connection?.gate?.allows(event) ?? false;

  /** Sends through the outbound gate; answers whether it went out. */
  send = <A extends unknown[]>(message: Outbound<A>, ...args: A): boolean =>
    this.connection?.gate?.send(message, ...args) ?? false;

  private forEachController(call: (controller: LinkController) => void): void {
    for (const controller of this.deps.controllers) call(controller);
  }

  /** Everything that depended on the Skerrit or the connection is dropped (nothing is sent). */
  private dropDependents(): void {
    this.host.clearTelemetry();
    this.forEachController((c) => {
      c.suspend();
    });
  }

  /** Opens the link for a target, closing the current one first. */
  open(target: HubLinkTarget): void {
    if (this.disposed) return;
    this.close();
    const host = this.host;
    const connection: Connection = {
      target: { ...target },
      socket: null,
      gate: null,
      lease: null,
      closed: false,
      online: false,
      detachManager: () => undefined,
    };
    this.connection = connection;
    const live = (): boolean => !connection.closed && this.connection === connection;

    host.setDriveInput(false);
    host.clearLocalMovement();
    this.update({
      leaseState: null,
      hasControlGrant: false,
      isConnecting: true,
      isConnected: false,
      isSkerritOnline: false,
    });
    this.dropDependents();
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
    connection.socket = socket;
    const gate = installOutboundGate(socket);
    connection.gate = gate;
    const tracker = newSequenceTracker();

    const driveAllowed = (online: boolean, leaseOpen: boolean): boolean =>
      online && leaseOpen && host.driveConditionsMet();

    /** The Skerrit is online with the link up: media and the camera start again. */
    const resumeDependents = (): void => {
      this.forEachController((c) => {
        c.resume();
      });
      emitHub(socket, OUTBOUND.videoDiscover);
    };

    const lease = createControlLease({
      socket,
      gate,
      skerritId: target.skerritId,
      clock: this.deps.clock,
      timers: this.deps.timers,
      ...(this.deps.environment ? { environment: this.deps.environment } : {}),
      profilesReady: () => host.setupReady(),
      onLease: (leaseState) => {
        if (live()) this.update({ leaseState });
      },
      onControl: (open) => {
        if (!live()) return;
        this.update({ hasControlGrant: open });
        host.setDriveInput(driveAllowed(connection.online, open));
      },
      onStopping: () => {
        this.sendStandStill(gate);
        if (!host.webrtcInUse()) {
          gate.send(OUTBOUND.cockpitCommand, {
            skerrit_id: target.skerritId,
            event: 'camera:stream',
            payload: '0',
          });
        }
      },
      onLost: () => {
        host.setDriveInput(false);
        host.clearLocalMovement();
        this.dropDependents();
      },
      onGranted: (basis: AccessBasis | null) => {
        if (!live()) return;
        if (basis === 'renter') host.reloadSetupOnGrant();
        if (connection.online) resumeDependents();
      },
    });
    connection.lease = lease;

    this.forEachController((c) => {
      c.attach({
        skerritId: target.skerritId,
        socket,
        allows: (event) => gate.allows(event),
        controlOpen: () => lease.isOpen(),
        isClosed: () => !live(),
      });
    });

    const onConnect = (): void => {
      this.update({ hasControlGrant: false, isConnected: true, isConnecting: false });
      this.pushLog('CONTROL LINK // HUB CHANNEL ESTABLISHED');
      emitHub(socket, OUTBOUND.authCockpit, { skerrit_id: target.skerritId });
      emitHub(socket, OUTBOUND.videoDiscover);
    };

    const onConnectError = (message: string): void => {
      host.setDriveInput(false);
      host.clearLocalMovement();
      this.update({ isConnecting: false, isConnected: false });
      this.pushLog(`CONTROL LINK // HUB UNREACHABLE // ${message}`);
    };

    const onReconnectAttempt = (): void => {
      if (live()) this.update({ isConnecting: true });
    };
    socket.io.on(RECONNECT_ATTEMPT, onReconnectAttempt);
    connection.detachManager = () => {
      socket.io.off(RECONNECT_ATTEMPT, onReconnectAttempt);
    };

    const handleTelemetry = (containers: Container[]): void => {
      const first = containers[0];
      if (!first) return;
      const id = telemetrySkerritId(containers);
      if (id !== null && id !== target.skerritId) return;
      if (!connection.online && socket.connected && id === target.skerritId) {
        if (observeSequence(tracker, first, this.deps.now().getTime())) {
          connection.online = true;
          host.setDriveInput(driveAllowed(true, lease.isOpen()));
          this.update({ isSkerritOnline: true });
          this.pushLog(`TARGET ${target.skerritId} // ONLINE (LIVE TELEMETRY)`);
          resumeDependents();
        }
      }
      if (!connection.online || !live()) return;
      this.forEachController((c) => {
        c.streamTelemetry(containers);
      });
      host.applyTelemetry(normaliseContainers(containers));
    };

    const onSkerritStatus = (status: SkerritStatus): void => {
      if (status.skerritId !== target.skerritId) return;
      const online = status.online;
      connection.online = online;
      host.setDriveInput(driveAllowed(online, lease.isOpen()));
      this.update({ isSkerritOnline: online });
      handleTelemetry(telemetryContainers(status.message));
      if (!live()) return;
      this.pushLog(`TARGET ${target.skerritId} // ${status.status.toUpperCase()}`);
      if (online) {
        Object.assign(tracker, newSequenceTracker());
        resumeDependents();
      } else {
        this.sendStandStill(gate);
        host.clearLocalMovement();
        this.dropDependents();
      }
    };

    const onDisconnect = (reason: string): void => {
      // Nothing of this connection may reach the next one.
      gate.discardBuffered();
      connection.online = false;
      host.setDriveInput(false);
      host.clearLocalMovement();
      this.update({ isConnected: false, isSkerritOnline: false, isConnecting: false });
      this.dropDependents();
      this.pushLog(`CONTROL LINK // CONNECTION LOST // ${reason}`);
    };

    listenHub(
      socket,
      {
        connect: onConnect,
        connectError: onConnectError,
        hardwareProfiles: (msg) => {
          if (msg.skerritId !== target.skerritId) return;
          if (msg.boardPreset !== null) host.adoptLinkBoard(msg.boardPreset);
          host.applyHardwareProfiles(msg.rules);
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
        disconnect: onDisconnect,
        skerritTelemetry: handleTelemetry,
        telemetry: handleTelemetry,
      },
      live,
    );
    socket.connect();
  }

  /** Brake release and every direction off, through the gate. */
  private sendStandStill(gate: OutboundGate): void {
    for (const frame of motionStopFrames(this.host.bindings())) {
      gate.send(OUTBOUND.profileCommand, frame);
    }
  }

  /** Closes the current link: stop sequence (if control was held), then every listener off. */
  close(final = false): void {
    const connection = this.connection;
    if (!connection || connection.closed) return;
    connection.lease?.dispose();
    connection.closed = true;
    this.host.setDriveInput(false);
    connection.detachManager();
    this.forEachController((c) => {
      c.detach(final);
    });
    const socket = connection.socket;
    if (socket) {
      (socket as unknown as { removeAllListeners?: () => void }).removeAllListeners?.();
      socket.disconnect();
    }
    this.cancelRelink();
    this.host.clearLocalMovement();
    this.connection = null;
  }

  private cancelRelink(): void {
    if (this.relinkTimer !== null) this.deps.timers.clearTimeout(this.relinkTimer);
    this.relinkTimer = null;
    if (this.getState().relinkPending) this.update({ relinkPending: false });
  }

  /**
   * RELINK: stops everything at once and re-opens the link 120 ms later with a new epoch.
   * Refused while connecting, while `refused` says so (the cockpit is leaving), or while a RELINK
   * is pending. Answers whether it went ahead.
   */
  relink(refused = false): boolean {
    const connection = this.connection;
    if (this.disposed || this.getState().isConnecting || refused) return false;
    if (this.relinkTimer !== null) return false;
    const gate = connection?.gate;
    if (gate) this.sendStandStill(gate);
    this.host.setDriveInput(false);
    this.update({ isConnecting: true, isSkerritOnline: false, relinkPending: true });
    this.host.clearLocalMovement();
    this.forEachController((c) => {
      c.suspend();
    });
    if (gate && !this.host.webrtcInUse()) {
      gate.send(OUTBOUND.cockpitCommand, {
        skerrit_id: connection.target.skerritId,
        event: 'camera:stream',
        payload: '0',
      });
    }
    const target = connection?.target;
    this.relinkTimer = this.deps.timers.setTimeout(() => {
      this.relinkTimer = null;
      this.update({ relinkPending: false, connectionEpoch: this.getState().connectionEpoch + 1 });
      if (target && !this.disposed) this.open(target);
    }, RELINK_DELAY_MS);
    return true;
  }

  /** Closes for good (the cockpit ends). */
  dispose(): void {
    this.close(true);
    this.cancelRelink();
    this.disposed = true;
  }
}
