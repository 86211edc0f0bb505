// Single instance and deep links: the first launch's link answers "get current", a second
// launch hands over to the running instance and its link raises one "new URL" event.
import { execFile } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { waitUntil } from '../lib/cdp';
import { ShellApp, helmbayPath } from '../lib/shellApp';

const repoRoot = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');

function runWith(env: NodeJS.ProcessEnv, file: string, args: string[]): Promise<void> {
  return new Promise((resolve, reject) => {
    execFile(file, args, { env, timeout: 45_000 }, (error) => {
      if (error) reject(new Error(`${file} failed: ${error.message}`));
      else resolve();
    });
  });
}

const startLink = 'tavrune-cockpit://auth?token=first.token&state=' + 'a'.repeat(64);

describe('helmbay single instance and deep links', () => {
  let app: ShellApp;
  let elsewhere: string;

  beforeAll(async () => {
    app = await ShellApp.start({ args: [startLink], windowManager: true });
    elsewhere = mkdtempSync(path.join(tmpdir(), 'helmbay second launch '));
  });

  afterAll(async () => {
    await app.stop();
    rmSync(elsewhere, { recursive: true, force: true });
  });

  it('answers get-current with the link the process started with', async () => {
    expect(await app.bridge('deep_link.get_current')).toEqual([startLink]);
  });

  it('hands a second launch over: it ends with 0, the first prints the hand-over line', async () => {
    const before = await app.windows();
    expect(before.length).toBe(1);
    const focusedBefore = await app.bridge('window.is_focused');
    const second = await app.secondLaunch(['--ignored-flag'], elsewhere);
    expect(second.code).toBe(0);
    await app.waitForStdout(`HELMBAY received a secondary launch from ${elsewhere}\n`);
    await app.waitForStderr('auth: secondary_launch');
    expect(await app.windows()).toEqual(before);
    expect(await app.bridge('window.is_focused')).toBe(focusedBefore);
    // A launch without a link raises no deep-link event.
    expect((await app.bridgeEvents()).filter((e) => e.name === 'deep-link://new-url')).toEqual([]);
  });

  it('raises exactly one new-URL event for a link in a second launch', async () => {
    const link = 'tavrune-cockpit://auth?token=second.token&state=' + 'b'.repeat(64);
    const second = await app.secondLaunch([link], elsewhere);
    expect(second.code).toBe(0);
    const events = await waitUntil('the deep-link event', async () => {
      const all = (await app.bridgeEvents()).filter((e) => e.name === 'deep-link://new-url');
      return all.length > 0 ? all : undefined;
    });
    await new Promise((r) => setTimeout(r, 300));
    expect(await app.bridgeEvents()).toEqual(events);
    expect(events).toEqual([{ name: 'deep-link://new-url', payload: [link] }]);
    // The start link stays what get-current answers.
    expect(await app.bridge('deep_link.get_current')).toEqual([startLink]);
    expect((await app.windows()).length).toBe(1);
  });

  it('receives a link the system opens through the registered desktop entry', async () => {
    const env = app.environment;
    await runWith(env, path.join(repoRoot, 'scripts/install-desktop-entry.sh'), [helmbayPath()]);
    const before = (await app.bridgeEvents()).length;
    const link = 'tavrune-cockpit://auth?token=opened.by.system&state=' + 'c'.repeat(64);
    await runWith(env, 'xdg-open', [link]);
    const events = await waitUntil('the link from xdg-open', async () => {
      const fresh = (await app.bridgeEvents()).slice(before);
      return fresh.length > 0 ? fresh : undefined;
    });
    expect(events).toEqual([{ name: 'deep-link://new-url', payload: [link] }]);
    expect((await app.windows()).length).toBe(1);
  });
});
