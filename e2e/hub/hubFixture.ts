// The hub tests' tavrune-sim (the shared starter, on a free loopback port) and helpers to reach
// its control hub with the official Socket.IO client.
import { io, type Socket, type ManagerOptions, type SocketOptions } from 'socket.io-client';
import { connect } from 'node:net';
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

export interface RawAnswer {
  /** 0 when the connection ended without an answer. */
  status: number;
  body: string;
}

/**
 * One HTTP/1.1 request on a connection of its own, for holding a long poll while other requests
 * go by. `sent` resolves once the request is written; `answer` once the connection ends.
 */
export function rawHttpRequest(
  origin: string,
  method: string,
  target: string,
  body = '',
): { sent: Promise<void>; answer: Promise<RawAnswer> } {
  const url = new URL(origin);
  const socket = connect(Number(url.port), url.hostname);
  const chunks: Buffer[] = [];
  socket.on('data', (chunk: Buffer) => chunks.push(chunk));
  const answer = new Promise<RawAnswer>((resolve) => {
    socket.on('close', () => {
      const text = Buffer.concat(chunks).toString('utf8');
      const split = text.indexOf('\r\n\r\n');
      const status = /^HTTP\/1\.1 (\d{3})/.exec(text);
      resolve({
        status: status ? Number(status[1]) : 0,
        body: split < 0 ? '' : text.slice(split + 4),
      });
    });
    socket.on('error', () => undefined);
  });
  const sent = new Promise<void>((resolve, reject) => {
    socket.once('connect', () => {
      const head =
        `${method} ${target} HTTP/1.1\r\nHost: ${url.host}\r\nConnection: close\r\n` +
        `Content-Type: text/plain\r\nContent-Length: ${String(Buffer.byteLength(body))}\r\n\r\n`;
      socket.write(head + body, (error) => {
        if (error) reject(error);
        else resolve();
      });
    });
    socket.once('error', reject);
  });
  return { sent, answer };
}

/**
 * Returns once the simulator has taken in every request written before the call. The server
 * runs one event loop: a connection accepted in one turn is read at the latest in the next, so
 * after two round trips made one after the other every earlier request has been dispatched.
 */
export async function serverCaughtUp(origin: string): Promise<void> {
  for (let turn = 0; turn < 2; turn++) await (await fetch(`${origin}/account/v1/health`)).text();
}
