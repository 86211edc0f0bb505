// The cockpit against tavrune-sim in a plain browser: a Skerrit with nothing saved shows every
// control disabled; a first setup saved in the editor makes it drivable; the keys, the brake, a
// light, standby and leaving send exactly the expected commands, in order.
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { chromiumAvailable } from '../lib/browser';
import { screenSuite } from '../lib/screenSuite';
import { simAvailable } from '../lib/sim';
import { uiBuilt } from '../lib/uiServer';
import {
  allMotionOff,
  camera,
  driveRecord,
  lastRecordSeq,
  openCockpit,
  profile,
  type RecordedCommand,
} from './cockpitHarness';

const ready = uiBuilt() && simAvailable() && chromiumAvailable();
const FERN = 'SKR-6002';

async function disabledStates(page: Page): Promise<Record<string, boolean>> {
  const deck = page.getByRole('region', { name: 'Skerrit controls' });
  const names = [
    'Move up',
    'Move left',
    'Move down',
    'Move right',
    'Brake and stop all movement',
    'Servo Position 1',
    'Servo Position 2',
  ];
  const result: Record<string, boolean> = {};
  for (const name of names)
    result[name] = await deck.getByRole('button', { name, exact: true }).isDisabled();
  for (const name of ['LOW BEAM headlight', 'HIGH BEAM headlight', 'LIGHT 01'])
    result[name] = await deck.getByRole('switch', { name, exact: true }).isDisabled();
  result['Video resolution 320×240'] = await deck
    .getByRole('radio', { name: 'Video resolution 320×240' })
    .isDisabled();
  result['Forward drive power'] = await deck
    .getByRole('slider', { name: 'Forward drive power' })
    .isDisabled();
  return result;
}

describe.skipIf(!ready)('cockpit drive session (needs ui-dist, tavrune-sim and chromium)', () => {
  const suite = screenSuite();

  it('saves a first setup, drives, brakes, lights, stands by and leaves with the exact commands', async () => {
    await suite.sim().setPresence(FERN, 'online');
    await suite.sim().control('DELETE', `/hub/skerrits/${FERN}/record`);
    const page = await openCockpit(suite.browser().context, suite.ui().origin, 'Vessa Trane', FERN);
    page.setDefaultTimeout(10_000);

    // Control granted, but nothing saved: every deck control stays disabled.
    await page.getByText('DEVICE ONLINE').waitFor();
    await page
      .getByRole('button', { name: 'Enter standby mode' })
      .and(page.locator(':enabled'))
      .waitFor();
    const locked = await disabledStates(page);
    expect(locked).toEqual(Object.fromEntries(Object.keys(locked).map((k) => [k, true])));

    // The first setup, saved from the editor.
    await page.getByRole('button', { name: 'Device setup' }).click();
    const dialog = page.getByRole('dialog');
    await dialog.getByText('STORED WITH THE SKERRIT · NOTHING SAVED YET').waitFor();
    await dialog.getByRole('tab', { name: /PROFILE BINDINGS/ }).click();
    for (const [label, id] of [
      ['Motion FORWARD profile', 'motion.forward'],
      ['Motion REVERSE profile', 'motion.reverse'],
      ['Motion TURN LEFT profile', 'motion.left'],
      ['Motion TURN RIGHT profile', 'motion.right'],
      ['Motion BRAKE profile', 'motion.brake'],
      ['Low beam 100% profile', 'light.low.100'],
      ['Low beam OFF profile', 'light.low.off'],
    ] as const) {
      await dialog.getByRole('combobox', { name: label }).selectOption(id);
    }
    await dialog.getByText('UNSAVED CHANGES · THE DECK RUNS NO SETUP').waitFor();
    await dialog.getByRole('button', { name: 'SAVE TO SKERRIT' }).click();
    await dialog.getByText('SAVED TO THE SKERRIT · REVISION 1').waitFor();
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });

    // Now the deck is live.
    const moveUp = page.getByRole('button', { name: 'Move up' });
    await expect.poll(() => moveUp.isEnabled(), { timeout: 10_000 }).toBe(true);
    const beforeDrive = await driveRecord(suite.sim(), FERN);

    await page.keyboard.down('w');
    await page.keyboard.down('ArrowUp');
    await page.keyboard.up('w');
    await page.keyboard.up('ArrowUp');
    await page.keyboard.down('ArrowLeft');
    await page.keyboard.up('ArrowLeft');
    await page.keyboard.down(' ');
    await page.keyboard.up(' ');
    await page.getByRole('switch', { name: 'LOW BEAM headlight' }).click();
    await page.getByRole('switch', { name: 'LOW BEAM headlight', checked: true }).waitFor();
    await page.getByRole('button', { name: 'Enter standby mode' }).click();
    await page.getByText('ROBOT IN STANDBY').waitFor();
    expect((await disabledStates(page))['Move up']).toBe(true);
    await page.getByRole('button', { name: 'Resume active systems' }).click();
    await page.getByText('ROBOT IN STANDBY').waitFor({ state: 'detached' });
    await page.keyboard.press('Escape');
    await page.getByRole('button', { name: /SKERRIT CONTROL/ }).waitFor();

    const expectedDrive = [
      profile('motion.forward', true, 100),
      profile('motion.forward', false),
      profile('motion.left', true, 100),
      profile('motion.left', false),
      ...allMotionOff(),
      profile('motion.brake', true),
      profile('motion.brake', false),
      profile('light.low.100', true),
      // Standby: movement stopped, camera off, the light's OFF profile.
      ...allMotionOff(),
      camera(FERN, 'camera:stream', '0'),
      profile('light.low.off', true),
      // Resume: camera on again; the light stays off.
      camera(FERN, 'camera:stream', '1'),
      // Leaving: movement stopped and camera off, then the stop sequence of the closing link
      // and everything still switched on is switched off.
      ...allMotionOff(),
      camera(FERN, 'camera:stream', '0'),
      profile('motion.brake', false),
      ...allMotionOff(),
      camera(FERN, 'camera:stream', '0'),
      profile('light.low.100', false),
      profile('light.low.off', false),
    ];
    await expect
      .poll(async () => (await driveRecord(suite.sim(), FERN)).length, { timeout: 5_000 })
      .toBeGreaterThanOrEqual(beforeDrive.length + expectedDrive.length);
    const all = await driveRecord(suite.sim(), FERN);
    // Before the setup was saved only the camera start went out; no profile command passed.
    expect(beforeDrive).toEqual([
      camera(FERN, 'camera:stream', '1'),
      camera(FERN, 'camera:fps', '30'),
      camera(FERN, 'camera:framesize', '5'),
      camera(FERN, 'camera:quality', '18'),
    ]);
    expect(all.slice(beforeDrive.length)).toEqual(expectedDrive);
  });

  it('a Skerrit left in standby reopens in standby: camera request "0" and every light sent off', async () => {
    await suite.sim().control('DELETE', '/hub/skerrits/SKR-2041/record');
    const menu = await suite.browser().context.newPage();
    await menu.goto(suite.ui().origin);
    await menu.evaluate(() => {
      localStorage.setItem(
        'tavrune.skerritControlSettings.v1.SKR-2041',
        JSON.stringify({ isFeedPaused: true }),
      );
    });
    await menu.close();
    const page = await openCockpit(
      suite.browser().context,
      suite.ui().origin,
      'Vessa Trane',
      'SKR-2041',
    );
    page.setDefaultTimeout(10_000);
    await page.getByText('ROBOT IN STANDBY').waitFor();
    await page
      .getByRole('button', { name: 'Resume active systems' })
      .and(page.locator(':enabled'))
      .waitFor();
    const expected = [
      camera('SKR-2041', 'camera:stream', '0'),
      camera('SKR-2041', 'camera:fps', '30'),
      camera('SKR-2041', 'camera:framesize', '5'),
      camera('SKR-2041', 'camera:quality', '18'),
      profile('light.low.off', true),
      profile('light.high.off', true),
      profile('led.strip1.off', true),
    ];
    // A camera stop asked for while control was still being granted passes the gate as soon as
    // the socket can carry it (a stop is never held back), so it may come twice in a row.
    const isStop = (command: RecordedCommand | undefined) =>
      command?.event === 'cockpit_command' &&
      command.payload.event === 'camera:stream' &&
      command.payload.payload === '0';
    const withoutRepeatedStop = (record: RecordedCommand[]) =>
      record.filter((command, i) => !(isStop(command) && isStop(record[i - 1])));
    await expect
      .poll(async () => withoutRepeatedStop(await driveRecord(suite.sim(), 'SKR-2041')), {
        timeout: 5_000,
      })
      .toEqual(expected);
    expect(await page.getByRole('button', { name: 'Move up' }).isDisabled()).toBe(true);
  });

  it('runs the keyboard commands of the saved setup, but not while typing in the comms field', async () => {
    const page = await openCockpit(
      suite.browser().context,
      suite.ui().origin,
      'Vessa Trane',
      'SKR-2041',
    );
    page.setDefaultTimeout(10_000);
    const moveUp = page.getByRole('button', { name: 'Move up' });
    await expect.poll(() => moveUp.isEnabled(), { timeout: 10_000 }).toBe(true);
    const hints = page.getByRole('group', { name: 'Configured keyboard shortcuts' });
    await hints.getByRole('img', { name: 'B: BEACON, off' }).waitFor();
    await hints.getByRole('img', { name: 'H: HORN' }).waitFor();
    const after = await lastRecordSeq(suite.sim(), 'SKR-2041');

    await page.keyboard.press('h');
    await page.keyboard.press('b');
    await hints.getByRole('img', { name: 'B: BEACON, on' }).waitFor();
    await page.keyboard.press('b');
    await hints.getByRole('img', { name: 'B: BEACON, off' }).waitFor();
    await page.getByRole('textbox', { name: 'Message crew channel' }).fill('');
    await page.getByRole('textbox', { name: 'Message crew channel' }).pressSequentially('hbw');
    await page.getByRole('button', { name: 'Send mock message' }).click();
    await page.getByText('hbw', { exact: true }).waitFor();

    await expect
      .poll(() => driveRecord(suite.sim(), 'SKR-2041', after), { timeout: 5_000 })
      .toEqual([
        profile('horn.short', true),
        profile('beacon.on', true),
        profile('beacon.off', true),
      ]);
  });
});
