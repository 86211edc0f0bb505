// Shared pieces of the session tests: the caches as the page keeps them, and the sign-in through
// the sim's sign-in page.
import type { BrowserContext, Page } from 'playwright-core';

export const PROFILE_CACHE = 'tavrune.profile_cache.v3';
export const SKERRIT_CACHE = 'tavrune.operator_skerrits_cache.v3';
export const TORQUEL_CACHE = 'tavrune.torquel_cache.v1';

export interface CachedSkerrit {
  id: string;
  availability: string;
  image: unknown;
}

export async function cachedSkerrits(page: Page): Promise<CachedSkerrit[] | null> {
  const raw = await page.evaluate((key) => localStorage.getItem(key), SKERRIT_CACHE);
  if (raw === null) return null;
  return (JSON.parse(raw) as { robots: CachedSkerrit[] }).robots;
}

/**
 * Presses AUTHENTICATE, chooses the operator on the sim's sign-in page that opens in a new
 * browsing context, and answers the page that the sign-in site returned to.
 */
export async function signInThroughSim(
  context: BrowserContext,
  menu: Page,
  operatorName: string,
): Promise<Page> {
  const opened = context.waitForEvent('page');
  await menu.getByRole('button', { name: /AUTHENTICATE/ }).click();
  const signin = await opened;
  await signin.getByRole('button', { name: new RegExp(operatorName) }).click();
  // The sign-in site returns to the page origin with `token` (the development path).
  await signin.waitForURL((url) => !url.pathname.startsWith('/signin'));
  return signin;
}
