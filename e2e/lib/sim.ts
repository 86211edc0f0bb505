// Starts tavrune-sim for an end-to-end test: on 127.0.0.1 with a port of its own choosing, an
// optional scenario file and extra flags; waits for its ready line; exposes its origin, its
// control endpoint (/_sim/...) and a way to stop it. The program is taken from
// $HELMBAY_BUILD_DIR/sim/tavrune-sim (default build/ at the repository root).
import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync } from 'node:fs';
import path from 'node:path';

export function simExecutable(): string {
  const buildDir =
    process.env.HELMBAY_BUILD_DIR ?? path.resolve(import.meta.dirname, '../../build');
  return path.join(path.resolve(buildDir), 'sim', 'tavrune-sim');
}

/** Whether the program has been built (tests skip themselves otherwise). */
export function simAvailable(): boolean {
  return existsSync(simExecutable());
}

/** The headers the console sends with an authorised request to the account API. */
export function sessionHeaders(token: string): Record<string, string> {
  return { Authorization: `Bearer ${token}`, rid: 'session', 'st-auth-mode': 'header' };
}

export interface SimStartOptions {
  /** Scenario file (JSON); the built-in demo scenario without it. */
  scenario?: string;
  /** Further flags, e.g. ['--fault', 'GET /account/v1/health status=503', '--clock-shift', '2h']. */
  args?: string[];
  /** Log one line per request on stderr (default false: tests read stderr only on failure). */
  logRequests?: boolean;
  /** Extra environment variables. */
  env?: Record<string, string>;
  /** How long to wait for the ready line (default 20 s). */
  startTimeoutMs?: number;
}

export interface FaultRule {
  method?: string;
  path: string;
  status?: number;
  malformed?: boolean;
  drop?: boolean;
  delay_ms?: number;
  times?: number;
}

export interface RunningSim {
  /** http://127.0.0.1:PORT */
  origin: string;
  port: number;
  /** The program's process id (benchmarks read its CPU time and pin it to a core). */
  pid: number;
  /** Calls the control endpoint: control('POST', '/presence', {...}) reaches POST /_sim/presence. */
  control<T = Record<string, unknown>>(method: string, route: string, body?: unknown): Promise<T>;
  /** A signed token for an operator of the scenario. */
  token(subject: string, lifetimeSeconds?: number): Promise<string>;
  /** Adds a fault rule; returns its id. */
  fault(rule: FaultRule): Promise<number>;
  clearFaults(): Promise<void>;
  setPresence(skerritId: string, presence: 'online' | 'offline' | 'maintenance'): Promise<void>;
  /** Moves the service clock by ms (relative to its current shift). */
  advanceClock(ms: number): Promise<void>;
  /** Everything the program wrote on stderr so far. */
  stderr(): string;
  /** Stops the program (SIGTERM, then SIGKILL after 5 s) and waits for its end. */
  stop(): Promise<void>;
}

export async function startSim(options: SimStartOptions = {}): Promise<RunningSim> {
  const args = ['--listen', '127.0.0.1:0'];
  if (options.scenario) args.push('--scenario', options.scenario);
  if (!options.logRequests) args.push('--quiet');
  args.push(...(options.args ?? []));
  const child: ChildProcess = spawn(simExecutable(), args, {
    stdio: ['ignore', 'pipe', 'pipe'],
    env: { ...process.env, QT_QPA_PLATFORM: 'offscreen', ...options.env },
  });
  let stderr = '';
  child.stderr?.on('data', (chunk: Buffer) => (stderr += chunk.toString()));

  const origin = await new Promise<string>((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`tavrune-sim gave no ready line:\n${stderr}`));
    }, options.startTimeoutMs ?? 20_000);
    child.stdout?.on('data', (chunk: Buffer) => {
      out += chunk.toString();
      const match = /^tavrune-sim listening on (http:\/\/127\.0\.0\.1:\d+)$/m.exec(out);
      if (match?.[1]) {
        clearTimeout(timer);
        resolve(match[1]);
      }
    });
    child.once('error', (error) => {
      clearTimeout(timer);
      reject(error);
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
    if (!response.ok)
      throw new Error(`sim ${method} ${route}: ${answer.error ?? String(response.status)}`);
    return answer;
  };

  return {
    origin,
    port: Number(new URL(origin).port),
    pid: child.pid ?? 0,
    control,
    async token(subject, lifetimeSeconds) {
      const body: Record<string, unknown> = { subject };
      if (lifetimeSeconds !== undefined) body.lifetime_s = lifetimeSeconds;
      return (await control<{ token: string }>('POST', '/tokens', body)).token;
    },
    async fault(rule) {
      return (await control<{ id: number }>('POST', '/faults', rule)).id;
    },
    async clearFaults() {
      await control('DELETE', '/faults');
    },
    async setPresence(skerritId, presence) {
      await control('POST', '/presence', { skerrit_id: skerritId, presence });
    },
    async advanceClock(ms) {
      await control('POST', '/clock', { advance_ms: ms });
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
