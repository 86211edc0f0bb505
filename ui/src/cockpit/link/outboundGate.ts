// The outbound gate: every command the Deck UI sends to the hub passes here. Commands go out only
// while the control lease allows them; anything else is dropped without a trace (no queue, no
// error). The gate also remembers which hardware profiles it let switch on, so that losing control
// can switch every one of them off again.

import { isRecord } from '../../shared/json';
import type { HubSocket } from './hubSocket';

const GATED_EVENTS: ReadonlySet<string> = new Set([
  'profile_command',
  'cockpit_command',
  'control_command',
  'video:open',
  'video:signal',
  'audio:volume',
]);

/** Whether an event is a command that only passes while control is open. */
export function isGatedEvent(event: string): boolean {
  return GATED_EVENTS.has(event) || event.startsWith('lanyx:');
}

export type GatePredicate = (event: string) => boolean;

export interface OutboundGate {
  /** Profiles switched on through the gate and not yet switched off. */
  readonly activatedProfiles: Set<string>;
  /** Installs the control lease's rule; until then every gated event is refused. */
  setPredicate(predicate: GatePredicate): void;
  /** Whether a gated event would pass right now (true for other events while connected). */
  allows(event: string): boolean;
  /** Sends through the gate (the same as the socket's wrapped `emit`). */
  send(event: string, ...args: unknown[]): boolean;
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
    if (!socket.connected) return false;
    return !isGatedEvent(event) || predicate(event);
  };

  const send = (event: string, ...args: unknown[]): boolean => {
    if (!allows(event)) return false;
    if (event === 'profile_command') {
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
    send(event, ...args);
    return socket;
  };

  return {
    activatedProfiles,
    setPredicate: (next) => {
      predicate = next;
    },
    allows,
    send,
  };
}
