// Shared set-up of the session tests: a tavrune-sim on a free loopback port, the built UI served
// against it, and a fresh headless chromium.
import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync } from 'node:fs';
import path from 'node:path';
import type { BrowserContext, Page } from 'playwright-core';
import { buildDir } from '../lib/uiServer';

export function simPath(): string {
  return path.join(buildDir(), 'sim', 'tavrune-sim');
}

export function simBuilt(): boolean {
  return existsSync(simPath());
}

export interface RunningSim {
  origin: string;
  control<T = Record<string, unknown>>(method: string, route: string, body?: unknown): Promise<T>;
  stop(): Promise<void>;
}

/** Starts tavrune-sim on 127.0.0.1 with a port of its own choosing. */
export async function startSim(): Promise<RunningSim> {
  const child: ChildProcess = spawn(simPath(), ['--listen', '127.0.0.1:0'], {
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
  return {
    origin,
    async control<T>(method: string, route: string, body?: unknown): Promise<T> {
      const response = await fetch(`${origin}/_sim${route}`, {
        method,
        headers: body === undefined ? {} : { 'content-type': 'application/json' },
        body: body === undefined ? undefined : JSON.stringify(body),
      });
      const answer = (await response.json()) as T & { ok?: boolean; error?: string };
      if (!response.ok)
        throw new Error(`sim ${method} ${route}: ${answer.error ?? response.status}`);
      return answer;
    },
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

export const PROFILE_CACHE = 'tavrune.profile_cache.v3';
export const SKERRIT_CACHE = 'tavrune.operator_skerrits_cache.v3';
export const TORQUEL_CACHE = 'tavrune.torquel_cache.v1';

export interface CachedSkerrit {
  id: string;
  availability: string;
  image: unknown;
}

export async function cachedSkerrits(page: Page): Promise<CachedSkerrit[] | null> {
  const raw = await page.evaluate((key) => localStorage.getItem(key), SKERRIT_CACHE);
  if (raw === null) return null;
  return (JSON.parse(raw) as { robots: CachedSkerrit[] }).robots;
}

/**
 * Presses AUTHENTICATE, chooses the operator on the sim's sign-in page that opens in a new
 * browsing context, and answers the page that the sign-in site returned to.
 */
export async function signInThroughSim(
  context: BrowserContext,
  menu: Page,
  operatorName: string,
): Promise<Page> {
  const opened = context.waitForEvent('page');
  await menu.getByRole('button', { name: /AUTHENTICATE/ }).click();
  const signin = await opened;
  await signin.getByRole('button', { name: new RegExp(operatorName) }).click();
  // The sign-in site returns to the page origin with `token` (the development path).
  await signin.waitForURL((url) => !url.pathname.startsWith('/signin'));
  return signin;
}
