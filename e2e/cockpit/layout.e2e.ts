// The cockpit's layout at the two window sizes operators use (1280×800 and a fullscreen
// 1920×1080): nothing in the header or the control deck is clipped, and the screen never
// scrolls. With HELMBAY_COCKPIT_SHOTS set to a directory, screenshots of the main states are
// written there for a look by eye (they are never kept in the repository).
import path from 'node:path';
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { chromiumAvailable } from '../lib/browser';
import { screenSuite } from '../lib/screenSuite';
import { simAvailable } from '../lib/sim';
import { uiBuilt } from '../lib/uiServer';
import { chooseSkerrit, openCockpit } from './cockpitHarness';

const ready = uiBuilt() && simAvailable() && chromiumAvailable();
const shotsDir = process.env.HELMBAY_COCKPIT_SHOTS;

/** Elements whose content is wider or taller than their box, or that stick out of the window. */
async function clipped(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    const found: string[] = [];
    const selectors = [
      '.cockpit-header > *',
      '.deck-section',
      '.header-key',
      '.roster-plate',
      '.brake-button',
      '.standby-switch',
      '.comms',
      '.setup-editor',
      '.editor-footer',
    ];
    for (const selector of selectors) {
      for (const element of Array.from(document.querySelectorAll<HTMLElement>(selector))) {
        const rect = element.getBoundingClientRect();
        const name = `${selector} "${element.innerText.trim().slice(0, 24)}"`;
        if (
          element.scrollWidth > element.clientWidth + 1 ||
          element.scrollHeight > element.clientHeight + 1
        )
          found.push(`${name} overflows its box`);
        if (rect.right > window.innerWidth + 0.5 || rect.bottom > window.innerHeight + 0.5)
          found.push(`${name} leaves the window`);
      }
    }
    const root = document.scrollingElement;
    if (root && (root.scrollHeight > window.innerHeight || root.scrollWidth > window.innerWidth))
      found.push('the page scrolls');
    return found;
  });
}

async function shot(page: Page, name: string): Promise<void> {
  if (!shotsDir) return;
  const size = page.viewportSize();
  await page.screenshot({
    path: path.join(shotsDir, `${name}-${size?.width}x${size?.height}.png`),
  });
}

describe.skipIf(!ready)('cockpit layout (needs ui-dist, tavrune-sim and chromium)', () => {
  const suite = screenSuite();

  it.each([
    [1280, 800],
    [1920, 1080],
  ])('fits %i×%i in every main state', async (width, height) => {
    const page = await openCockpit(
      suite.browser().context,
      suite.ui().origin,
      'Vessa Trane',
      'SKR-6002',
    );
    page.setDefaultTimeout(10_000);
    await page.setViewportSize({ width, height });

    await page.getByText('DEVICE OFFLINE').waitFor();
    expect(await clipped(page)).toEqual([]);
    await shot(page, 'offline');

    await chooseSkerrit(page, 'SKR-2041');
    await page.getByText('DEVICE ONLINE').waitFor();
    await page.locator('.video-console canvas.video-layer:not([hidden])').waitFor();
    // The HUD counts the frames drawn in each second.
    const frameRate = page.locator('.hud-instrument [role="img"][aria-label$=" FPS"]');
    await expect
      .poll(() => frameRate.getAttribute('aria-label'), { timeout: 10_000 })
      .toMatch(/^\d+ FPS$/);
    await page.keyboard.down('w');
    await page.getByRole('button', { name: 'Move up', pressed: true }).waitFor();
    expect(await clipped(page)).toEqual([]);
    await shot(page, 'driving');
    await page.keyboard.up('w');

    await page.getByRole('button', { name: 'Enter standby mode' }).click();
    await page.getByText('ROBOT IN STANDBY').waitFor();
    expect(await clipped(page)).toEqual([]);
    await shot(page, 'standby');
    await page.getByRole('button', { name: 'Resume active systems' }).click();

    await page.getByRole('button', { name: 'Device setup' }).click();
    await page
      .getByRole('dialog')
      .getByText(/REVISION 3/)
      .waitFor();
    expect(await clipped(page)).toEqual([]);
    await shot(page, 'setup-widgets');
    await page.getByRole('tab', { name: /KEYBOARD/ }).click();
    await shot(page, 'setup-keyboard');
    await page.getByRole('tab', { name: /PROFILE BINDINGS/ }).click();
    expect(await clipped(page)).toEqual([]);
    await shot(page, 'setup-bindings');
  });
});
