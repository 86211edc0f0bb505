// The proximity console of the cockpit in a plain browser against tavrune-sim's Lanyx devices:
// a scan lists the devices with their gauges, the keyboard walks a cloud menu, switches a toggle,
// is refused a bad number and sends a good one, pays by a QR code read back from the screen,
// hails, answers a chat request that cut into a menu request, runs into the exchange time-out,
// and standby clears it all.
import path from 'node:path';
import jsQR from 'jsqr';
import { PNG } from 'pngjs';
import type { Locator, Page } from 'playwright-core';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { openCockpit } from '../cockpit/cockpitHarness';
import { chromiumAvailable } from '../lib/browser';
import { screenSuite } from '../lib/screenSuite';
import { simAvailable } from '../lib/sim';
import { uiBuilt } from '../lib/uiServer';

const ready = uiBuilt() && simAvailable() && chromiumAvailable();
const SKERRIT = 'SKR-2041';

/** The list box of the Lanyx panel, whichever view it shows. */
const panel = (page: Page): Locator =>
  page.getByRole('region', { name: 'BLE proximity scanner' }).getByRole('listbox');
const heading = (page: Page): Locator => panel(page).locator('.lanyx-heading');
const body = (page: Page): Locator => panel(page).locator('.lanyx-body');

// Every check waits for its condition: the page answers hub events at its own pace.
const eventually = { timeout: 15_000, interval: 50 };
const hasText = (l: Locator, text: string) =>
  expect.poll(() => l.textContent(), eventually).toBe(text);
const containsText = (l: Locator, text: string) =>
  expect.poll(async () => (await l.textContent()) ?? '', eventually).toContain(text);
const hasTexts = (l: Locator, texts: string[]) =>
  expect.poll(() => l.allTextContents(), eventually).toEqual(texts);
const hasAttribute = (l: Locator, name: string, value: string) =>
  expect.poll(() => l.getAttribute(name), eventually).toBe(value);

async function press(page: Page, ...keys: string[]): Promise<void> {
  for (const key of keys) await page.keyboard.press(key);
}

/** Reads a QR symbol from a screenshot of the element (light or dark modules alike). */
async function readQr(element: Locator): Promise<string | null> {
  const png = PNG.sync.read(await element.screenshot());
  const code = jsQR(new Uint8ClampedArray(png.data), png.width, png.height, {
    inversionAttempts: 'attemptBoth',
  });
  return code?.data ?? null;
}

describe.skipIf(!ready)(
  'Lanyx panel in the cockpit (needs ui-dist, tavrune-sim and chromium)',
  () => {
    const suite = screenSuite({ scenario: path.join(import.meta.dirname, 'lanyx-scenario.json') });
    let page: Page;

    beforeEach(async () => {
      page = await openCockpit(suite.browser().context, suite.ui().origin, 'Vessa Trane', SKERRIT);
    });
    afterEach(async () => {
      await suite.sim().control('DELETE', '/lanyx/faults');
    });

    /** Scans and waits for the roster. */
    async function scan(): Promise<void> {
      const key = page.getByRole('button', { name: 'Scan nearby Bluetooth devices' });
      await expect.poll(() => key.isEnabled(), eventually).toBe(true);
      await key.click();
      await panel(page)
        .and(page.getByRole('listbox', { name: 'Detected Lanyx devices' }))
        .waitFor();
    }

    /** Opens the kiosk (the first, strongest device) and waits for its menu. */
    async function openKiosk(): Promise<void> {
      await scan();
      await press(page, 'Enter');
      await hasText(heading(page), 'QUAY KIOSK');
    }

    /** Moves the menu cursor to the row with the label and selects it. */
    async function choose(label: string): Promise<void> {
      const rows = panel(page).getByRole('option');
      const labels = await rows.locator('strong').allTextContents();
      const index = labels.indexOf(label);
      expect(index).toBeGreaterThanOrEqual(0);
      for (let i = 0; i < index; i += 1) await press(page, 'ArrowDown');
      await hasAttribute(rows.nth(index), 'aria-selected', 'true');
      await press(page, 'Enter');
    }

    it('scans, opens a device, walks into a submenu, switches a toggle and sees the refreshed menu', async () => {
      await scan();
      const rows = panel(page).getByRole('option');
      await hasTexts(rows.locator('strong'), ['QUAY KIOSK', 'LOCKER BANK 7', 'b4:e6:2d:91:0c:11']);
      await hasTexts(rows.locator('.lanyx-gauge'), ['[||||]', '[|||.]', '[|...]']);
      await expect
        .poll(() => panel(page).evaluate((el) => el === document.activeElement), eventually)
        .toBe(true);

      await press(page, 'Enter');
      await hasText(heading(page), 'QUAY KIOSK');
      await choose('LIGHTS');
      await hasText(heading(page), 'QUAY KIOSK // LIGHTS');
      await choose('DECK LAMP');
      await hasText(heading(page), 'QUAY KIOSK // DECK LAMP // TOGGLE');
      const toggle = page.getByRole('switch', { name: 'DECK LAMP state' });
      await hasAttribute(toggle, 'aria-checked', 'false');
      await press(page, 'ArrowUp');
      await hasAttribute(toggle, 'aria-checked', 'true');
      await press(page, 'Enter');
      await hasText(heading(page), 'QUAY KIOSK // DECK LAMP // RESULT');
      await hasText(body(page), '>[OK] DECK LAMP // ON');

      // The menu came again underneath: back on the top level, the lamp reads on.
      await press(page, 'Enter');
      await hasText(heading(page), 'QUAY KIOSK');
      await choose('LIGHTS');
      await choose('DECK LAMP');
      await hasAttribute(
        page.getByRole('switch', { name: 'DECK LAMP state' }),
        'aria-checked',
        'true',
      );
      await press(page, 'ArrowDown', 'Enter');
      await hasText(body(page), '>[OK] DECK LAMP // OFF');
    });

    it('refuses a number off the range and sends one within it', async () => {
      await openKiosk();
      await choose('SHELTER HEATER');
      await hasText(heading(page), 'QUAY KIOSK // SHELTER HEATER // INPUT');
      const entry = page.getByRole('textbox', { name: 'SHELTER HEATER input' });
      await press(page, '3', '0', '5');
      await hasText(entry, '>30_');
      await hasAttribute(entry, 'aria-invalid', 'true');
      await press(page, 'Enter');
      await hasText(heading(page), 'QUAY KIOSK // SHELTER HEATER // INPUT');
      await press(page, 'Backspace', 'Backspace', '2', '2');
      await hasAttribute(entry, 'aria-invalid', 'false');
      await press(page, 'Enter');
      await hasText(body(page), '>[OK] SHELTER HEATER // 22');
    });

    it('shows a payment QR code that reads back to the intent, and confirms it once paid', async () => {
      await openKiosk();
      await choose('HOT TEA');
      await hasText(heading(page), 'QUAY KIOSK // HOT TEA // PAYMENT');
      await containsText(body(page), '€ 4.50');
      const payload = await readQr(page.getByRole('img', { name: 'Lanyx payment QR code' }));
      expect(payload).toMatch(
        /^tavrune-pay:[0-9a-f-]{36}\?amount=450&currency=EUR&device=KSK-0413$/,
      );
      const intentId = /^tavrune-pay:([^?]+)/.exec(payload!)![1];

      await press(page, 'Enter');
      await hasText(body(page), '>[ERR] PAYMENT NOT CONFIRMED');
      await press(page, 'Enter'); // back to the menu; the item asks for a new intent
      await suite.sim().control('POST', `/lanyx/payments/${intentId}/pay`);
      const state = await suite.sim().control<{
        skerrits: Record<string, { payments: { id: string; paid: boolean }[] }>;
      }>('GET', '/lanyx');
      expect(state.skerrits[SKERRIT].payments.find((p) => p.id === intentId)?.paid).toBe(true);
    });

    it('confirms a payment paid while it is on screen', async () => {
      await openKiosk();
      await choose('HOT TEA');
      const payload = await readQr(page.getByRole('img', { name: 'Lanyx payment QR code' }));
      await suite
        .sim()
        .control('POST', `/lanyx/payments/${/^tavrune-pay:([^?]+)/.exec(payload!)![1]}/pay`);
      await press(page, 'Enter');
      await hasText(body(page), '>[OK] PAYMENT CONFIRMED>MENU // REFRESHING');
    });

    it('hails a device and shows the answer when it comes', async () => {
      await openKiosk();
      await choose('CALL ATTENDANT');
      await hasText(body(page), '>REQUEST // SENT>AWAITING RESPONSE');
      await hasText(body(page), '>REQUEST // ACCEPTED');
    });

    it('lets a chat request cut into a menu request and returns to the roster once answered', async () => {
      await scan();
      await suite.sim().control('POST', '/lanyx/faults', { silence: ['lanyx:menu.get'] });
      await press(page, 'Enter');
      await hasAttribute(panel(page), 'aria-busy', 'true');
      await suite.sim().control('POST', `/lanyx/skerrits/${SKERRIT}/chat`, {
        sender_device_id: 'LCK-2210',
      });
      await page.getByRole('listbox', { name: 'Incoming Lanyx request' }).waitFor();
      await containsText(body(page), 'FROM // LCK-2210');
      await press(page, 'ArrowUp');
      await hasAttribute(
        page.getByRole('switch', { name: 'Chat request response' }),
        'aria-checked',
        'true',
      );
      await press(page, 'Enter');
      await page.getByRole('listbox', { name: 'Detected Lanyx devices' }).waitFor();
      await containsText(page.locator('.video-console'), 'LANYX // CHAT ACCEPTED // LCK-2210');
    });

    it('runs into LINK TIMEOUT when a request gets no answer for 10 s', async () => {
      await openKiosk();
      await suite.sim().control('POST', '/lanyx/faults', { silence: ['lanyx:exec'] });
      await choose('RING BELL');
      await hasAttribute(panel(page), 'aria-busy', 'true');
      await containsText(body(page), 'REQUEST // EXECUTION');
      await expect
        .poll(() => body(page).textContent(), { timeout: 25_000 })
        .toBe('>[ERR] LINK TIMEOUT');
    });

    it('clears the panel when the Skerrit goes into standby', async () => {
      await openKiosk();
      await page.getByRole('button', { name: 'Enter standby mode' }).click();
      await expect.poll(() => panel(page).count(), eventually).toBe(0);
      const standby = page.getByRole('group', { name: 'Lanyx standby' });
      await containsText(standby, 'IRONWAKE');
      await expect
        .poll(
          () => page.getByRole('button', { name: 'Scan nearby Bluetooth devices' }).isDisabled(),
          eventually,
        )
        .toBe(true);
      await page.getByRole('button', { name: 'Resume active systems' }).click();
      await expect
        .poll(
          () => page.getByRole('button', { name: 'Scan nearby Bluetooth devices' }).isEnabled(),
          eventually,
        )
        .toBe(true);
    });
  },
);
