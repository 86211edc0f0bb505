// The small part of a Socket.IO client socket that the link, the lease and the gate rely on.
// The real socket satisfies it; tests pass a fake that records the frames it was given.

export type HubListener = (...args: never[]) => void;

/** Emitting with a time-out on the acknowledgement (`socket.timeout(ms).emit(...)`). */
export interface TimedEmitter {
  emit(event: string, ...args: unknown[]): unknown;
}

export interface HubSocket {
  readonly connected: boolean;
  on(event: string, listener: HubListener): unknown;
  off(event: string, listener?: HubListener): unknown;
  emit(event: string, ...args: unknown[]): unknown;
  timeout(ms: number): TimedEmitter;
}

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

/** A mutable flag shared with the cockpit; React's `useRef` objects fit. */
export interface Ref<T> {
  current: T;
}
