// The hub tests' tavrune-sim (the shared starter, on a free loopback port) and helpers to reach
// its control hub with the official Socket.IO client.
import { io, type Socket, type ManagerOptions, type SocketOptions } from 'socket.io-client';
import WebSocket from 'ws';
import { simAvailable as simBuilt, startSim, type RunningSim } from '../lib/sim';

export type HubSim = RunningSim;

export const simAvailable = simBuilt();

/** Starts tavrune-sim with the given extra flags. */
export function startHubSim(args: string[] = []): Promise<HubSim> {
  return startSim({ args });
}

/** A Socket.IO client with the console's options, not yet connected. */
export function cockpitSocket(
  origin: string,
  token: string,
  options: Partial<ManagerOptions & SocketOptions> = {},
): Socket {
  return io(origin, {
    autoConnect: false,
    transports: ['websocket', 'polling'],
    withCredentials: true,
    auth: { accessToken: token },
    reconnection: true,
    reconnectionAttempts: 5,
    timeout: 10_000,
    forceNew: true,
    ...options,
  });
}

/** Resolves with the arguments of the next `event` on the socket. */
export function next<T = unknown>(socket: Socket, event: string, timeoutMs = 10_000): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const timer = setTimeout(() => {
      socket.off(event, on);
      reject(new Error(`no ${event} within ${String(timeoutMs)} ms`));
    }, timeoutMs);
    const on = (value: T) => {
      clearTimeout(timer);
      socket.off(event, on);
      resolve(value);
    };
    socket.on(event, on);
  });
}

/** Resolves with the first `event` whose payload passes `test`. */
export function nextMatching<T>(
  socket: Socket,
  event: string,
  test: (value: T) => boolean,
  timeoutMs = 10_000,
): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const timer = setTimeout(() => {
      socket.off(event, on);
      reject(new Error(`no matching ${event} within ${String(timeoutMs)} ms`));
    }, timeoutMs);
    const on = (value: T) => {
      if (!test(value)) return;
      clearTimeout(timer);
      socket.off(event, on);
      resolve(value);
    };
    socket.on(event, on);
  });
}

/** Polls `probe` until it returns a value other than undefined. */
export async function waitFor<T>(
  probe: () => Promise<T | undefined> | T | undefined,
  what: string,
  timeoutMs = 10_000,
): Promise<T> {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (value !== undefined) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

export async function connected(socket: Socket): Promise<void> {
  const done = new Promise<void>((resolve, reject) => {
    socket.once('connect', () => {
      resolve();
    });
    socket.once('connect_error', (e: Error) => {
      reject(e);
    });
  });
  socket.connect();
  await done;
}

export interface LeaseState {
  protocolVersion: number;
  deviceId: string;
  serverTime: string;
  accessBasis: string | null;
  canControl: boolean;
  validUntil: string | null;
  lease: { leaseId: string; startedAt: string; expiresAt: string } | null;
}

export interface RecordEntry {
  seq: number;
  event: string;
  cockpit: string;
  payload: unknown;
  result?: string;
  received_at: string;
}

export interface RawLink {
  ws: WebSocket;
  frames: (string | Buffer)[];
  closed: Promise<number>;
  nextFrame(): Promise<string | Buffer>;
}

/** A bare Engine.IO WebSocket, for feeding the hub frames no client library would send. */
export async function rawWebSocket(origin: string): Promise<RawLink> {
  const ws = new WebSocket(`${origin.replace('http', 'ws')}/socket.io/?EIO=4&transport=websocket`);
  const frames: (string | Buffer)[] = [];
  const waiters: ((f: string | Buffer) => void)[] = [];
  ws.on('message', (data: Buffer, isBinary: boolean) => {
    const frame = isBinary ? data : data.toString();
    const waiter = waiters.shift();
    if (waiter) waiter(frame);
    else frames.push(frame);
  });
  const closed = new Promise<number>((resolve) => {
    ws.on('close', (code: number) => {
      resolve(code);
    });
  });
  await new Promise<void>((resolve, reject) => {
    ws.once('open', () => {
      resolve();
    });
    ws.once('error', reject);
  });
  return {
    ws,
    frames,
    closed,
    nextFrame: () => {
      const f = frames.shift();
      if (f !== undefined) return Promise.resolve(f);
      return new Promise((resolve) => waiters.push(resolve));
    },
  };
}

export function withTimeout<T>(p: Promise<T>, ms: number, what: string): Promise<T> {
  return Promise.race([
    p,
    new Promise<T>((_, reject) =>
      setTimeout(() => {
        reject(new Error(`${what} did not happen within ${String(ms)} ms`));
      }, ms),
    ),
  ]);
}
