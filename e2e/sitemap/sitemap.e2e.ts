// The site map against tavrune-sim in a plain browser: a structure found by search is framed,
// a route to it previewed, its Skerrit's cockpit opened with the map as the way back; five
// Escapes then clear search, route, structure and district and leave. Without the Skerrit in the
// operator's list the control button only sounds the warning cue.
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { chromiumAvailable } from '../lib/browser';
import { screenSuite } from '../lib/screenSuite';
import { pressMenuEntry, signInWithSelection } from '../lib/menu';
import { simAvailable } from '../lib/sim';
import { clearCues, playedCues, recordSounds } from '../lib/sounds';
import { uiBuilt } from '../lib/uiServer';

const ready = uiBuilt() && simAvailable() && chromiumAvailable();

const readout = (page: Page) => page.locator('.sm-readout').textContent();
const detailsTitle = (page: Page) => page.locator('#sm-details-title').textContent();

async function search(page: Page, text: string, choose: RegExp): Promise<void> {
  await page.getByRole('textbox', { name: 'Search structure or address' }).fill(text);
  await page
    .getByRole('list', { name: 'Search results' })
    .getByRole('button', { name: choose })
    .click();
}

describe.skipIf(!ready)('site map (needs ui-dist, tavrune-sim and chromium)', () => {
  const suite = screenSuite();

  it('frames a found structure, previews a route, opens its Skerrit and unwinds with Escape', async () => {
    const page = await signInWithSelection(
      suite.browser().context,
      suite.ui().origin,
      'Vessa Trane',
      'SKR-2041',
    );
    await pressMenuEntry(page, 'QUENMOR MAP');
    const stage = page.getByRole('application', { name: /Interactive technopark map/ });
    await stage.waitFor();
    // The first visit: the whole park, the Senate House selected.
    expect(await readout(page)).toBe('CENTER 100E / 200N // ZOOM 1.00');
    expect(await detailsTitle(page)).toBe('SENATE HOUSE');

    await search(page, 'atelier', /SKERRIT ATELIER/);
    expect(await readout(page)).toBe('CENTER 35E / 62N // ZOOM 12.00');
    expect(await detailsTitle(page)).toBe('SKERRIT ATELIER');
    expect(
      await page.getByRole('textbox', { name: 'Search structure or address' }).inputValue(),
    ).toBe('');

    await page.getByRole('button', { name: 'PREVIEW ROUTE' }).click();
    await page.getByText('ILLUSTRATIVE ROUTE ACTIVE').waitFor();
    expect(await page.getByText('SKR-1851 // APPROX. 131 M').isVisible()).toBe(true);

    // The control button opens the cockpit for the atelier's Skerrit; leaving it returns here.
    await page.getByRole('button', { name: /OPEN SKR-1851 CONTROL/ }).click();
    await page.getByRole('region', { name: 'Skerrit controls' }).waitFor();
    expect(await page.locator('.cockpit-header .roster-id').first().textContent()).toBe('SKR-1851');
    expect(await page.evaluate(() => localStorage.getItem('tavrune.activeSkerritId'))).toBe(
      'SKR-1851',
    );
    await page.keyboard.press('Escape');
    await stage.waitFor();
    expect(await readout(page)).toBe('CENTER 35E / 62N // ZOOM 12.00');
    expect(await page.getByText('ILLUSTRATIVE ROUTE ACTIVE').isVisible()).toBe(true);

    // Five Escapes: search, route, structure, district, then the main menu.
    await page.getByRole('textbox', { name: 'Search structure or address' }).fill('via');
    await page.getByRole('list', { name: 'Search results' }).waitFor();
    await stage.focus();
    const steps: string[] = [];
    for (let i = 0; i < 4; i++) {
      await page.keyboard.press('Escape');
      const searchText = await page
        .getByRole('textbox', { name: 'Search structure or address' })
        .inputValue();
      const route = await page.getByText('ILLUSTRATIVE ROUTE ACTIVE').count();
      steps.push(`${searchText}|${route}|${(await detailsTitle(page)) ?? ''}`);
    }
    expect(steps).toEqual([
      '|1|SKERRIT ATELIER',
      '|0|SKERRIT ATELIER',
      '|0|REGIO MINERVALIS',
      '|0|SELECT A DISTRICT OR BUILDING',
    ]);
    await page.keyboard.press('Escape');
    await page.getByRole('navigation', { name: 'Helmbay navigation' }).waitFor();

    // The next visit shows the map as it was left.
    await pressMenuEntry(page, 'QUENMOR MAP');
    await stage.waitFor();
    expect(await readout(page)).toBe('CENTER 35E / 62N // ZOOM 12.00');
    expect(await detailsTitle(page)).toBe('SELECT A DISTRICT OR BUILDING');
  });

  it('answers the control button with the warning cue when the operator has no such Skerrit', async () => {
    await recordSounds(suite.browser().context);
    const page = await suite.browser().context.newPage();
    await page.goto(suite.ui().origin);
    await page.getByRole('button', { name: /AUTHENTICATE/ }).waitFor();
    await pressMenuEntry(page, 'QUENMOR MAP');
    await page.getByRole('application', { name: /Interactive technopark map/ }).waitFor();
    await search(page, 'BLD-M01', /SKERRIT ATELIER/);
    const open = page.getByRole('button', { name: /OPEN SKR-1851 CONTROL/ });
    await open.focus();
    await clearCues(page);
    await page.keyboard.press('Enter');
    // The upgrade cue of the press, then the root's warning; the map stays.
    await expect.poll(() => playedCues(page)).toEqual(['click', 'unhover']);
    expect(await page.getByRole('region', { name: 'Skerrit controls' }).count()).toBe(0);
    expect(await detailsTitle(page)).toBe('SKERRIT ATELIER');
  });
});
