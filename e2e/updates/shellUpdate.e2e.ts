// The signed update in the real Shell under Xvfb: a console installed from its 0.1.35 bundle
// sees the next release on the simulator's release server, installs it only with every Skerrit
// in STANDBY, refuses every forged or broken release without touching the installation, and
// comes back as the new version after the restart. A release that cannot start is rolled back.
import { mkdtempSync, rmSync } from 'node:fs';
import { writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { ShellApp, helmbayBuilt } from '../lib/shellApp';
import { clickButton, signInInShell } from '../lib/shellSteps';
import { simAvailable, startSim, type RunningSim } from '../lib/sim';
import {
  allInStandby,
  brokenBundle,
  demoSkerritIds,
  installBundle,
  installRoot,
  layoutOf,
  openSettings,
  readPanel,
  releaseBundles,
  releaseScenario,
  setStandby,
  waitForStatus,
} from './updateHarness';

const bundles = releaseBundles();
// With HELMBAY_UPDATE_SHOTS set to a directory the panel is also saved as pictures for a look.
const shotsDir = process.env.HELMBAY_UPDATE_SHOTS;
const ready = helmbayBuilt() && simAvailable() && bundles !== null;

describe('signed update in the Shell (needs helmbay, tavrune-sim and build/bundles)', () => {
  let sim: RunningSim;
  let app: ShellApp;
  let root = '';
  let dir = '';
  const ids = demoSkerritIds();

  beforeAll(async () => {
    if (!ready) return;
    dir = mkdtempSync(path.join(tmpdir(), 'helmbay-updates-'));
    const scenario = releaseScenario(dir, [
      {
        version: bundles.next,
        notes: 'Sharper brakes.\nQuieter fans.',
        pubDate: '2026-12-01T08:00:00Z',
        bundle: bundles.path(bundles.next),
      },
    ]);
    sim = await startSim({ scenario });
    app = await ShellApp.start({
      secretService: true,
      env: { HELMBAY_SERVICE_ORIGIN: sim.origin },
      program: (env) => installBundle(bundles.path(bundles.current), env),
    });
    root = installRoot(app.environment);
    await signInInShell(app, sim, 'op-vessa-trane');
  }, 180_000);

  afterAll(async () => {
    if (!ready) return;
    await app.stop();
    await sim.stop();
    rmSync(dir, { recursive: true, force: true });
  });

  const shot = async (name: string) => {
    if (!shotsDir) return;
    await app.evaluate(`document.querySelector('.module--update')?.scrollIntoView() ?? true`);
    await writeFile(path.join(shotsDir, `update-${name}.png`), await app.screenshot());
  };

  const installedOnly = (version: string) => ({
    current: `versions/${version}`,
    versions: [version],
    downloads: [],
  });

  it.skipIf(!ready)(
    'offers the release but keeps INSTALL AND RESTART disabled while a Skerrit is not in STANDBY',
    async () => {
      if (!bundles) return;
      await setStandby(app, ids, true);
      await setStandby(app, ['SKR-3307'], false);
      await openSettings(app);
      await waitForStatus(app, `Version ${bundles.next} is available.`);
      await app.page.waitFor(
        `(document.querySelector('.update-standby')?.textContent || '').includes('remaining') || undefined`,
      );
      const panel = await readPanel(app);
      expect(panel.version).toBe(bundles.current);
      expect(panel.standby).toMatch(
        /^Set all devices to STANDBY first \(1 of \d+ remaining\): GLASSHOUND\.$/i,
      );
      expect(panel.buttons).toContainEqual({ text: 'INSTALL AND RESTART', disabled: true });
      expect(await app.evaluate(`document.body.innerText.includes('Sharper brakes.')`)).toBe(true);
      await shot('blocked');
    },
  );

  it.skipIf(!ready)(
    'a Skerrit taken out of STANDBY during the download returns to available and installs nothing',
    async () => {
      if (!bundles) return;
      await allInStandby(app, ids);
      // A slow download leaves time to leave standby in the middle of it.
      await sim.control('POST', '/releases/faults', { download: 'slow:40' });
      await app.page.waitFor(clickButton('INSTALL AND RESTART'));
      await waitForStatus(app, 'Downloading signed update…');
      await shot('downloading');
      await setStandby(app, ['SKR-2041'], false);
      await waitForStatus(app, `Version ${bundles.next} is available.`, 60_000);
      const panel = await readPanel(app);
      expect(panel.standby).toMatch(/IRONWAKE\.$/i);
      // Nothing was installed; the verified bundle may wait in downloads/, nothing partial does.
      expect(layoutOf(root)).toMatchObject({
        current: `versions/${bundles.current}`,
        versions: [bundles.current],
      });
      expect(layoutOf(root).downloads.filter((f) => f.endsWith('.part'))).toEqual([]);
      await sim.control('DELETE', '/releases/faults');
      await allInStandby(app, ids);
    },
    90_000,
  );

  it.skipIf(!ready)(
    'refuses every forged or broken release and keeps the running version',
    async () => {
      if (!bundles) return;
      const attacks: { fault: Record<string, string>; error: RegExp }[] = [
        { fault: { signature: 'wrong-key' }, error: /signed with another key/ },
        {
          fault: { signature: 'other-version:0.1.99' },
          error: new RegExp(
            `^The update was signed for version 0\\.1\\.99 but the update endpoint announced version ${bundles.next.replace(/\./g, '\\.')}\\. The endpoint response may have been tampered with to force installing a different release\\.$`,
          ),
        },
        { fault: { signature: 'edited-comment' }, error: /trusted comment .* was altered/ },
        { fault: { signature: 'corrupt' }, error: /does not match the downloaded file/ },
        { fault: { download: 'one-extra' }, error: /does not match the downloaded file/ },
        { fault: { download: 'truncated' }, error: /The update download/ },
      ];
      for (const attack of attacks) {
        await sim.control('DELETE', '/releases/faults');
        await sim.control('POST', '/releases/faults', attack.fault);
        await app.page.waitFor(clickButton('CHECK FOR UPDATES'));
        await waitForStatus(app, `Version ${bundles.next} is available.`);
        await app.page.waitFor(clickButton('INSTALL AND RESTART'), 20_000);
        const status = await app.page.waitFor<string>(
          `document.querySelector('.update-status--error')?.textContent || undefined`,
          60_000,
        );
        expect(status, JSON.stringify(attack.fault)).toMatch(attack.error);
        expect(layoutOf(root), JSON.stringify(attack.fault)).toMatchObject(
          installedOnly(bundles.current),
        );
        // The console keeps running as it was.
        expect(await app.bridge('app.version')).toBe(bundles.current);
      }
      await sim.control('DELETE', '/releases/faults');
      await sim.control('POST', '/releases/faults', { update_feed: 'error' });
      await app.page.waitFor(clickButton('CHECK FOR UPDATES'));
      await waitForStatus(app, 'update endpoint did not respond with a successful status code');
      await sim.control('POST', '/releases/faults', { update_feed: 'no-content' });
      await app.page.waitFor(clickButton('CHECK FOR UPDATES'));
      await waitForStatus(app, 'You are up to date.');
      await sim.control('DELETE', '/releases/faults');

      // Intact and startable: a fresh start still runs the installed version.
      expect(await app.relaunch()).toBe(0);
      expect(await app.bridge('app.version')).toBe(bundles.current);
    },
    240_000,
  );

  it.skipIf(!ready)(
    'installs the release with every Skerrit in STANDBY and comes back as it',
    async () => {
      if (!bundles) return;
      await openSettings(app);
      await waitForStatus(app, `Version ${bundles.next} is available.`);
      await allInStandby(app, ids);
      await app.page.waitFor(clickButton('INSTALL AND RESTART'), 20_000);
      expect(await app.exited).toBe(0);
      await app.adoptRestarted(60_000);
      expect(await app.bridge('app.version')).toBe(bundles.next);
      expect(layoutOf(root)).toMatchObject({
        current: `versions/${bundles.next}`,
        previous: `versions/${bundles.current}`,
        downloads: [],
      });
      await openSettings(app);
      await waitForStatus(app, 'You are up to date.');
      expect((await readPanel(app)).version).toBe(bundles.next);
      await shot('updated');
    },
    180_000,
  );

  it.skipIf(!ready)(
    'rolls back a release that ends before it starts',
    async () => {
      if (!bundles) return;
      const [major, minor, patch] = bundles.next.split('.').map(Number);
      const broken = `${major}.${minor}.${patch + 1}`;
      const bundle = await brokenBundle(bundles.path(bundles.next), broken, dir);
      await sim.control('PUT', '/releases', { releases: [{ version: broken, bundle }] });
      await app.page.waitFor(clickButton('CHECK FOR UPDATES'));
      await waitForStatus(app, `Version ${broken} is available.`);
      await allInStandby(app, ids);
      await app.page.waitFor(clickButton('INSTALL AND RESTART'), 20_000);
      // The broken program ends at once; the version that installed it starts again.
      await app.adoptRestarted(60_000, path.join(root, 'versions', bundles.next, 'bin', 'helmbay'));
      expect(await app.bridge('app.version')).toBe(bundles.next);
      expect(layoutOf(root).current).toBe(`versions/${bundles.next}`);
    },
    180_000,
  );
});
