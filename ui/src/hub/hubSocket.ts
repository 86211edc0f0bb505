// The small part of a Socket.IO client socket that the link, the lease and the gate rely on, and
// the one way to open a connection to the control hub. The real socket satisfies it; tests pass a
// fake that records the frames it was given.

import { io, type ManagerOptions, type SocketOptions } from 'socket.io-client';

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

export const RECONNECTION_ATTEMPTS = 5;

/** The socket options of the hub link, exactly. */
export function hubSocketOptions(authToken: string): Partial<ManagerOptions & SocketOptions> {
  return {
    autoConnect: false,
    transports: ['websocket', 'polling'],
    withCredentials: true,
    auth: { accessToken: authToken },
    reconnection: true,
    reconnectionAttempts: RECONNECTION_ATTEMPTS,
    timeout: 10_000,
  };
}

export type SocketFactory = (url: string, authToken: string) => LinkSocket;

export const createHubSocket: SocketFactory = (url, authToken) =>
  io(url, hubSocketOptions(authToken)) as unknown as LinkSocket;
