// The P4 cockpit inside the real Shell under Xvfb (Qt WebEngine, Chromium 102): WebRTC video
// arrives and keeps coming, MIC makes the Skerrit's microphone audible, and a sound chosen in the
// speaker-sounds dialog reaches the simulated speaker until STOP SOUND. With HELMBAY_MEDIA_SHOTS
// set to a directory it also saves what the operator sees.
import { writeFile } from 'node:fs/promises';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { ShellApp, helmbayBuilt } from '../lib/shellApp';
import { simAvailable, startSim, type RunningSim } from '../lib/sim';
import { openCockpitInShell } from '../cockpit/cockpitHarness';
import { mediaOf, speakerSounds } from './cockpitMediaHarness';
import { readStamp } from './mediaProbe';

const ready = helmbayBuilt() && simAvailable();
const shotsDir = process.env.HELMBAY_MEDIA_SHOTS;
const P4 = 'SKR-3307';

const clickButton = (label: string) => `(() => {
  const buttons = [...document.querySelectorAll('button')];
  const b = buttons.find((x) => x.getAttribute('aria-label') === ${JSON.stringify(label)} || (x.textContent || '').trim() === ${JSON.stringify(label)})
    ?? buttons.find((x) => (x.textContent || '').includes(${JSON.stringify(label)}));
  if (!b || b.disabled) return undefined;
  b.click();
  return true;
})()`;

const statusIs = (text: string) =>
  `document.querySelector('.media-status')?.textContent === ${JSON.stringify(text)} || undefined`;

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
    sim = await startSim();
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

  const shot = async (name: string) => {
    if (shotsDir)
      await writeFile(path.join(shotsDir, `shell-media-${name}.png`), await app.screenshot());
  };

  it.skipIf(!ready)(
    'streams video, plays the Skerrit microphone and reaches its speaker',
    async () => {
      await openCockpitInShell(app, sim, 'op-vessa-trane');
      // The roster selector opens the P4 Skerrit.
      await app.page.waitFor(
        `(() => {
        const open = document.querySelector('.cockpit-header .roster-id')?.textContent === ${JSON.stringify(P4)};
        if (open) return true;
        const option = [...document.querySelectorAll('[role=option]')].find((o) => (o.textContent || '').includes(${JSON.stringify(P4)}));
        if (option) option.click();
        else document.querySelector('.cockpit-header button[aria-expanded=false]')?.click();
        return undefined;
      })()`,
        20_000,
      );

      await app.page.waitFor(
        `document.querySelector('video.video-layer:not([hidden])') ? true : undefined`,
        20_000,
      );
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

      await app.page.dispatchKey('Escape');
      await expect
        .poll(async () => (await mediaOf(sim, P4)).sessions.length, { timeout: 10_000 })
        .toBe(0);
    },
    150_000,
  );
});
