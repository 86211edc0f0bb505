// The cockpit and the control lease against tavrune-sim: a lease the hub stops renewing in the
// middle of a drive stops the Skerrit and locks the controls; a renter who opens the cockpit
// before the slot sees the pending slot screen and the countdown.
import path from 'node:path';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { chromiumAvailable, launchBrowser, type TestBrowser } from '../lib/browser';
import { simAvailable, startSim, type RunningSim } from '../lib/sim';
import { startUiServer, uiBuilt, type UiServer } from '../lib/uiServer';
import {
  allMotionOff,
  camera,
  driveRecord,
  lastRecordSeq,
  openCockpit,
  profile,
} from './cockpitHarness';

const ready = uiBuilt() && simAvailable() && chromiumAvailable();

describe.skipIf(!ready)(
  'cockpit and the control lease (needs ui-dist, tavrune-sim and chromium)',
  () => {
    let sim: RunningSim | undefined;
    let ui: UiServer | undefined;
    let browser: TestBrowser | undefined;

    beforeEach(async () => {
      browser = await launchBrowser();
    });

    afterEach(async () => {
      await browser?.close();
      await ui?.close();
      await sim?.stop();
      sim = undefined;
      ui = undefined;
    });

    it('a lease withheld mid-drive stops the Skerrit and disables the controls', async () => {
      sim = await startSim();
      ui = await startUiServer({ serviceOrigin: sim.origin });
      const page = await openCockpit(browser!.context, ui.origin, 'Vessa Trane', 'SKR-2041');
      page.setDefaultTimeout(10_000);
      const moveUp = page.getByRole('button', { name: 'Move up' });
      await expect.poll(() => moveUp.isEnabled(), { timeout: 10_000 }).toBe(true);
      const after = await lastRecordSeq(sim, 'SKR-2041');

      await page.keyboard.down('w');
      await expect.poll(async () => (await driveRecord(sim!, 'SKR-2041', after)).length).toBe(1);
      await sim.control('POST', '/hub/faults', { lease: 'withhold' });

      await expect.poll(() => moveUp.isDisabled(), { timeout: 10_000 }).toBe(true);
      expect(
        await page.getByRole('button', { name: 'Brake and stop all movement' }).isDisabled(),
      ).toBe(true);
      await page.keyboard.up('w');
      await expect
        .poll(
          async () =>
            (
              await sim!.control<{ stops: { cause: string }[] }>(
                'GET',
                '/hub/skerrits/SKR-2041/stops',
              )
            ).stops.length,
        )
        .toBeGreaterThan(0);

      expect(await driveRecord(sim, 'SKR-2041', after)).toEqual([
        profile('motion.forward', true, 100),
        // The stop sequence, sent in the last stretch of the lease: brake released, every direction
        // off, the camera stopped. Releasing W afterwards sends nothing.
        profile('motion.brake', false),
        ...allMotionOff(),
        camera('SKR-2041', 'camera:stream', '0'),
      ]);
    });

    it('a renter before the slot sees the pending slot screen and the countdown', async () => {
      sim = await startSim({ scenario: path.join(import.meta.dirname, 'renter-scenario.json') });
      ui = await startUiServer({ serviceOrigin: sim.origin });
      const page = await openCockpit(browser!.context, ui.origin, 'Rhea Moss', 'SKR-7001');
      page.setDefaultTimeout(10_000);

      await page.getByText('LEASE SLOT // SKR-7001').waitFor();
      await page.getByText('ACCESS GRANTED').waitFor();
      await page.getByText(/^CONTROL OPENS AT \d\d:\d\d$/).waitFor();
      await page.getByText('THE VIDEO STREAM STARTS WITH YOUR SLOT').waitFor();

      const timer = page.getByRole('timer');
      const first = await timer.getAttribute('aria-label');
      expect(first).toMatch(/^CONTROL OPENS IN 00:(09:\d\d|10:00)$/);
      await expect.poll(() => timer.getAttribute('aria-label'), { timeout: 5_000 }).not.toBe(first);

      expect(await page.getByRole('button', { name: 'Move up' }).isDisabled()).toBe(true);
      expect(await page.getByRole('button', { name: 'Enter standby mode' }).isDisabled()).toBe(
        true,
      );
      expect(await page.locator('.video-console canvas.video-layer:not([hidden])').count()).toBe(0);
    });
  },
);
