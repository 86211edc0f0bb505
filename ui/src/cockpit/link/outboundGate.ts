// The outbound gate: every command the Deck UI sends to the hub passes here. Commands go out only
// while the control lease allows them; anything else is dropped without a trace (no queue, no
// error). Messages that only stop something (a profile switched off, the camera stream off) pass
// whenever the connection can carry them, even when the lease ran out before the stop sequence
// did. Events outside the message set never leave. The gate also remembers which hardware
// profiles it let switch on, so that losing control can switch every one of them off again.

import { isRecord } from '../../shared/json';
import type { HubSocket } from '../../hub/hubSocket';
import { isGatedEvent, isOutboundEvent, OUTBOUND, type Outbound } from '../../hub/messages';

export type GatePredicate = (event: string) => boolean;

export interface OutboundGate {
  /** Profiles switched on through the gate and not yet switched off. */
  readonly activatedProfiles: Set<string>;
  /** Installs the control lease's rule; until then every gated event is refused. */
  setPredicate(predicate: GatePredicate): void;
  /** Whether an event would pass right now (ungated events: whenever the socket is up). */
  allows(event: string): boolean;
  /** Throws away whatever the client library holds back for the next connection. */
  discardBuffered(): void;
  /** Sends one event of the message set through the gate; answers whether it went out. */
  send<A extends unknown[]>(message: Outbound<A>, ...args: A): boolean;
}

type Emit = (event: string, ...args: unknown[]) => unknown;

/**
 * What the Socket.IO client exposes of its own sending decision: it writes a frame at once only
 * while connected and its heartbeat deadline has not passed (`_hasPingExpired`); otherwise it keeps
 * the frame in `sendBuffer` and writes it on the next connection, before anything else.
 */
interface BufferingSocket {
  readonly connected: boolean;
  readonly sendBuffer?: unknown[];
  readonly io?: { readonly engine?: { _hasPingExpired?: () => boolean } | null };
}

/** Whether the client library would write a frame now rather than buffer it for later. */
function writesNow(socket: BufferingSocket): boolean {
  if (!socket.connected) return false;
  // After a suspend the heartbeat deadline has passed while `connected` still says true.
  const engine = socket.io?.engine;
  return !(engine && typeof engine._hasPingExpired === 'function' && engine._hasPingExpired());
}

/** A message that can only stop something: a profile switched off, the camera stream off. */
export function isStopOnly(event: string, args: readonly unknown[]): boolean {
  const payload = args[0];
  if (!isRecord(payload)) return false;
  if (event === OUTBOUND.profileCommand.name) {
    return typeof payload.profile_id === 'string' && payload.enabled === false;
  }
  if (event === OUTBOUND.cockpitCommand.name) {
    return payload.event === 'camera:stream' && payload.payload === '0';
  }
  return false;
}

/**
 * Wraps the socket's `emit` so that every sender, whoever holds the socket, goes through the gate.
 * Nothing is handed to the socket unless the client library would write it at once: it would
 * otherwise buffer the frame and replay it after reconnecting, ahead of `auth_cockpit`. Should the
 * library buffer a frame all the same, the gate takes it back.
 */
export function installOutboundGate(socket: HubSocket): OutboundGate {
  const original: Emit = socket.emit.bind(socket);
  const buffering = socket as HubSocket & BufferingSocket;
  let predicate: GatePredicate = () => false;
  const activatedProfiles = new Set<string>();

  const allows = (event: string): boolean => {
    if (!writesNow(buffering) || !isOutboundEvent(event)) return false;
    return !isGatedEvent(event) || predicate(event);
  };

  const passes = (event: string, args: readonly unknown[]): boolean => {
    if (!writesNow(buffering) || !isOutboundEvent(event)) return false;
    return !isGatedEvent(event) || isStopOnly(event, args) || predicate(event);
  };

  const emptyBuffer = (from = 0): boolean => {
    const buffer = buffering.sendBuffer;
    if (!Array.isArray(buffer) || buffer.length <= from) return false;
    buffer.splice(from);
    return true;
  };

  const sendNamed = (event: string, ...args: unknown[]): boolean => {
    if (!passes(event, args)) return false;
    const buffered = buffering.sendBuffer?.length ?? 0;
    original(event, ...args);
    if (emptyBuffer(buffered)) return false;
    if (event === OUTBOUND.profileCommand.name) {
      const payload = args[0];
      if (isRecord(payload) && typeof payload.profile_id === 'string') {
        if (payload.enabled === false) activatedProfiles.delete(payload.profile_id);
        else activatedProfiles.add(payload.profile_id);
      }
    }
    return true;
  };

  (socket as { emit: Emit }).emit = (event: string, ...args: unknown[]) => {
    sendNamed(event, ...args);
    return socket;
  };

  return {
    activatedProfiles,
    setPredicate: (next) => {
      predicate = next;
    },
    allows,
    discardBuffered: () => {
      emptyBuffer();
    },
    send: (message, ...args) => sendNamed(message.name, ...args),
  };
}
