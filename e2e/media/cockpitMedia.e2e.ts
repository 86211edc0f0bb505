// The cockpit of a P4 Skerrit in Debian's chromium against tavrune-sim: live WebRTC video, the
// Skerrit's microphone, sounds and volume for its speaker, profiles and the fall-back, and every
// way the media session ends. The page's own (fake) microphone is available throughout: nothing
// but the sounds the operator plays may ever reach the Skerrit's speaker.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { chromiumAvailable, launchBrowser, type TestBrowser } from '../lib/browser';
import { simAvailable, startSim, type RunningSim } from '../lib/sim';
import { startUiServer, uiBuilt, type UiServer } from '../lib/uiServer';
import { openCockpit } from '../cockpit/cockpitHarness';
import {
  mediaOf,
  presentedFrames,
  recordOf,
  speakerSounds,
  videoEnergy,
} from './cockpitMediaHarness';

const ready = uiBuilt() && simAvailable() && chromiumAvailable();
const P4 = 'SKR-3307';
const OPERATOR = 'Vessa Trane';
/** The machine may be busy: conditions get time, never a fixed sleep. */
const eventually = <T>(probe: () => Promise<T> | T, timeout = 20_000) =>
  expect.poll(probe, { timeout, interval: 200 });

describe.skipIf(!ready)('P4 cockpit media (needs ui-dist, tavrune-sim and chromium)', () => {
  let sim: RunningSim;
  let ui: UiServer;
  let browser: TestBrowser;

  beforeAll(async () => {
    sim = await startSim({ args: ['--hub-ping-interval', '1000', '--hub-ping-timeout', '1000'] });
    ui = await startUiServer({ serviceOrigin: sim.origin });
  });

  afterAll(async () => {
    await ui.close();
    await sim.stop();
  });

  beforeEach(async () => {
    await sim.control('DELETE', `/hub/skerrits/${P4}/media-faults`);
    await sim.control('DELETE', '/hub/faults');
    browser = await launchBrowser({
      extraArgs: ['--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream'],
      permissions: ['microphone'],
    });
  });

  afterEach(async () => {
    await browser.close();
    // The next cockpit takes control only once this one has left the hub.
    await eventually(
      async () => (await sim.control<{ cockpits: unknown[] }>('GET', '/hub')).cockpits.length,
    ).toBe(0);
    await sim.control('DELETE', `/hub/skerrits/${P4}/record`);
  });

  async function cockpitWithVideo(): Promise<Page> {
    const page = await openCockpit(browser.context, ui.origin, OPERATOR, P4);
    page.setDefaultTimeout(20_000);
    await page.locator('video.video-layer:not([hidden])').waitFor();
    return page;
  }

  const status = (page: Page) => page.locator('.media-status').textContent();

  it('shows moving video soon after control is granted, and the frames keep coming', async () => {
    const page = await openCockpit(browser.context, ui.origin, OPERATOR, P4);
    await page.getByText('DEVICE ONLINE').waitFor({ timeout: 20_000 });
    await page.locator('video.video-layer:not([hidden])').waitFor({ timeout: 10_000 });
    const first = await presentedFrames(page, 30);
    expect(first.count).toBe(30);
    expect(first.width).toBe(1280);
    expect(first.height).toBe(720);
    // Every frame carries its capture stamp: they are fresh and they advance.
    expect(first.latestAgeMs).toBeLessThan(1500);
    const later = await presentedFrames(page, 30);
    expect(later.lastFrame).toBeGreaterThan(first.lastFrame);
    expect(await status(page)).toBe('Robot microphone muted — click MIC to enable');
    // The HUD reads the stream rate the Skerrit reports, and the current from the data channel.
    await eventually(() =>
      page.locator('.hud-top [role="img"][aria-label$=" FPS"]').getAttribute('aria-label'),
    ).toMatch(/^\d+ FPS$/);
    const media = await mediaOf(sim, P4);
    expect(media.sessions).toEqual([
      expect.objectContaining({ profile: '720p30', connected: true, current_channel_open: true }),
    ]);
    // No JPEG camera was ever asked for.
    expect((await recordOf(sim, P4)).filter((e) => e.event === 'cockpit_command')).toEqual([]);
  });

  it('makes the Skerrit microphone audible with MIC', async () => {
    const page = await cockpitWithVideo();
    const mic = page.getByRole('button', { name: 'Enable robot microphone' });
    await mic.click();
    await page.getByRole('button', { name: 'Mute robot microphone' }).waitFor();
    await eventually(() => status(page)).toBe('Robot audio connected');
    const audible = await videoEnergy(page);
    expect(audible.muted).toBe(false);
    expect(audible.paused).toBe(false);
    expect(audible.rms).toBeGreaterThan(0.01);
    await page.getByRole('button', { name: 'Mute robot microphone' }).click();
    await eventually(() => status(page)).toBe('Robot microphone muted — click MIC to enable');
    expect((await videoEnergy(page)).muted).toBe(true);
  });

  it('plays a chosen sound into the Skerrit speaker, stops it, and sends nothing else', async () => {
    const page = await cockpitWithVideo();
    // The page's own microphone is there, yet the speaker hears nothing.
    await page
      .getByRole('button', { name: 'Open robot speaker sounds' })
      .and(page.locator(':enabled'))
      .waitFor();
    await eventually(async () => (await mediaOf(sim, P4)).speaker.rms_db ?? -200).toBeLessThan(-60);
    expect(await speakerSounds(sim, P4)).toEqual([]);

    await page.getByRole('button', { name: 'Open robot speaker sounds' }).click();
    const dialog = page.getByRole('dialog', { name: 'SPEAKER SOUNDS' });
    await dialog.getByRole('button', { name: 'phone', exact: true }).click();
    await dialog.waitFor({ state: 'detached' });
    await eventually(async () => (await speakerSounds(sim, P4)).map((e) => e.state)).toEqual([
      'started',
    ]);
    await page.getByRole('button', { name: 'Open robot speaker sounds' }).click();
    await dialog.getByRole('button', { name: /STOP SOUND/ }).click();
    await eventually(async () => (await speakerSounds(sim, P4)).map((e) => e.state)).toEqual([
      'started',
      'ended',
    ]);
    const [, ended] = await speakerSounds(sim, P4);
    expect(ended.peak_db).toBeGreaterThan(-40);
    await dialog.getByRole('button', { name: 'Close speaker sounds' }).click();
    // Quiet again: the fake microphone never took the sound's place.
    await eventually(async () => (await mediaOf(sim, P4)).speaker.rms_db ?? -200).toBeLessThan(-60);
    expect((await speakerSounds(sim, P4)).length).toBe(2);
  });

  it('has a volume confirmed by the Skerrit, and reverts one that is not', async () => {
    const page = await cockpitWithVideo();
    const slider = page.getByRole('slider', { name: 'Speaker volume' });
    await slider.and(page.locator(':enabled')).waitFor();
    await slider.fill('35');
    await eventually(async () => (await mediaOf(sim, P4)).speaker.volume_percent).toBe(35);
    await eventually(() => page.locator('.audio-row .deck-value').textContent()).toBe('35%');
    // The keyboard moves it too; letting go of the key confirms the choice in the link log.
    await slider.focus();
    await page.keyboard.press('ArrowRight');
    await eventually(async () => (await mediaOf(sim, P4)).speaker.volume_percent).toBe(36);
    await eventually(() => page.locator('.video-console .log-line').textContent()).toMatch(
      /AUDIO \/\/ SPEAKER VOLUME 36%$/,
    );

    await sim.control('POST', `/hub/skerrits/${P4}/media-faults`, { volume: 'ignore' });
    await slider.fill('80');
    await eventually(() => status(page)).toBe('Speaker volume not confirmed');
    expect(await slider.inputValue()).toBe('36');
    expect((await mediaOf(sim, P4)).speaker.volume_percent).toBe(36);
  });

  it('reopens at a chosen profile, and falls back once from one that fails', async () => {
    const page = await cockpitWithVideo();
    await page.getByRole('radio', { name: 'Video profile 540p' }).click();
    await eventually(async () => (await mediaOf(sim, P4)).sessions.map((s) => s.profile)).toEqual([
      '544p25',
    ]);
    await eventually(async () => (await presentedFrames(page, 5)).width).toBe(960);

    await sim.control('POST', `/hub/skerrits/${P4}/media-faults`, {
      failing_profile: '1080p30',
      fail_after_ms: 500,
    });
    await page.getByRole('radio', { name: 'Video profile 1080p' }).click();
    await eventually(() => status(page)).toBe('1080p30 unavailable: failed: encoder fault');
    await eventually(async () =>
      (await mediaOf(sim, P4)).sessions.map((s) => [s.profile, s.connected]),
    ).toEqual([['544p25', true]]);
    expect(
      await page.getByRole('radio', { name: 'Video profile 540p' }).getAttribute('aria-checked'),
    ).toBe('true');
  });

  it('closes the session in standby, on losing control, on RELINK and on leaving', async () => {
    const page = await cockpitWithVideo();
    const closes = async () =>
      (await recordOf(sim, P4)).filter((e) => e.event === 'video:close').length;
    const sessions = async () => (await mediaOf(sim, P4)).sessions.length;

    await page.getByRole('button', { name: 'Enter standby mode' }).click();
    await eventually(closes).toBe(1);
    expect(await sessions()).toBe(0);
    await page.getByRole('button', { name: 'Resume active systems' }).click();
    await page.locator('video.video-layer:not([hidden])').waitFor();

    await sim.control('POST', '/hub/faults', { lease: 'withhold' });
    await eventually(closes).toBe(2);
    await sim.control('DELETE', '/hub/faults');
    await page.locator('video.video-layer:not([hidden])').waitFor();

    await page.getByRole('button', { name: 'Relink' }).click();
    await eventually(closes).toBe(3);
    await page.locator('video.video-layer:not([hidden])').waitFor();

    await page.keyboard.press('Escape');
    await eventually(closes).toBe(4);
  });

  it('closes the session when the 33rd candidate comes before the answer', async () => {
    await sim.control('POST', `/hub/skerrits/${P4}/media-faults`, { junk_candidates: 33 });
    const page = await openCockpit(browser.context, ui.origin, OPERATOR, P4);
    await eventually(async () =>
      (await recordOf(sim, P4)).some((e) => e.event === 'video:close'),
    ).toBe(true);
    await eventually(() => status(page)).toBe('Media disconnected');
    expect(await page.locator('video.video-layer').isHidden()).toBe(true);
  });
});
