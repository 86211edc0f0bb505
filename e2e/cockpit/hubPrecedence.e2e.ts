// Where the hub and the setup service disagree, the cockpit follows the hub: the controls run the
// profiles the hub lists (not the setup service's catalogue), and the board the hub names decides
// the media path, even when the setup service names another one later.
import path from 'node:path';
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { chromiumAvailable } from '../lib/browser';
import { screenSuite } from '../lib/screenSuite';
import { sessionHeaders, simAvailable } from '../lib/sim';
import { uiBuilt } from '../lib/uiServer';
import { camera, driveRecord, lastRecordSeq, openCockpit, profile } from './cockpitHarness';

const ready = uiBuilt() && simAvailable() && chromiumAvailable();
const LAMPWICK = 'SKR-8101';
const DUALBOARD = 'SKR-8102';
const LATEBIRD = 'SKR-8103';
const OPERATOR = 'Ilse Varro';

/** Waits until the cockpit may drive: setup loaded and saved, control granted, Skerrit online. */
async function driveAllowed(page: Page): Promise<void> {
  const moveUp = page.getByRole('button', { name: 'Move up' });
  await expect.poll(() => moveUp.isEnabled(), { timeout: 15_000 }).toBe(true);
}

/** The cockpit log line "[HH:MM:SS] TEXT" for this text. */
const logLine = (text: string): RegExp =>
  new RegExp(`^\\[\\d\\d:\\d\\d:\\d\\d\\] ${text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`);

describe.skipIf(!ready)('hub over setup service (needs ui-dist, tavrune-sim and chromium)', () => {
  const suite = screenSuite({
    scenario: path.join(import.meta.dirname, 'hub-precedence-scenario.json'),
  });

  it('a light runs the profile only the hub lists; one only the catalogue lists waits for the hub', async () => {
    const page = await openCockpit(suite.browser().context, suite.ui().origin, OPERATOR, LAMPWICK);
    page.setDefaultTimeout(10_000);
    await driveAllowed(page);
    const log = page.locator('.video-console .log-line');
    const after = await lastRecordSeq(suite.sim(), LAMPWICK);

    // LOW BEAM is bound to a profile the setup service has never heard of; the hub lists it,
    // so it is sent and the Skerrit runs it.
    await page.getByRole('switch', { name: 'LOW BEAM headlight' }).click();
    await page.getByRole('switch', { name: 'LOW BEAM headlight', checked: true }).waitFor();
    await expect
      .poll(() => log.textContent())
      .toMatch(logLine('HARDWARE PROFILE // APPLIED // lamp.low.retrofit'));

    // HIGH BEAM is bound to a catalogue profile that the hub does not list: nothing is sent.
    await page.getByRole('switch', { name: 'HIGH BEAM headlight' }).click();
    await expect
      .poll(() => log.textContent())
      .toMatch(logLine('HARDWARE PROFILE // HIGH BEAM 100 IS NOT CONFIGURED'));
    expect(
      await page.getByRole('switch', { name: 'HIGH BEAM headlight' }).getAttribute('aria-checked'),
    ).toBe('false');

    // The hub hands out a new list that holds it: now the same switch sends it.
    await suite.sim().control('POST', `/hub/skerrits/${LAMPWICK}/profiles`, {
      rules: [
        { id: 'motion.forward', label: 'DRIVE FORWARD', mode: 'axis' },
        { id: 'motion.brake', label: 'BRAKE', mode: 'axis' },
        { id: 'light.low.off', label: 'LOW BEAM OFF' },
        { id: 'lamp.low.retrofit', label: 'RETROFIT LOW BEAM' },
        { id: 'lamp.flood.dock', label: 'DOCK FLOOD' },
      ],
    });
    await expect
      .poll(() => log.textContent())
      .toMatch(logLine('HARDWARE PROFILES // 5 ACTIVE PROFILES LOADED'));
    await page.getByRole('switch', { name: 'HIGH BEAM headlight' }).click();
    await page.getByRole('switch', { name: 'HIGH BEAM headlight', checked: true }).waitFor();
    await expect
      .poll(() => log.textContent())
      .toMatch(logLine('HARDWARE PROFILE // APPLIED // lamp.flood.dock'));

    expect(await driveRecord(suite.sim(), LAMPWICK, after)).toEqual([
      profile('lamp.low.retrofit', true),
      profile('lamp.flood.dock', true),
    ]);
  });

  it('the setup service says P4, the hub says S3: the camera is steered over the hub, also after the setup reloads', async () => {
    const page = await openCockpit(suite.browser().context, suite.ui().origin, OPERATOR, DUALBOARD);
    page.setDefaultTimeout(10_000);
    await driveAllowed(page);

    // Control granted on the JPEG path: the camera start goes out and frames are drawn.
    await expect
      .poll(() => driveRecord(suite.sim(), DUALBOARD), { timeout: 10_000 })
      .toEqual([
        camera(DUALBOARD, 'camera:stream', '1'),
        camera(DUALBOARD, 'camera:fps', '30'),
        camera(DUALBOARD, 'camera:framesize', '5'),
        camera(DUALBOARD, 'camera:quality', '18'),
      ]);
    await page.locator('.video-console canvas.video-layer:not([hidden])').waitFor();
    await page.getByRole('radio', { name: 'Video resolution 320×240' }).waitFor();

    // A new revision saved elsewhere, then the editor opens: its reload brings the setup
    // service's P4 preset again, well after the hub named the board.
    const token = await suite.sim().token('op-ilse-varro');
    const saved = await fetch(`${suite.sim().origin}/setup/api/device/${DUALBOARD}/control-deck`, {
      method: 'PUT',
      headers: {
        ...sessionHeaders(token),
        Accept: 'application/json',
        'Content-Type': 'application/json',
      },
      body: JSON.stringify({
        base_revision: 1,
        config: {
          widgets: { servo: 'native' },
          bindings: { 'motion.forward': 'motion.forward', 'motion.brake': 'motion.brake' },
          control_keys: {},
          shortcuts: [],
        },
      }),
    });
    expect(saved.status).toBe(200);
    await page.getByRole('button', { name: 'Device setup' }).click();
    const dialog = page.getByRole('dialog');
    await dialog.getByText(/REVISION 2/).waitFor();
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    await driveAllowed(page);

    // Still the S3 board: the memo, the optics row and the camera commands of standby say so.
    expect(
      await page.evaluate((id) => localStorage.getItem(`tavrune.mediaBoard.v1.${id}`), DUALBOARD),
    ).toBe('s3');
    await page.getByRole('radio', { name: 'Video resolution 320×240' }).waitFor();
    await page.getByText('AUDIO UNAVAILABLE // P4 ONLY').waitFor();
    const after = await lastRecordSeq(suite.sim(), DUALBOARD);
    await page.getByRole('button', { name: 'Enter standby mode' }).click();
    await page.getByText('ROBOT IN STANDBY').waitFor();
    await page.getByRole('button', { name: 'Resume active systems' }).click();
    await page.getByText('ROBOT IN STANDBY').waitFor({ state: 'detached' });
    await expect
      .poll(async () =>
        (await driveRecord(suite.sim(), DUALBOARD, after)).filter(
          (c) => c.event === 'cockpit_command',
        ),
      )
      .toEqual([camera(DUALBOARD, 'camera:stream', '0'), camera(DUALBOARD, 'camera:stream', '1')]);
  });

  it('a hub that names the S3 board only once control is held still gets the camera started', async () => {
    // The hub names no board at first: the setup service's P4 preset puts the cockpit on the
    // WebRTC path.
    const page = await openCockpit(suite.browser().context, suite.ui().origin, OPERATOR, LATEBIRD);
    page.setDefaultTimeout(10_000);
    await driveAllowed(page);
    await page.getByRole('radio', { name: 'Video profile 540p' }).waitFor();
    const after = await lastRecordSeq(suite.sim(), LATEBIRD);

    await suite.sim().control('POST', `/hub/skerrits/${LATEBIRD}/profiles`, {
      board_preset: 'skerrit_s3_cam',
    });
    await expect
      .poll(() => driveRecord(suite.sim(), LATEBIRD, after), { timeout: 10_000 })
      .toEqual([
        camera(LATEBIRD, 'camera:stream', '1'),
        camera(LATEBIRD, 'camera:fps', '30'),
        camera(LATEBIRD, 'camera:framesize', '5'),
        camera(LATEBIRD, 'camera:quality', '18'),
      ]);
    await page.getByRole('radio', { name: 'Video resolution 320×240' }).waitFor();
    await page.locator('.video-console canvas.video-layer:not([hidden])').waitFor();
  });
});
