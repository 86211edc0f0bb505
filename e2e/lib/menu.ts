// Main-menu steps shared by the screen tests: signing in with a chosen Skerrit selected, and
// pressing a menu entry from the keyboard.
import type { BrowserContext, Page } from 'playwright-core';
import { signInThroughSim } from '../session/fixtures';

/** Presses a menu entry with the keyboard (no pointer, so no hover cues join in). */
export async function pressMenuEntry(page: Page, title: string): Promise<void> {
  await page.getByRole('button', { name: new RegExp(title) }).focus();
  await page.keyboard.press('Enter');
}

/** Signs in through the sim as the operator, with `selected` stored as the selected Skerrit. */
export async function signInWithSelection(
  context: BrowserContext,
  origin: string,
  operatorName: string,
  selected: string,
): Promise<Page> {
  const menu = await context.newPage();
  await menu.goto(origin);
  // The application starts after the entry page's first paint and stores its own selection as it
  // starts; the selection is set once it runs (the live menu's entries are buttons).
  await menu.locator('button.nav-entry').first().waitFor();
  await menu.evaluate((id) => {
    localStorage.setItem('tavrune.activeSkerritId', id);
  }, selected);
  const page = await signInThroughSim(context, menu, operatorName);
  await page.getByRole('button', { name: new RegExp(operatorName, 'i') }).waitFor();
  // The operator's Skerrits arrive after the profile; a screen that needs the selected Skerrit
  // refuses to open until they are known.
  await page.waitForFunction(() => localStorage.getItem('tavrune.operator_skerrits_cache.v3'));
  return page;
}
