// The upgrade workshop against tavrune-sim in a plain browser: refused with the warning cue while
// no Skerrit is selected; for the demo operator's SKR-1851 a compatible component changes the
// work order's figures, confirming marks it requested, and leaving forgets it.
import { describe, expect, it } from 'vitest';
import { chromiumAvailable } from '../lib/browser';
import { screenSuite } from '../lib/screenSuite';
import { simAvailable } from '../lib/sim';
import { uiBuilt } from '../lib/uiServer';
import { pressMenuEntry, signInWithSelection } from '../lib/menu';
import { clearCues, playedCues, recordSounds } from '../lib/sounds';

const ready = uiBuilt() && simAvailable() && chromiumAvailable();

describe.skipIf(!ready)('upgrade workshop (needs ui-dist, tavrune-sim and chromium)', () => {
  const suite = screenSuite();

  it('refuses the menu item with the warning cue while no Skerrit is selected', async () => {
    await recordSounds(suite.browser().context);
    const page = await suite.browser().context.newPage();
    await page.goto(suite.ui().origin);
    await page.getByRole('button', { name: /AUTHENTICATE/ }).waitFor();
    await pressMenuEntry(page, 'UPGRADE WORKSHOP');
    await expect.poll(() => playedCues(page)).toEqual(['click', 'unhover']);
    expect(await page.getByRole('navigation', { name: 'Helmbay navigation' }).isVisible()).toBe(
      true,
    );
    expect(await page.getByRole('heading', { name: 'UPGRADE WORKSHOP' }).count()).toBe(0);
  });

  it('prepares, confirms and forgets a work order for the selected Skerrit', async () => {
    await recordSounds(suite.browser().context);
    const page = await signInWithSelection(
      suite.browser().context,
      suite.ui().origin,
      'Vessa Trane',
      'SKR-1851',
    );
    await pressMenuEntry(page, 'UPGRADE WORKSHOP');
    const profile = page.getByRole('region', { name: 'Skerrit profile' });
    await profile.getByText('SKR-1851').waitFor();
    expect(await profile.getByText('SANDCROWLER').isVisible()).toBe(true);
    expect(await profile.getByText('SERVICE DECK').isVisible()).toBe(true);

    const order = page.getByRole('region', { name: /WORK ORDER/ });
    const figure = (label: string) =>
      order.locator('div', { has: page.getByText(label, { exact: true }) }).locator('dd');
    expect(await figure('ESTIMATED ATELIER TIME').textContent()).toBe('--H --M');

    await page
      .getByRole('navigation', { name: 'PARTS' })
      .getByRole('button', { name: /^BATTERIES,/ })
      .click();
    await clearCues(page);
    await page.getByRole('button', { name: /^HIGH CAPACITY 12 AH,/ }).click();
    await expect.poll(() => playedCues(page)).toContain('click');
    expect(await figure('INSTALLED TOTAL').textContent()).toBe('€590.00');
    expect(await figure('ESTIMATED ATELIER TIME').textContent()).toBe('02H 15M');
    expect(await figure('PARTS + LABOR WARRANTY').textContent()).toBe('24 MONTHS');
    expect(await order.getByText('BATTERIES // REPLACES NMC STANDARD 9 AH').isVisible()).toBe(true);

    await page.getByRole('button', { name: 'CONFIRM WORK ORDER' }).click();
    await page.getByRole('button', { name: /REQUEST CREATED/ }).waitFor();

    // A requested order is left without a question, and is gone on the next visit.
    await page.keyboard.press('Escape');
    await page.getByRole('navigation', { name: 'Helmbay navigation' }).waitFor();
    await pressMenuEntry(page, 'UPGRADE WORKSHOP');
    await order.getByText('NO COMPONENTS SELECTED').waitFor();
    expect(await figure('INSTALLED TOTAL').textContent()).toBe('€0.00');
    expect(await page.getByRole('button', { name: 'CONFIRM WORK ORDER' }).isVisible()).toBe(true);
  });
});
