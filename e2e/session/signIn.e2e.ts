// Sign-in and the session in a plain browser against tavrune-sim: outside the Shell the sign-in
// site returns to the page itself with `token`, which the page takes once and strips.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import type { Page, Request } from 'playwright-core';
import { chromiumAvailable, launchBrowser, type TestBrowser } from '../lib/browser';
import { simAvailable, startSim, type RunningSim } from '../lib/sim';
import { startUiServer, uiBuilt, type UiServer } from '../lib/uiServer';
import {
  PROFILE_CACHE,
  SKERRIT_CACHE,
  TORQUEL_CACHE,
  cachedSkerrits,
  signInThroughSim,
} from './fixtures';

const ready = uiBuilt() && simAvailable() && chromiumAvailable();
const VESSA_SKERRITS = ['SKR-1851', 'SKR-2041', 'SKR-3307', 'SKR-4410', 'SKR-5120', 'SKR-6002'];

describe.skipIf(!ready)(
  'session in a plain browser (needs ui-dist, tavrune-sim and chromium)',
  () => {
    let sim: RunningSim;
    let ui: UiServer;
    let browser: TestBrowser;
    let requests: string[];

    beforeAll(async () => {
      sim = await startSim();
      ui = await startUiServer({ serviceOrigin: sim.origin });
    });

    afterAll(async () => {
      await ui.close();
      await sim.stop();
    });

    beforeEach(async () => {
      await sim.clearFaults();
      browser = await launchBrowser();
      requests = [];
      browser.context.on('request', (r: Request) => {
        if (r.url().startsWith(sim.origin))
          requests.push(`${r.method()} ${new URL(r.url()).pathname}`);
      });
    });

    afterEach(async () => {
      await browser.close();
    });

    async function openMenu(): Promise<Page> {
      const page = await browser.context.newPage();
      await page.goto(ui.origin);
      await page.getByRole('button', { name: /AUTHENTICATE/ }).waitFor();
      return page;
    }

    it('signs in through the sign-in site and shows the profile and the Skerrits', async () => {
      const menu = await openMenu();
      const page = await signInThroughSim(browser.context, menu, 'Vessa Trane');

      await page.getByRole('button', { name: /Vessa Trane/i }).waitFor();
      // The token left the address at once.
      expect(new URL(page.url()).search).toBe('');
      // The attempt is used up.
      expect(await page.evaluate(() => localStorage.getItem('tavrune.auth_attempt.v1'))).toBeNull();

      await expect.poll(() => cachedSkerrits(page), { timeout: 10_000 }).not.toBeNull();
      const robots = (await cachedSkerrits(page))!;
      expect(robots.map((r) => r.id).sort()).toEqual(VESSA_SKERRITS);
      expect(robots.every((r) => r.image === null)).toBe(true);
      expect(Object.fromEntries(robots.map((r) => [r.id, r.availability]))).toMatchObject({
        'SKR-2041': 'online',
        'SKR-4410': 'offline',
        'SKR-6002': 'offline',
      });
      const profile = await page.evaluate((k) => localStorage.getItem(k), PROFILE_CACHE);
      expect(JSON.parse(profile!)).toMatchObject({
        supertokens_id: 'op-vessa-trane',
        profile: { name: 'Vessa Trane' },
      });
      expect(profile).not.toContain('@');
      // The token never reaches web storage.
      const stored = await page.evaluate(() =>
        JSON.stringify([Object.entries(localStorage), Object.entries(sessionStorage)]),
      );
      expect(stored).not.toMatch(/eyJ[\w-]+\.eyJ/);
    });

    it('shows a presence change of the sim within one refresh', async () => {
      const menu = await openMenu();
      const page = await signInThroughSim(browser.context, menu, 'Vessa Trane');
      await expect
        .poll(
          async () => (await cachedSkerrits(page))?.find((r) => r.id === 'SKR-6002')?.availability,
          {
            timeout: 10_000,
          },
        )
        .toBe('offline');
      await sim.setPresence('SKR-6002', 'online');
      await expect
        .poll(
          async () => (await cachedSkerrits(page))?.find((r) => r.id === 'SKR-6002')?.availability,
          {
            timeout: 15_000 + 10_000, // one refresh period and room for a slow probe
            interval: 250,
          },
        )
        .toBe('online');
      expect(requests).toContain('GET /account/v1/device/SKR-6002/status');
    });

    it('signs out on a 401 profile answer and never asks for the list', async () => {
      await sim.fault({ method: 'GET', path: '/account/v1/auth/profile', status: 401 });
      const menu = await openMenu();
      const page = await signInThroughSim(browser.context, menu, 'Vessa Trane');
      // Only a sign-out stamps the time of the last sign-out.
      await expect
        .poll(
          () =>
            page.evaluate(() => Number(sessionStorage.getItem('tavrune.last_explicit_logout_at'))),
          {
            timeout: 10_000,
          },
        )
        .toBeGreaterThan(0);
      await page.getByRole('button', { name: /AUTHENTICATE/ }).waitFor();
      expect(requests).toContain('GET /account/v1/auth/profile');
      expect(requests).not.toContain('GET /account/v1/me/devices');
      expect(await cachedSkerrits(page)).toBeNull();
      expect(await page.evaluate((k) => localStorage.getItem(k), PROFILE_CACHE)).toBeNull();
    });

    it('clears the caches on sign-out', async () => {
      const menu = await openMenu();
      const page = await signInThroughSim(browser.context, menu, 'Vessa Trane');
      await expect.poll(() => cachedSkerrits(page), { timeout: 10_000 }).not.toBeNull();
      await expect
        .poll(() => page.evaluate((k) => localStorage.getItem(k), PROFILE_CACHE), {
          timeout: 10_000,
        })
        .not.toBeNull();

      await page.getByRole('button', { name: /Vessa Trane/i }).click();
      await page.getByRole('dialog', { name: 'Citizen' }).getByText('SIGN OUT').click();
      await page.getByRole('button', { name: /AUTHENTICATE/ }).waitFor();
      const left = await page.evaluate(
        (keys) => keys.map((k) => localStorage.getItem(k)),
        [PROFILE_CACHE, SKERRIT_CACHE, TORQUEL_CACHE],
      );
      expect(left).toEqual([null, null, null]);
    });
  },
);
