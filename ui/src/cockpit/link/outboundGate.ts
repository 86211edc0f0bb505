// The outbound gate: every command the Deck UI sends to the hub passes here. Commands go out only
// while the control lease allows them; anything else is dropped without a trace (no queue, no
// error). Events outside the message set never leave. The gate also remembers which hardware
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
  /** Sends one event of the message set through the gate; answers whether it went out. */
  send<A extends unknown[]>(message: Outbound<A>, ...args: A): boolean;
}

type Emit = (event: string, ...args: unknown[]) => unknown;

/**
 * Wraps the socket's `emit` so that every sender, whoever holds the socket, goes through the gate.
 * While the socket is down nothing is handed to it at all: the client library would otherwise
 * buffer the frame and replay it after reconnecting.
 */
export function installOutboundGate(socket: HubSocket): OutboundGate {
  const original: Emit = socket.emit.bind(socket);
  let predicate: GatePredicate = () => false;
  const activatedProfiles = new Set<string>();

  const allows = (event: string): boolean => {
    if (!socket.connected || !isOutboundEvent(event)) return false;
    return !isGatedEvent(event) || predicate(event);
  };

  const sendNamed = (event: string, ...args: unknown[]): boolean => {
    if (!allows(event)) return false;
    if (event === OUTBOUND.profileCommand.name) {
      const payload = args[0];
      if (isRecord(payload) && typeof payload.profile_id === 'string') {
        if (payload.enabled === false) activatedProfiles.delete(payload.profile_id);
        else activatedProfiles.add(payload.profile_id);
      }
    }
    original(event, ...args);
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
    send: (message, ...args) => sendNamed(message.name, ...args),
  };
}
