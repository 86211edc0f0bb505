// The control hub's message set as the Deck UI speaks it: every event it sends to the hub or
// receives from it, each name spelled here and nowhere else. An outbound entry carries the
// payload type and whether the outbound gate holds it back unless control is open (the gate's set
// is read from here); an inbound entry carries the parser that checks its payload before any
// handler sees it. Handlers are registered through `listenHub`, sends go through `emitHub` (or the
// outbound gate's `send`). A screen with hub messages of its own adds its entries here and keeps
// its payload rules in its own folder.
//
// A parser answers IGNORED for a message that cannot be this event at all; a message that is
// well-formed but refused (a lease state that breaks a rule, an unknown auth status) still reaches
// its handler, because refusing is the handler's decision to act on (control is dropped).

import { isRecord, type JsonRecord } from '../shared/json';
import { parseLeaseState, type LeaseState } from './leaseState';
import { telemetryContainers, type Container } from './telemetry';

export const IGNORED: unique symbol = Symbol('ignored hub message');

/** An event the Deck UI sends; `Args` are its arguments after the name (type only). */
export interface Outbound<Args extends unknown[]> {
  readonly name: string;
  /** Held back by the outbound gate unless the control lease is open. */
  readonly gated: boolean;
  /** Never set: carries the argument types. */
  readonly args?: Args;
}

/** An event the Deck UI receives, with the parser its payload passes first. */
export interface Inbound<T> {
  readonly name: string;
  readonly parse: (raw: unknown) => T | typeof IGNORED;
}

function outbound<Args extends unknown[]>(name: string, gated: boolean): Outbound<Args> {
  return { name, gated };
}

function inbound<T>(name: string, parse: (raw: unknown) => T | typeof IGNORED): Inbound<T> {
  return { name, parse };
}

// ---- payloads -----------------------------------------------------------------------------

/** Switches a hardware profile on or off; `value` only for drive power and servo angle. */
export interface ProfileCommand {
  profile_id: string;
  /** Left out only by the servo position selector. */
  enabled?: boolean;
  value?: number;
}

export type CameraEvent = 'camera:stream' | 'camera:fps' | 'camera:framesize' | 'camera:quality';

export interface CockpitCommand {
  readonly skerrit_id: string;
  readonly event: CameraEvent;
  /** Always a string, also for numbers. */
  readonly payload: string;
}

export interface VideoSignal {
  readonly session_id: string;
  readonly type: 'offer' | 'candidate';
  /** The SDP, a candidate line, or "end-of-candidates". */
  readonly sdp: string;
}

/** `auth_state`: anything but "success" or "pending" refuses the cockpit. */
export type AuthStatus = 'success' | 'pending' | 'refused';

export interface SkerritStatus {
  readonly skerritId: string;
  readonly online: boolean;
  /** The status word as the log shows it (before upper-casing). */
  readonly status: string;
  /** The whole message: a status may carry readings too. */
  readonly message: JsonRecord;
}

export interface HardwareProfilesMessage {
  readonly skerritId: string;
  /** The board kind the hub names, or null. */
  readonly boardPreset: string | null;
  readonly rules: readonly unknown[];
}

export interface HardwareProfileResult {
  readonly profileId: string;
  readonly success: boolean;
  /** The hub's reason when it refused, or null. */
  readonly error: string | null;
}

// ---- the table ----------------------------------------------------------------------------

/** Events the Deck UI sends. */
export const OUTBOUND = {
  authCockpit: outbound<[{ skerrit_id: string }]>('auth_cockpit', false),
  /** Sent with an acknowledgement (`socket.timeout(ms).emit`). */
  timeSync: outbound<[Record<string, never>]>('time:sync', false),
  videoDiscover: outbound<[]>('video:discover', false),
  videoClose: outbound<[{ session_id: string }]>('video:close', false),
  profileCommand: outbound<[ProfileCommand]>('profile_command', true),
  cockpitCommand: outbound<[CockpitCommand]>('cockpit_command', true),
  controlCommand: outbound<[{ type: 'system'; action: 'ble_scan' }]>('control_command', true),
  videoOpen: outbound<[{ protocol: string; profile: string }]>('video:open', true),
  videoSignal: outbound<[VideoSignal]>('video:signal', true),
  audioVolume: outbound<[{ session_id: string; percent: number }]>('audio:volume', true),
  lanyxMenuGet: outbound<[{ target_id: string }]>('lanyx:menu.get', true),
  lanyxExec: outbound<[{ target_id: string; item_id: string; value?: unknown }]>(
    'lanyx:exec',
    true,
  ),
  lanyxPaymentInit: outbound<[{ target_id: string; item_id: string }]>('lanyx:payment.init', true),
  lanyxPaymentClaim: outbound<[{ payment_intent_id: string; target_id: string }]>(
    'lanyx:payment.claim',
    true,
  ),
  lanyxRequest: outbound<[{ target_device_id: string; kind: string }]>('lanyx:request', true),
  lanyxRequestRespond: outbound<[{ request_id: string; accepted: boolean }]>(
    'lanyx:request.respond',
    true,
  ),
} as const;

const asIs = (raw: unknown): unknown => raw;

const recordOrIgnored = (raw: unknown): JsonRecord | typeof IGNORED =>
  isRecord(raw) ? raw : IGNORED;

const containersOrIgnored = (raw: unknown): Container[] | typeof IGNORED => {
  const containers = telemetryContainers(raw);
  return containers.length > 0 ? containers : IGNORED;
};

/** Events the Deck UI receives: the connection's own events first, then the hub's. */
export const INBOUND = {
  connect: inbound<undefined>('connect', () => undefined),
  connectError: inbound<string>('connect_error', (err) =>
    isRecord(err) && typeof err.message === 'string' ? err.message : String(err),
  ),
  disconnect: inbound<string>('disconnect', (reason) => String(reason)),

  authState: inbound<AuthStatus>('auth_state', (raw) => {
    const status = isRecord(raw) ? raw.status : undefined;
    return status === 'success' || status === 'pending' ? status : 'refused';
  }),
  /** null: a lease state that broke a rule (the lease drops control on it). */
  leaseState: inbound<LeaseState | null>('lease_state', parseLeaseState),
  skerritStatus: inbound<SkerritStatus>('skerrit_status', (raw) => {
    if (!isRecord(raw) || typeof raw.skerrit_id !== 'string') return IGNORED;
    const status = typeof raw.status === 'string' ? raw.status : JSON.stringify(raw.status ?? '');
    return { skerritId: raw.skerrit_id, online: raw.status === 'online', status, message: raw };
  }),
  skerritTelemetry: inbound<Container[]>('skerrit_telemetry', containersOrIgnored),
  telemetry: inbound<Container[]>('telemetry', containersOrIgnored),
  hardwareProfiles: inbound<HardwareProfilesMessage>('hardware_profiles', (raw) => {
    if (!isRecord(raw) || typeof raw.skerrit_id !== 'string') return IGNORED;
    const preset = raw.board_preset;
    return {
      skerritId: raw.skerrit_id,
      boardPreset: typeof preset === 'string' && preset !== '' ? preset : null,
      rules: Array.isArray(raw.rules) ? (raw.rules as unknown[]) : [],
    };
  }),
  hardwareProfileResult: inbound<HardwareProfileResult>('hardware_profile_result', (raw) => {
    if (!isRecord(raw)) return IGNORED;
    const id = raw.profile_id;
    if (typeof id !== 'string' && typeof id !== 'number') return IGNORED;
    const profileId = String(id);
    if (profileId === '') return IGNORED;
    const error = typeof raw.error === 'string' && raw.error !== '' ? raw.error : null;
    return { profileId, success: raw.success === true, error };
  }),
  /** One JPEG frame: raw bytes or `{data: [byte, …]}`; the frame path reads it. */
  deckVideo: inbound<unknown>('deck:video', asIs),

  // The media link: the media controller checks them against its Skerrit and session.
  videoCapabilities: inbound<JsonRecord>('video:capabilities', recordOrIgnored),
  videoSession: inbound<JsonRecord>('video:session', recordOrIgnored),
  videoSignal: inbound<JsonRecord>(OUTBOUND.videoSignal.name, recordOrIgnored),
  videoState: inbound<JsonRecord>('video:state', recordOrIgnored),
  videoClose: inbound<JsonRecord>(OUTBOUND.videoClose.name, recordOrIgnored),
  videoError: inbound<string>('video:error', (raw) =>
    isRecord(raw) && typeof raw.reason === 'string' ? raw.reason.trim() : '',
  ),
  audioVolumeState: inbound<JsonRecord>('audio:volume_state', recordOrIgnored),

  // The Lanyx panel: its protocol module reads each payload member by member.
  bleRoster: inbound<unknown>('ble_roster', asIs),
  bleActionResult: inbound<unknown>('ble_action_result', asIs),
  lanyxMenu: inbound<unknown>('lanyx:menu', asIs),
  lanyxMenuUpdated: inbound<unknown>('lanyx:menu.updated', asIs),
  lanyxResult: inbound<unknown>('lanyx:result', asIs),
  lanyxPaymentReady: inbound<unknown>('lanyx:payment.ready', asIs),
  lanyxPaymentClaimed: inbound<unknown>('lanyx:payment.claimed', asIs),
  lanyxRequestIncoming: inbound<unknown>('lanyx:request.incoming', asIs),
  lanyxRequestSent: inbound<unknown>('lanyx:request.sent', asIs),
  lanyxRequestResolved: inbound<unknown>('lanyx:request.resolved', asIs),
  lanyxRequestAck: inbound<unknown>('lanyx:request.ack', asIs),
  lanyxError: inbound<unknown>('lanyx:error', asIs),
} as const;

/** The connection manager's own event (on `socket.io`, not on the socket). */
export const RECONNECT_ATTEMPT = 'reconnect_attempt';

export type OutboundName = keyof typeof OUTBOUND;
export type InboundName = keyof typeof INBOUND;
export type InboundPayload<K extends InboundName> =
  (typeof INBOUND)[K] extends Inbound<infer T> ? T : never;

const GATED: ReadonlySet<string> = new Set(
  Object.values(OUTBOUND)
    .filter((message) => message.gated)
    .map((message) => message.name),
);
const SENDABLE: ReadonlySet<string> = new Set(
  Object.values(OUTBOUND).map((message) => message.name),
);

/** Whether an event is a command that only passes while control is open. */
export function isGatedEvent(name: string): boolean {
  return GATED.has(name);
}

/** Whether the Deck UI sends this event at all; anything else never reaches the hub. */
export function isOutboundEvent(name: string): boolean {
  return SENDABLE.has(name);
}

/** Anything that can emit on a hub socket (the socket, or the outbound gate's send). */
export interface HubEmitter {
  emit(event: string, ...args: unknown[]): unknown;
}

/** Sends one event by its table entry; on the hub socket this passes the outbound gate. */
export function emitHub<A extends unknown[]>(
  socket: HubEmitter,
  message: Outbound<A>,
  ...args: A
): void {
  socket.emit(message.name, ...args);
}

export type HubHandlers = {
  readonly [K in InboundName]?: (payload: InboundPayload<K>) => void;
};

interface ListenTarget {
  on(event: string, listener: (raw: unknown) => void): unknown;
  off(event: string, listener: (raw: unknown) => void): unknown;
}

/**
 * Registers handlers by table entry: each payload passes its parser first, IGNORED messages go
 * nowhere, and nothing runs once `live()` answers false. Answers the function that removes them.
 */
export function listenHub(
  socket: ListenTarget,
  handlers: HubHandlers,
  live: () => boolean = () => true,
): () => void {
  const registered: [string, (raw: unknown) => void][] = [];
  for (const key of Object.keys(handlers) as InboundName[]) {
    const handler = handlers[key] as ((payload: unknown) => void) | undefined;
    if (!handler) continue;
    const { name, parse } = INBOUND[key] as Inbound<unknown>;
    const listener = (raw: unknown): void => {
      if (!live()) return;
      const payload = parse(raw);
      if (payload !== IGNORED) handler(payload);
    };
    socket.on(name, listener);
    registered.push([name, listener]);
  }
  return () => {
    for (const [name, listener] of registered) socket.off(name, listener);
    registered.length = 0;
  };
}
