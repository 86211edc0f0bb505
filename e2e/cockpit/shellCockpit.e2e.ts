// The cockpit inside the real Shell under Xvfb (Chromium 102 of Qt WebEngine): it opens for an
// online S3 Skerrit, draws its video, drives with a held key and leaves with Escape. With
// HELMBAY_COCKPIT_SHOTS set to a directory it also writes screenshots of the window at
// 1280×800 and 1920×1080 for a look by eye.
import { writeFile } from 'node:fs/promises';
import path from 'node:path';
import { describe, expect, it } from 'vitest';
import { helmbayBuilt } from '../lib/shellApp';
import { shellSuite } from '../lib/shellSuite';
import { clickButton } from '../lib/shellSteps';
import { simAvailable } from '../lib/sim';
import { driveRecord, lastRecordSeq, openCockpitInShell, profile } from './cockpitHarness';

const ready = helmbayBuilt() && simAvailable();
const shotsDir = process.env.HELMBAY_COCKPIT_SHOTS;

const enabledByLabel = (label: string) =>
  `[...document.querySelectorAll('button')].some((x) => x.getAttribute('aria-label') === ${JSON.stringify(label)} && !x.disabled) || undefined`;

describe.each([
  [1280, 800],
  [1920, 1080],
])('cockpit in the Shell at %i×%i (needs helmbay and tavrune-sim built)', (width, height) => {
  const suite = shellSuite({
    enabled: ready,
    shell: {
      secretService: true,
      windowManager: true,
      screen: { width, height },
    },
  });

  const shot = async (name: string) => {
    if (!shotsDir) return;
    await writeFile(
      path.join(shotsDir, `shell-${name}-${width}x${height}.png`),
      await suite.app().screenshot(),
    );
  };

  it.skipIf(!ready)('opens, draws video, drives and leaves', async () => {
    const app = suite.app();
    const sim = suite.sim();
    await openCockpitInShell(app, sim, 'op-vessa-trane');

    // The first Skerrit of the list, IRONWAKE, is online with a saved setup.
    await app.page.waitFor(enabledByLabel('Move up'), 20_000);
    await app.page.waitFor(
      `(() => { const c = document.querySelector('.video-console canvas.video-layer'); return c && !c.hidden && c.width > 0 || undefined; })()`,
      10_000,
    );
    await shot('driving');

    const after = await lastRecordSeq(sim, 'SKR-2041');
    await app.page.keyDown('w');
    await app.page.waitFor(`document.querySelector('.pad-up.is-lit') ? true : undefined`, 5_000);
    await app.page.keyUp('w');
    await expect
      .poll(async () => driveRecord(sim, 'SKR-2041', after), { timeout: 5_000 })
      .toEqual([profile('motion.forward', true, 100), profile('motion.forward', false)]);

    expect(await app.evaluate(clickButton('Enter standby mode'))).toBe(true);
    await app.page.waitFor(
      `document.body.innerText.includes('ROBOT IN STANDBY') || undefined`,
      5_000,
    );
    await shot('standby');
    expect(await app.evaluate(clickButton('Resume active systems'))).toBe(true);

    expect(await app.evaluate(clickButton('Device setup'))).toBe(true);
    await app.page.waitFor(`document.querySelector('[role=dialog]') ? true : undefined`, 5_000);
    await shot('setup');
    await app.page.dispatchKey('Escape');
    await app.page.waitFor(`document.querySelector('[role=dialog]') ? undefined : true`, 5_000);

    await app.page.dispatchKey('Escape');
    await app.page.waitFor(
      `[...document.querySelectorAll('button')].some((b) => (b.textContent || '').includes('SKERRIT CONTROL')) || undefined`,
      5_000,
    );
  });
});
