// Shared steps of the update tests: the release bundles of the build, installing one for a
// private home the way an operator does (install.sh), a scenario whose release server publishes
// chosen bundles, signing in inside the Shell and driving the update panel.
import { execFile } from 'node:child_process';
import {
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  readdirSync,
  readlinkSync,
  rmSync,
  writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { buildDir, type ShellApp } from '../lib/shellApp';
import { clickButton } from '../lib/shellSteps';

const run = promisify(execFile);
const repoRoot = path.resolve(import.meta.dirname, '../..');

export interface Bundles {
  /** The version this build is (the console under test). */
  current: string;
  /** The release one patch above, built beside it for these tests. */
  next: string;
  path(version: string): string;
}

/** The update bundles in build/bundles/, or null when they were not built. */
export function releaseBundles(): Bundles | null {
  const dir = path.join(buildDir(), 'bundles');
  if (!existsSync(dir)) return null;
  const versions = readdirSync(dir)
    .map((name) => /^helmbay-(\d+\.\d+\.\d+)-linux-x86_64\.tar\.gz$/.exec(name)?.[1])
    .filter((v): v is string => v !== undefined)
    .sort((a, b) => {
      const pa = a.split('.').map(Number);
      const pb = b.split('.').map(Number);
      return pa[0] - pb[0] || pa[1] - pb[1] || pa[2] - pb[2];
    });
  if (versions.length < 2) return null;
  return {
    current: versions[0],
    next: versions[versions.length - 1],
    path: (version) => path.join(dir, `helmbay-${version}-linux-x86_64.tar.gz`),
  };
}

/** The installation of a home (install.sh's default place). */
export function installRoot(env: NodeJS.ProcessEnv): string {
  return path.join(env.XDG_DATA_HOME ?? path.join(env.HOME ?? '', '.local/share'), 'helmbay');
}

/** Unpacks a bundle and runs its install.sh for the home of env; returns the program to start. */
export async function installBundle(bundle: string, env: NodeJS.ProcessEnv): Promise<string> {
  const unpacked = mkdtempSync(path.join(tmpdir(), 'helmbay-bundle-'));
  try {
    await run('tar', ['-xzf', bundle, '-C', unpacked]);
    await run(path.join(unpacked, 'install.sh'), [], { env });
  } finally {
    rmSync(unpacked, { recursive: true, force: true });
  }
  return path.join(installRoot(env), 'current', 'bin', 'helmbay');
}

export interface Layout {
  current: string | null;
  previous: string | null;
  versions: string[];
  downloads: string[];
}

/** What the installation holds now. */
export function layoutOf(root: string): Layout {
  const link = (name: string) => {
    try {
      return readlinkSync(path.join(root, name));
    } catch {
      return null;
    }
  };
  const list = (dir: string) => (existsSync(dir) ? readdirSync(dir).sort() : []);
  return {
    current: link('current'),
    previous: link('previous'),
    versions: list(path.join(root, 'versions')),
    downloads: list(path.join(root, 'downloads')),
  };
}

/**
 * A signed-looking copy of a bundle whose program ends at once: a release that passes every
 * check but cannot start.
 */
export async function brokenBundle(from: string, version: string, dir: string): Promise<string> {
  const tree = mkdtempSync(path.join(dir, 'broken-'));
  await run('tar', ['-xzf', from, '-C', tree]);
  writeFileSync(path.join(tree, 'bin', 'helmbay'), '#!/bin/sh\nexit 3\n', { mode: 0o755 });
  writeFileSync(
    path.join(tree, 'bundle.json'),
    JSON.stringify({ product: 'HELMBAY', version, target: 'linux-x86_64' }),
  );
  const out = path.join(dir, `helmbay-${version}-linux-x86_64.tar.gz`);
  await run('tar', ['--format=ustar', '-czf', out, '-C', tree, '.']);
  return out;
}

export interface ReleaseEntry {
  version: string;
  notes?: string;
  pubDate?: string;
  bundle?: string;
  package?: string | { bytes: number };
}

/** The demo scenario with a release list, written into dir; returns its path. */
export function releaseScenario(dir: string, releases: ReleaseEntry[]): string {
  mkdirSync(dir, { recursive: true });
  const demo = JSON.parse(
    readFileSync(path.join(repoRoot, 'sim/scenarios/demo.json'), 'utf8'),
  ) as Record<string, unknown>;
  const file = path.join(dir, 'releases-scenario.json');
  writeFileSync(file, JSON.stringify({ ...demo, releases }));
  return file;
}

/** Every Skerrit id of the demo scenario. */
export function demoSkerritIds(): string[] {
  const demo = JSON.parse(readFileSync(path.join(repoRoot, 'sim/scenarios/demo.json'), 'utf8')) as {
    skerrits: { id: string }[];
  };
  return demo.skerrits.map((s) => s.id);
}

/** Writes the stored standby flag of each Skerrit (as a cockpit does). */
export async function setStandby(app: ShellApp, ids: string[], standby: boolean): Promise<void> {
  await app.evaluate(`(() => {
    for (const id of ${JSON.stringify(ids)}) {
      localStorage.setItem('tavrune.skerritControlSettings.v1.' + id, JSON.stringify({ isFeedPaused: ${String(standby)} }));
    }
    return true;
  })()`);
}

/**
 * Puts every Skerrit in standby and has the open panel verify it (a change made in this window
 * raises no storage event here, as it would in another window).
 */
export async function allInStandby(app: ShellApp, ids: string[]): Promise<void> {
  await setStandby(app, ids, true);
  await app.page.waitFor(clickButton('CHECK DEVICE STATUS'), 20_000);
  await app.page.waitFor(
    `(document.querySelector('.update-standby')?.textContent || '').startsWith('All ') || undefined`,
    20_000,
  );
}

/** Opens the settings screen from the main menu (or stays on it). */
export async function openSettings(app: ShellApp): Promise<void> {
  // The menu entry's text also holds its description.
  await app.page.waitFor(
    `document.querySelector('.module--update') ? true : ([...document.querySelectorAll('button')].find((b) => (b.textContent || '').includes('HELMBAY SETTINGS'))?.click(), undefined)`,
    20_000,
  );
}

export interface PanelView {
  version: string;
  status: string;
  standby: string;
  buttons: { text: string; disabled: boolean }[];
}

export function readPanel(app: ShellApp): Promise<PanelView> {
  return app.evaluate<PanelView>(`(() => {
    const panel = document.querySelector('.module--update');
    const text = (selector) => (panel.querySelector(selector)?.textContent || '').trim();
    return {
      version: text('.update-version-value'),
      status: text('.update-status'),
      standby: text('.update-standby'),
      buttons: [...panel.querySelectorAll('button')].map((b) => ({ text: b.textContent.trim(), disabled: b.disabled })),
    };
  })()`);
}

/** Waits until the panel's status line reads text (or, with a RegExp, matches it). */
export function waitForStatus(app: ShellApp, text: string | RegExp, timeoutMs = 30_000) {
  const test =
    typeof text === 'string'
      ? `t === ${JSON.stringify(text)}`
      : `new RegExp(${JSON.stringify(text.source)}).test(t)`;
  return app.page.waitFor<string>(
    `(() => { const t = (document.querySelector('.module--update .update-status')?.textContent || '').trim(); return ${test} ? t : undefined; })()`,
    timeoutMs,
  );
}
