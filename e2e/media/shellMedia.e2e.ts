// The P4 cockpit inside the real Shell under Xvfb (Qt WebEngine, Chromium 102): WebRTC video
// arrives and keeps coming, MIC makes the Skerrit's microphone audible, a sound chosen in the
// speaker-sounds dialog reaches the simulated speaker until STOP SOUND, the Skerrit confirms a
// volume or it reverts, a resolution reopens the session and a failing one falls back once, and
// every way the session ends (standby, losing control, RELINK, leaving, a flood of candidates
// before the answer) closes it. One Shell runs every case in order, since each start costs a lot;
// each case starts from the cockpit the previous one left. With HELMBAY_MEDIA_SHOTS set to a
// directory it also saves what the operator sees.
import { writeFile } from 'node:fs/promises';
import path from 'node:path';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { waitUntil } from '../lib/cdp';
import { ShellApp, helmbayBuilt } from '../lib/shellApp';
import { clickButton } from '../lib/shellSteps';
import { simAvailable, startSim, type RunningSim } from '../lib/sim';
import { openCockpitInShell } from '../cockpit/cockpitHarness';
import { mediaOf, recordOf, speakerSounds } from './cockpitMediaHarness';
import { readStamp } from './mediaProbe';

const ready = helmbayBuilt() && simAvailable();
const shotsDir = process.env.HELMBAY_MEDIA_SHOTS;
const P4 = 'SKR-3307';

const statusIs = (text: string) =>
  `document.querySelector('.media-status')?.textContent === ${JSON.stringify(text)} || undefined`;

const videoShown = `document.querySelector('video.video-layer:not([hidden])') ? true : undefined`;

/** Opens the cockpit from the main menu if needed, then the P4 Skerrit in the roster selector. */
const openP4 = `(() => {
  if (!document.querySelector('.cockpit')) {
    const control = [...document.querySelectorAll('button')].find((b) => (b.textContent || '').includes('SKERRIT CONTROL'));
    if (control && !control.disabled) control.click();
    return undefined;
  }
  if (document.querySelector('.cockpit-header .roster-id')?.textContent === ${JSON.stringify(P4)}) return true;
  const option = [...document.querySelectorAll('[role=option]')].find((o) => (o.textContent || '').includes(${JSON.stringify(P4)}));
  if (option) option.click();
  else document.querySelector('.cockpit-header button[aria-expanded=false]')?.click();
  return undefined;
})()`;

/** Moves the speaker volume slider as a drag would (React listens to input events). */
const setVolume = (percent: number) => `(() => {
  const slider = document.querySelector('input[aria-label="Speaker volume"]');
  if (!slider || slider.disabled) return undefined;
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(slider, ${JSON.stringify(String(percent))});
  slider.dispatchEvent(new Event('input', { bubbles: true }));
  return true;
})()`;

const volumeShown = `(() => {
  const slider = document.querySelector('input[aria-label="Speaker volume"]');
  return { slider: slider?.value, confirmed: document.querySelector('.audio-row .deck-value')?.textContent };
})()`;

const checkedProfile = `document.querySelector('.resolutions [role=radio][aria-checked=true]')?.getAttribute('aria-label')`;

/** 40 presented frames of the cockpit's video: their size, and the capture stamps of a few. */
const presented = `new Promise((resolve) => {
  const read = (${readStamp.toString()});
  const video = document.querySelector('video.video-layer');
  const canvas = document.createElement('canvas');
  const out = { count: 0, width: 0, height: 0, frames: [], ages: [] };
  const onFrame = (now, meta) => {
    out.count += 1;
    out.width = meta.width;
    out.height = meta.height;
    // Reading a frame back is slow in a software-rendered engine: every eighth one is enough.
    if (out.count % 8 === 1) {
      canvas.width = meta.width;
      canvas.height = meta.height;
      const g = canvas.getContext('2d', { willReadFrequently: true });
      g.drawImage(video, 0, 0);
      const stamp = read(g.getImageData(0, 0, meta.width, meta.height).data, meta.width, meta.height);
      if (stamp) {
        out.frames.push(stamp.frame);
        out.ages.push(performance.timeOrigin + meta.expectedDisplayTime - stamp.capturedAtMs);
      }
    }
    if (out.count >= 40) resolve(out); else video.requestVideoFrameCallback(onFrame);
  };
  video.requestVideoFrameCallback(onFrame);
})`;

/** RMS of the video element's audio track over half a second. */
const energy = `(async () => {
  const video = document.querySelector('video.video-layer');
  const context = new AudioContext();
  await context.resume();
  const analyser = context.createAnalyser();
  context.createMediaStreamSource(video.srcObject).connect(analyser);
  const samples = new Float32Array(analyser.fftSize);
  let sum = 0, n = 0;
  for (let i = 0; i < 10; i += 1) {
    await new Promise((r) => setTimeout(r, 50));
    analyser.getFloatTimeDomainData(samples);
    for (const s of samples) { sum += s * s; n += 1; }
  }
  await context.close();
  return { muted: video.muted, paused: video.paused, rms: Math.sqrt(sum / n) };
})()`;

describe('P4 cockpit media in the Shell (needs helmbay and tavrune-sim built)', () => {
  let sim: RunningSim;
  let app: ShellApp;

  beforeAll(async () => {
    if (!ready) return;
    // A quick ping lets the hub notice a dropped link (RELINK) without waiting long.
    sim = await startSim({ args: ['--hub-ping-interval', '1000', '--hub-ping-timeout', '1000'] });
    app = await ShellApp.start({
      secretService: true,
      windowManager: true,
      screen: { width: 1280, height: 800 },
      env: { HELMBAY_SERVICE_ORIGIN: sim.origin },
    });
  });

  afterAll(async () => {
    if (!ready) return;
    await app.stop();
    await sim.stop();
  });

  afterEach(async () => {
    if (!ready) return;
    await sim.control('DELETE', `/hub/skerrits/${P4}/media-faults`);
    await sim.control('DELETE', '/hub/faults');
  });

  const shot = async (name: string) => {
    if (shotsDir)
      await writeFile(path.join(shotsDir, `shell-media-${name}.png`), await app.screenshot());
  };

  /** The machine may be busy: conditions get time, never a fixed sleep. */
  const eventually = <T>(probe: () => Promise<T>, timeout = 30_000) =>
    expect.poll(probe, { timeout, interval: 250 });
  /** Whether the Skerrit was told to close this session (its command record). */
  const closed = async (sessionId: string) =>
    (await recordOf(sim, P4)).some(
      (e) => e.event === 'video:close' && e.payload.session_id === sessionId,
    );
  const sessions = async () =>
    (await mediaOf(sim, P4)).sessions.map((s) => [s.profile, s.connected]);
  const hubCockpits = async () =>
    (await sim.control<{ cockpits: unknown[] }>('GET', '/hub')).cockpits.length;
  /** Video shown and the Skerrit's peer connected: the session is up. Answers its id. */
  const sessionUp = async () => {
    await app.page.waitFor(videoShown, 30_000);
    return waitUntil(
      'a connected media session',
      async () => {
        const up = (await mediaOf(sim, P4)).sessions;
        return up.length === 1 && up[0]?.connected ? up[0].session_id : undefined;
      },
      30_000,
    );
  };

  it.skipIf(!ready)(
    'streams video, plays the Skerrit microphone and reaches its speaker',
    async () => {
      await openCockpitInShell(app, sim, 'op-vessa-trane');
      // The roster selector opens the P4 Skerrit.
      await app.page.waitFor(openP4, 20_000);

      await app.page.waitFor(videoShown, 20_000);
      const first = await app.evaluate<{
        count: number;
        width: number;
        frames: number[];
        ages: number[];
      }>(presented);
      expect(first.count).toBe(40);
      expect(first.width).toBe(1280);
      expect(first.frames.length).toBeGreaterThanOrEqual(3);
      expect(first.frames).toEqual([...first.frames].sort((a, b) => a - b));
      expect(Math.max(...first.ages)).toBeLessThan(1500);
      const later = await app.evaluate<{ frames: number[] }>(presented);
      expect(later.frames[0]).toBeGreaterThan(first.frames.at(-1) ?? 0);
      await shot('video');

      expect(await app.evaluate(clickButton('Enable robot microphone'))).toBe(true);
      await app.page.waitFor(statusIs('Robot audio connected'), 10_000);
      const heard = await app.evaluate<{ muted: boolean; paused: boolean; rms: number }>(energy);
      expect(heard).toMatchObject({ muted: false, paused: false });
      expect(heard.rms).toBeGreaterThan(0.01);

      await app.page.waitFor(clickButton('Open robot speaker sounds'), 10_000);
      await app.page.waitFor(`document.querySelector('[role=dialog]') ? true : undefined`, 5_000);
      await shot('speaker-sounds');
      expect(await app.evaluate(clickButton('phone'))).toBe(true);
      await expect
        .poll(async () => (await speakerSounds(sim, P4)).map((s) => s.state), { timeout: 15_000 })
        .toEqual(['started']);
      expect(await app.evaluate(clickButton('Open robot speaker sounds'))).toBe(true);
      await app.page.waitFor(clickButton('■ STOP SOUND'), 5_000);
      await expect
        .poll(async () => (await speakerSounds(sim, P4)).map((s) => s.state), { timeout: 15_000 })
        .toEqual(['started', 'ended']);
      expect(await app.evaluate(clickButton('Close speaker sounds'))).toBe(true);
    },
    150_000,
  );

  it.skipIf(!ready)(
    'has a volume confirmed by the Skerrit, and reverts one that is not',
    async () => {
      await app.page.waitFor(setVolume(35), 30_000);
      await eventually(async () => (await mediaOf(sim, P4)).speaker.volume_percent).toBe(35);
      await app.page.waitFor(`(${volumeShown}).confirmed === '35%' || undefined`, 30_000);

      await sim.control('POST', `/hub/skerrits/${P4}/media-faults`, { volume: 'ignore' });
      expect(await app.evaluate(setVolume(80))).toBe(true);
      await app.page.waitFor(statusIs('Speaker volume not confirmed'), 30_000);
      expect(await app.evaluate(volumeShown)).toEqual({ slider: '35', confirmed: '35%' });
      expect((await mediaOf(sim, P4)).speaker.volume_percent).toBe(35);
    },
    120_000,
  );

  it.skipIf(!ready)(
    'reopens at a chosen profile, and falls back once from one that fails',
    async () => {
      await app.page.waitFor(clickButton('Video profile 540p'), 30_000);
      await eventually(sessions).toEqual([['544p25', true]]);
      await app.page.waitFor(
        `document.querySelector('video.video-layer')?.videoWidth === 960 || undefined`,
        30_000,
      );

      await sim.control('POST', `/hub/skerrits/${P4}/media-faults`, {
        failing_profile: '1080p30',
        fail_after_ms: 500,
      });
      await app.page.waitFor(clickButton('Video profile 1080p'), 30_000);
      await app.page.waitFor(statusIs('1080p30 unavailable: failed: encoder fault'), 30_000);
      await eventually(sessions).toEqual([['544p25', true]]);
      expect(await app.evaluate(checkedProfile)).toBe('Video profile 540p');
      await app.page.waitFor(
        `document.querySelector('video.video-layer')?.videoWidth === 960 || undefined`,
        30_000,
      );
      await shot('fall-back');
    },
    120_000,
  );

  it.skipIf(!ready)(
    'closes the session in standby, on losing control, on RELINK and on leaving',
    async () => {
      let session = await sessionUp();
      await app.page.waitFor(clickButton('Enter standby mode'), 30_000);
      await eventually(() => closed(session)).toBe(true);
      await eventually(sessions).toEqual([]);
      await app.page.waitFor(clickButton('Resume active systems'), 30_000);

      session = await sessionUp();
      await sim.control('POST', '/hub/faults', { lease: 'withhold' });
      await eventually(() => closed(session), 60_000).toBe(true);
      await sim.control('DELETE', '/hub/faults');

      session = await sessionUp();
      await app.page.waitFor(clickButton('Relink'), 30_000);
      await eventually(() => closed(session)).toBe(true);

      session = await sessionUp();
      await app.page.dispatchKey('Escape');
      await eventually(() => closed(session)).toBe(true);
      await eventually(sessions).toEqual([]);
      // The console has left the hub, so the next cockpit starts from nothing.
      await eventually(hubCockpits).toBe(0);
    },
    240_000,
  );

  it.skipIf(!ready)(
    'closes the session when the 33rd candidate comes before the answer',
    async () => {
      const mark = (await recordOf(sim, P4)).at(-1)?.seq ?? 0;
      await sim.control('POST', `/hub/skerrits/${P4}/media-faults`, { junk_candidates: 33 });
      await app.page.waitFor(openP4, 60_000);
      // The new cockpit asks for a session and then closes it: the only ones since the mark.
      await eventually(async () =>
        (await recordOf(sim, P4))
          .filter((e) => e.seq > mark && (e.event === 'video:open' || e.event === 'video:close'))
          .map((e) => e.event),
      ).toEqual(['video:open', 'video:close']);
      await app.page.waitFor(statusIs('Media disconnected'), 30_000);
      expect(await app.evaluate(`document.querySelector('video.video-layer')?.hidden`)).toBe(true);
      // The Skerrit holds no session for it.
      expect(await sessions()).toEqual([]);
    },
    120_000,
  );
});
