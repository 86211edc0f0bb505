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

/** The timers a state machine uses; tests pass fake ones. */
export interface Timers {
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
  setInterval(fn: () => void, ms: number): unknown;
  clearInterval(handle: unknown): void;
}

export const browserTimers: Timers = {
  setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
  clearTimeout: (handle) => {
    globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>);
  },
  setInterval: (fn, ms) => globalThis.setInterval(fn, ms),
  clearInterval: (handle) => {
    globalThis.clearInterval(handle as ReturnType<typeof setInterval>);
  },
};

/** A mutable flag shared with the cockpit; React's `useRef` objects fit. */
export interface Ref<T> {
  current: T;
}

export function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}
