// A tavrune-sim of the hub tests' own, on a free loopback port, and helpers to reach its control
// hub with the official Socket.IO client.
import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { io, type Socket, type ManagerOptions, type SocketOptions } from 'socket.io-client';

export function simExecutable(): string {
  const buildDir =
    process.env.HELMBAY_BUILD_DIR ?? path.resolve(import.meta.dirname, '../../build');
  return path.join(buildDir, 'sim', 'tavrune-sim');
}

export const simAvailable = existsSync(simExecutable());

export interface HubSim {
  origin: string;
  control<T = Record<string, unknown>>(method: string, route: string, body?: unknown): Promise<T>;
  token(subject: string, lifetimeSeconds?: number): Promise<string>;
  stderr(): string;
  stop(): Promise<void>;
}

/** Starts tavrune-sim on 127.0.0.1 with a port of its own choosing; extra arguments appended. */
export async function startHubSim(args: string[] = []): Promise<HubSim> {
  const child: ChildProcess = spawn(simExecutable(), ['--listen', '127.0.0.1:0', ...args], {
    stdio: ['ignore', 'pipe', 'pipe'],
    env: { ...process.env, QT_QPA_PLATFORM: 'offscreen' },
  });
  let stderr = '';
  child.stderr?.on('data', (c: Buffer) => (stderr += c.toString()));
  const origin = await new Promise<string>((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => {
      reject(new Error(`tavrune-sim did not start:\n${stderr}`));
    }, 20_000);
    child.stdout?.on('data', (c: Buffer) => {
      out += c.toString();
      const match = /listening on (http:\/\/127\.0\.0\.1:\d+)/.exec(out);
      if (match?.[1]) {
        clearTimeout(timer);
        resolve(match[1]);
      }
    });
    child.once('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`tavrune-sim ended with ${String(code)}:\n${stderr}`));
    });
  });
  const control = async <T>(method: string, route: string, body?: unknown): Promise<T> => {
    const response = await fetch(`${origin}/_sim${route}`, {
      method,
      headers: body === undefined ? {} : { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const answer = (await response.json()) as T & { error?: string };
    if (!response.ok) throw new Error(`sim ${method} ${route}: ${answer.error ?? response.status}`);
    return answer;
  };
  return {
    origin,
    control,
    async token(subject, lifetimeSeconds) {
      const body: Record<string, unknown> = { subject };
      if (lifetimeSeconds !== undefined) body.lifetime_s = lifetimeSeconds;
      return (await control<{ token: string }>('POST', '/tokens', body)).token;
    },
    stderr: () => stderr,
    stop: () =>
      new Promise<void>((resolve) => {
        if (child.exitCode !== null || child.signalCode !== null) {
          resolve();
          return;
        }
        const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
        child.once('exit', () => {
          clearTimeout(timer);
          resolve();
        });
        child.kill('SIGTERM');
      }),
  };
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
