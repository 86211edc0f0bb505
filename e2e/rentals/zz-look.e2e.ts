import { it } from 'vitest';
import path from 'node:path';
import { launchBrowser } from '../lib/browser';
import { startSim } from '../lib/sim';
import { startUiServer } from '../lib/uiServer';
import { signInThroughSim } from '../session/fixtures';

it('look', async () => {
  const sim = await startSim({
    scenario: path.join(import.meta.dirname, 'test-drive-scenario.json'),
  });
  const ui = await startUiServer({ serviceOrigin: sim.origin });
  const browser = await launchBrowser();
  try {
    const menu = await browser.context.newPage();
    await menu.goto(ui.origin);
    await menu.getByRole('button', { name: /AUTHENTICATE/ }).waitFor();
    await menu.screenshot({ path: '/tmp/rentals-look/1-menu.png' });
    const page = await signInThroughSim(browser.context, menu, 'Ada Voss');
    await page.getByRole('button', { name: /Ada Voss/i }).waitFor();
    await page.getByRole('button', { name: /FREE TEST DRIVE/ }).click();
    await page.screenshot({ path: '/tmp/rentals-look/2-units.png' });
    await page.getByRole('button', { name: /RATLAB/ }).click();
    await page.getByRole('button', { name: 'CHOOSE A TIME' }).click();
    await page.getByRole('list', { name: 'Slots' }).waitFor();
    await page.getByRole('list', { name: 'Slots' }).getByRole('button').first().click();
    await page.screenshot({ path: '/tmp/rentals-look/3-schedule.png' });
    await page.getByRole('button', { name: 'BOOK TEST DRIVE' }).click();
    await page.getByText('TEST DRIVE BOOKED').waitFor();
    await page.screenshot({ path: '/tmp/rentals-look/4-booked.png' });
    await page.getByRole('button', { name: 'DONE' }).click();
    await page.screenshot({ path: '/tmp/rentals-look/5-strip.png' });
  } finally {
    await browser.close();
    await ui.close();
    await sim.stop();
  }
}, 120_000);
