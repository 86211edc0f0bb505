// Free test drives in a plain browser against tavrune-sim: the week loads signed out, a booking
// counts down on the main menu strip, opens at its slot, enters control of the booked Skerrit and
// ends with its lease; a slot taken meanwhile answers 409 and reloads the week; and in a zone
// three and a half hours west of UTC the local clock tag says so.
import path from 'node:path';
import type { Page, Request } from 'playwright-core';
import { afterEach, describe, expect, it } from 'vitest';
import { driveRecord, lastRecordSeq, profile } from '../cockpit/cockpitHarness';
import { chromiumAvailable, launchBrowser, type TestBrowser } from '../lib/browser';
import { sessionHeaders, simAvailable, startSim, type RunningSim } from '../lib/sim';
import { startUiServer, uiBuilt, type UiServer } from '../lib/uiServer';
import { signInThroughSim } from '../session/fixtures';
import { firstOpenSlot, leaseOf, simNow } from './rentalHarness';

const ready = uiBuilt() && simAvailable() && chromiumAvailable();
const SCENARIO = path.join(import.meta.dirname, 'test-drive-scenario.json');

describe.skipIf(!ready)('free test drives (needs ui-dist, tavrune-sim and chromium)', () => {
  let sim: RunningSim | undefined;
  let ui: UiServer | undefined;
  let browser: TestBrowser | undefined;

  async function start(simArgs: string[] = [], env?: Record<string, string>) {
    sim = await startSim({ scenario: SCENARIO, args: simArgs });
    ui = await startUiServer({ serviceOrigin: sim.origin });
    browser = await launchBrowser({ env });
    return { sim, ui, browser };
  }

  afterEach(async () => {
    await browser?.close();
    await ui?.close();
    await sim?.stop();
    browser = undefined;
    ui = undefined;
    sim = undefined;
  });

  async function openMenu(): Promise<Page> {
    const page = await browser!.context.newPage();
    page.setDefaultTimeout(15_000);
    await page.goto(ui!.origin);
    await page.getByRole('button', { name: /AUTHENTICATE/ }).waitFor();
    return page;
  }

  async function signIn(name: string): Promise<Page> {
    const page = await signInThroughSim(browser!.context, await openMenu(), name);
    page.setDefaultTimeout(15_000);
    await page.getByRole('button', { name: new RegExp(name, 'i') }).waitFor();
    return page;
  }

  async function openWeek(page: Page) {
    await page.getByRole('button', { name: /FREE TEST DRIVE/ }).click();
    const dialog = page.getByRole('dialog', { name: 'FREE TEST DRIVE' });
    await dialog.getByRole('button', { name: /RATLAB/ }).click();
    await dialog.getByRole('button', { name: 'CHOOSE A TIME' }).click();
    await dialog.getByRole('list', { name: 'Slots' }).waitFor();
    return dialog;
  }

  it('loads the week signed out, without authorisation, and asks to sign in to book', async () => {
    await start();
    const page = await openMenu();
    const schedule: Request[] = [];
    page.on('request', (r) => {
      if (r.url().includes('/schedule?week=')) schedule.push(r);
    });
    const dialog = await openWeek(page);
    expect(schedule.length).toBeGreaterThan(0);
    for (const request of schedule) {
      expect(await request.allHeaders()).not.toHaveProperty('authorization');
    }
    await dialog.getByRole('list', { name: 'Slots' }).getByRole('button').first().click();
    const action = dialog.getByRole('button', { name: 'SIGN IN TO BOOK' });
    expect(await action.isEnabled()).toBe(true);
    const signin = browser!.context.waitForEvent('page');
    await action.click();
    expect(new URL((await signin).url()).pathname).toBe('/signin');
    expect(await dialog.isVisible()).toBe(true);
  });

  it('books a free slot, counts down, opens at the slot, drives and stops at the lease end', async () => {
    const { sim } = await start();
    const page = await signIn('Ada Voss');
    const dialog = await openWeek(page);
    await dialog.getByRole('list', { name: 'Slots' }).getByRole('button').first().click();
    await dialog.getByRole('button', { name: 'BOOK TEST DRIVE' }).click();
    await page.getByRole('dialog', { name: 'TEST DRIVE BOOKED' }).getByText('ACCESS IN').waitFor();
    await page.getByRole('button', { name: 'DONE' }).click();

    const strip = page.getByRole('region', { name: 'Test drives' });
    await strip.getByText('TEST DRIVE · ACCESS IN').waitFor();
    expect(await strip.textContent()).toMatch(/\d\d:\d\d:\d\d/);

    // The service clock moves to the slot's start. The console takes a new time stamp from an
    // HTTP answer only once its clock sample is 30 s old, then from the next lease poll (15 s)
    // or health ping: up to 45 s.
    const lease = await leaseOf(sim, 'SKR-9651');
    await sim.advanceClock(Date.parse(lease.startedAt) - (await simNow(sim)) + 1_000);
    await strip.getByText('ACCESS OPEN').waitFor({ timeout: 75_000 });

    await strip.getByRole('button').click();
    await page.locator('.cockpit-header .roster-id', { hasText: 'SKR-9651' }).first().waitFor();
    const moveUp = page.getByRole('button', { name: 'Move up' });
    await expect.poll(() => moveUp.isEnabled(), { timeout: 20_000 }).toBe(true);
    const after = await lastRecordSeq(sim, 'SKR-9651');
    await page.keyboard.down('w');
    await expect
      .poll(() => driveRecord(sim, 'SKR-9651', after), { timeout: 10_000 })
      .toContainEqual(profile('motion.forward', true, 100));

    // The lease ends: control ends with it, and the Skerrit stops.
    await sim.control('POST', '/leases/end', { lease_id: lease.leaseId });
    await expect.poll(() => moveUp.isDisabled(), { timeout: 20_000 }).toBe(true);
    await page.keyboard.up('w');
    await expect
      .poll(
        async () =>
          (await sim.control<{ stops: unknown[] }>('GET', '/hub/skerrits/SKR-9651/stops')).stops
            .length,
        { timeout: 10_000 },
      )
      .toBeGreaterThan(0);
  }, 150_000);

  it('answers a slot taken meanwhile with 409 and reloads the week', async () => {
    const { sim } = await start();
    const page = await signIn('Ada Voss');
    const wanted = await firstOpenSlot(sim, 'SKR-9651');
    const dialog = await openWeek(page);
    const slots = dialog.getByRole('list', { name: 'Slots' });
    const first = slots.getByRole('button').first();
    expect(await first.textContent()).toContain(wanted.startTime);
    await first.click();

    const bren = await sim.token('op-bren-hollis');
    const taken = await fetch(`${sim.origin}/account/v1/device/SKR-9651/schedule/book`, {
      method: 'POST',
      headers: { ...sessionHeaders(bren), 'Content-Type': 'application/json' },
      body: JSON.stringify({
        slotId: wanted.id,
        slotDate: wanted.date,
        startTime: wanted.startTime,
        endTime: wanted.endTime,
        priceEur: '0',
      }),
    });
    expect(taken.status).toBe(200);

    await dialog.getByRole('button', { name: 'BOOK TEST DRIVE' }).click();
    await expect
      .poll(() => dialog.getByRole('alert').textContent())
      .toBe('The slot is unavailable or you already have a reservation.');
    await dialog.getByText('NO SLOT SELECTED').waitFor();
    const holder = slots.getByRole('button', { name: new RegExp(wanted.startTime) });
    await expect.poll(() => holder.textContent()).toContain('Bren Hollis');
    expect(await holder.isDisabled()).toBe(true);
  });

  it('tags local slot times UTC−3:30 in a zone three and a half hours west of UTC', async () => {
    // St. John's keeps −3:30 outside its summer time: put service time in January.
    const january = Date.UTC(new Date().getUTCFullYear() + 1, 0, 15, 10);
    await start(['--clock-shift', String(january - Date.now())], { TZ: 'America/St_Johns' });
    const page = await openMenu();
    const dialog = await openWeek(page);
    await dialog.getByRole('list', { name: 'Slots' }).getByRole('button').first().click();
    const tag = dialog.locator('.td-summary .td-clock-tag');
    expect(await tag.textContent()).toBe('TAVRUNE TIME');
    await dialog.getByRole('radio', { name: 'YOUR TIME' }).click();
    expect(await tag.textContent()).toBe('YOUR TIME · UTC\u22123:30');
  });
});
