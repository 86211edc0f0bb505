// The sign-in site in a real browser: the operator list, the choice, and the way back to a
// loopback page with token and state; a page from elsewhere cannot be the way back. The
// signed Skerrit pictures load in the browser from their img.localhost links.
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { chromiumAvailable, launchBrowser, type TestBrowser } from '../lib/browser';
import { sessionHeaders, simAvailable, startSim, type RunningSim } from '../lib/sim';

describe.skipIf(!simAvailable() || !chromiumAvailable())('sign-in site in chromium', () => {
  let sim: RunningSim;
  let browser: TestBrowser;
  let page: Server;
  let pageOrigin: string;

  beforeAll(async () => {
    sim = await startSim();
    browser = await launchBrowser();
    // The loopback page the sign-in returns to: it just shows its own address.
    page = createServer((req, res) => {
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
      res.end(`<!doctype html><title>back</title><p id="at">${req.url ?? ''}</p>`);
    });
    await new Promise<void>((resolve) => page.listen(0, '127.0.0.1', resolve));
    pageOrigin = `http://127.0.0.1:${String((page.address() as AddressInfo).port)}`;
  });
  afterAll(async () => {
    await browser.close();
    await new Promise((resolve) => page.close(resolve));
    await sim.stop();
  });

  it('returns the chosen operator to the loopback page with token and state', async () => {
    const tab = await browser.context.newPage();
    const state = 'f'.repeat(64);
    const back = `${pageOrigin}/?state=${state}`;
    await tab.goto(`${sim.origin}/signin?auth_redirect=${encodeURIComponent(back)}`);
    await expect.poll(() => tab.getByRole('button').count()).toBe(4);
    await tab.getByRole('button', { name: /Orrin Kade/ }).click();
    await tab.waitForURL((url) => url.origin === pageOrigin);

    const landed = new URL(tab.url());
    expect(landed.searchParams.get('state')).toBe(state);
    const token = landed.searchParams.get('token') ?? '';
    const profile = await fetch(`${sim.origin}/account/v1/auth/profile`, {
      headers: sessionHeaders(token),
    });
    expect(profile.status).toBe(200);
    await tab.close();
  });

  it('refuses a way back that is not the console or a loopback page', async () => {
    const tab = await browser.context.newPage();
    const answer = await tab.goto(
      `${sim.origin}/signin?auth_redirect=${encodeURIComponent('https://collector.example/steal')}`,
    );
    expect(answer?.status()).toBe(400);
    await expect.poll(() => tab.getByRole('button').count()).toBe(0);
    await tab.close();
  });

  it('draws the signed Skerrit pictures from their img.localhost links', async () => {
    const token = await sim.token('op-vessa-trane');
    const list = (await (
      await fetch(`${sim.origin}/account/v1/me/devices`, {
        headers: sessionHeaders(token),
      })
    ).json()) as { data: { devices: { image: { url: string } }[] } };
    const url = list.data.devices[0].image.url;
    expect(new URL(url).hostname).toBe('img.localhost');

    const tab = await browser.context.newPage();
    await tab.goto(pageOrigin);
    const size = await tab.evaluate(async (src) => {
      const img = new Image();
      img.src = src;
      await img.decode();
      return [img.naturalWidth, img.naturalHeight];
    }, url);
    expect(size).toEqual([256, 256]);
    const broken = await tab.evaluate(async (src) => {
      const img = new Image();
      img.src = src.replace(/sig=[^&]+/, 'sig=forged');
      return img.decode().then(
        () => 'decoded',
        () => 'refused',
      );
    }, url);
    expect(broken).toBe('refused');
    await tab.close();
  });
});
