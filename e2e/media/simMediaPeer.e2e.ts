// The simulator's WebRTC service of a P4 Skerrit, against the browser's own WebRTC stack: a bare
// receiver page (mediaProbe.ts) takes control, opens a session and checks what the Skerrit sends
// and hears, and what its faults do.
import { readFileSync } from 'node:fs';
import { writeFile, mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { chromiumAvailable, launchBrowser, type TestBrowser } from '../lib/browser';
import { simAvailable, startSim, type RunningSim } from '../lib/sim';
import { serveSocketIoPage, type SocketIoPage } from '../lib/socketIoPage';
import { probeMain, readStamp, type ProbeState } from './mediaProbe';

const P4 = 'SKR-3307';

/** Polls until the value matches; the machine may be busy, so give it time. */
const eventually = <T>(probe: () => Promise<T> | T) => expect.poll(probe, { timeout: 15_000 });
const OPERATOR = 'op-vessa-trane';

interface RecordEntry {
  seq: number;
  event: string;
  payload: Record<string, unknown>;
  result: string;
}

async function record(sim: RunningSim, skerritId = P4): Promise<RecordEntry[]> {
  const answer = await sim.control<{ entries: RecordEntry[] }>(
    'GET',
    `/hub/skerrits/${skerritId}/record`,
  );
  return answer.entries;
}

/** A scenario: the demo's people and Skerrits, with a P4 board described differently. */
async function scenarioWith(
  webrtc: Record<string, unknown>,
): Promise<{ file: string; dir: string }> {
  const demo = JSON.parse(
    readFileSync(path.resolve(import.meta.dirname, '../../sim/scenarios/demo.json'), 'utf8'),
  ) as { skerrits: { id: string; webrtc?: unknown }[] };
  for (const s of demo.skerrits) if (s.id === P4) s.webrtc = webrtc;
  const dir = await mkdtemp(path.join(tmpdir(), 'helmbay-media-'));
  const file = path.join(dir, 'scenario.json');
  await writeFile(file, JSON.stringify(demo));
  return { file, dir };
}

describe.skipIf(!simAvailable() || !chromiumAvailable())(
  'P4 media service of the simulator',
  () => {
    let sim: RunningSim;
    let pageServer: SocketIoPage;
    let pageOrigin: string;
    let browser: TestBrowser;

    beforeAll(async () => {
      sim = await startSim({ args: ['--hub-ping-interval', '1000', '--hub-ping-timeout', '1000'] });
      pageServer = await serveSocketIoPage();
      pageOrigin = pageServer.origin;
      browser = await launchBrowser();
    });

    afterAll(async () => {
      await browser.close();
      await pageServer.close();
      await sim.stop();
    });

    afterEach(async () => {
      for (const page of browser.context.pages()) {
        await page.evaluate(() => window.__probe?.close()).catch(() => undefined);
        await page.close();
      }
      await sim.control('DELETE', `/hub/skerrits/${P4}/media-faults`);
      // One cockpit holds a Skerrit at a time: the next case starts once this one has left.
      await eventually(
        async () => (await sim.control<{ cockpits: unknown[] }>('GET', '/hub')).cockpits.length,
      ).toBe(0);
      await sim.control('DELETE', `/hub/skerrits/${P4}/record`);
    });

    async function probe(target: RunningSim = sim, profile = '720p30', open = true): Promise<Page> {
      const page = await browser.context.newPage();
      await page.goto(pageOrigin);
      await page.evaluate(probeMain, {
        hub: target.origin,
        token: await target.token(OPERATOR),
        skerritId: P4,
        profile,
        open,
        readStampSource: readStamp.toString(),
      });
      return page;
    }

    const state = (page: Page): Promise<ProbeState> =>
      page.evaluate(() => {
        const s = window.__probe?.state;
        if (!s) throw new Error('no probe');
        return JSON.parse(JSON.stringify(s)) as ProbeState;
      });

    const until = (page: Page, test: (s: ProbeState) => boolean, timeout = 20_000) =>
      expect.poll(async () => test(await state(page)), { timeout }).toBe(true);

    it('streams the camera at the profile size with capture stamps, and the current draw', async () => {
      const page = await probe(sim, '544p25');
      await until(page, (s) => s.frames >= 40 && s.currents.length > 5);
      const s = await state(page);
      expect(s.capabilities).toMatchObject({
        skerrit_id: P4,
        protocol: 'webrtc-av-v2',
        profiles: [
          { id: '544p25', supported: true },
          { id: '720p30', supported: true },
          { id: '1080p30', supported: true },
        ],
        audio: {
          codec: 'pcma',
          sample_rate: 8000,
          channels: 1,
          send: true,
          receive: true,
          supported: true,
          reason: '',
        },
      });
      expect(s.session).toMatchObject({ skerrit_id: P4, profile: '544p25', ice_servers: [] });
      expect(s.states).toEqual(['connected']);
      expect([s.width, s.height]).toEqual([960, 544]);
      // Frames carry their capture time; they arrive in order and young.
      expect(s.stamps.length).toBeGreaterThan(20);
      const ages = s.stamps.map((f) => f.presentedAtMs - f.capturedAtMs);
      expect(Math.max(...ages)).toBeLessThan(2000);
      expect(Math.min(...ages)).toBeGreaterThan(-50);
      const frames = s.stamps.map((f) => f.frame);
      const outOfOrder = frames.filter((n, i) => i > 0 && n <= (frames[i - 1] ?? 0));
      expect(outOfOrder, `frame counters ${frames.join(' ')}`).toEqual([]);
      // The current draw: an unordered channel without retransmissions, in line with the physics.
      expect(s.currentChannel).toEqual({ ordered: false, maxRetransmits: 0 });
      const { skerrit } = await sim.control<{ skerrit: { current_a: number } }>(
        'GET',
        `/hub/skerrits/${P4}`,
      );
      expect(s.currents.at(-1)).toBeCloseTo(skerrit.current_a, 1);
      // Telemetry reports the stream rate and the speaker volume.
      const data = (s.telemetry?.telemetry as { data: Record<string, unknown> }).data;
      expect((data.camera as { stream_fps: number }).stream_fps).toBeGreaterThan(15);
      expect(data.audio).toEqual({ speaker_output_volume_percent: 50 });
      // The session belongs to the controlling cockpit and shows in the control endpoint.
      const media = await sim.control<{ sessions: { connected: boolean; profile: string }[] }>(
        'GET',
        `/hub/skerrits/${P4}/media`,
      );
      expect(media.sessions).toEqual([
        expect.objectContaining({ connected: true, profile: '544p25', current_channel_open: true }),
      ]);
    });

    it('hears what the console plays into the speaker, and nothing while it is silent', async () => {
      const page = await probe();
      await until(page, (s) => s.connection === 'connected' && s.frames > 5);
      await page.waitForTimeout(600);
      expect((await record(sim)).filter((e) => e.event === 'speaker:sound')).toEqual([]);
      await page.evaluate(() => window.__probe?.playTone(700));
      await eventually(
        async () => (await record(sim)).filter((e) => e.event === 'speaker:sound').length,
      ).toBe(2);
      const sounds = (await record(sim)).filter((e) => e.event === 'speaker:sound');
      expect(sounds.map((e) => e.payload.state)).toEqual(['started', 'ended']);
      expect(sounds[1]?.payload.peak_db).toBeGreaterThan(-20);
      expect(sounds[1]?.payload.duration_ms).toBeGreaterThan(400);
      expect(sounds[1]?.payload.volume_percent).toBe(50);
    });

    it('confirms a speaker volume and refuses one that is not a whole percentage', async () => {
      const page = await probe();
      await until(page, (s) => s.connection === 'connected');
      await page.evaluate(() => {
        window.__probe?.setVolume(35);
        window.__probe?.setVolume(101);
        window.__probe?.setVolume('40');
      });
      await until(page, (s) => s.volumeStates.length === 3);
      const s = await state(page);
      const id = s.session?.session_id;
      expect(s.volumeStates).toEqual([
        { session_id: id, success: true, percent: 35, reason: '' },
        { session_id: id, success: false, percent: 35, reason: 'INVALID VOLUME' },
        { session_id: id, success: false, percent: 35, reason: 'INVALID VOLUME' },
      ]);
      await until(page, (t) => {
        const data = (t.telemetry?.telemetry as { data?: { audio?: unknown } } | undefined)?.data;
        return JSON.stringify(data?.audio) === '{"speaker_output_volume_percent":35}';
      });
      await page.evaluate(() => window.__probe?.setVolume(50));
    });

    it('fails a profile after connecting, and closes sessions itself, when told to', async () => {
      await sim.control('POST', `/hub/skerrits/${P4}/media-faults`, {
        failing_profile: '720p30',
        fail_after_ms: 300,
        fail_state: 'failed: encoder overloaded',
      });
      const page = await probe();
      await until(page, (s) => s.states.length === 2);
      expect((await state(page)).states).toEqual(['connected', 'failed: encoder overloaded']);
      await eventually(
        async () =>
          (await sim.control<{ sessions: unknown[] }>('GET', `/hub/skerrits/${P4}/media`)).sessions,
      ).toEqual([]);

      await sim.control('POST', `/hub/skerrits/${P4}/media-faults`, {
        failing_profile: '',
        close_after_ms: 200,
      });
      await page.evaluate(() => window.__probe?.open('544p25'));
      await until(page, (s) => s.closes === 1);
    });

    it.each<[string, Record<string, unknown>, (s: ProbeState) => boolean]>([
      ['never answers', { answer: 'none' }, (s) => !s.answered && s.states.length === 0],
      [
        'sends junk candidates before the answer',
        { junk_candidates: 33 },
        (s) => s.answered && s.candidatesBeforeAnswer === 33,
      ],
      [
        'reports ICE failing',
        { ice: 'fail' },
        (s) => s.states.includes('failed: ICE connection failed'),
      ],
    ])('%s when told to', async (_name, faults, settled) => {
      await sim.control('POST', `/hub/skerrits/${P4}/media-faults`, faults);
      const page = await probe();
      await until(page, (s) => s.session !== null);
      await page.waitForTimeout(faults.answer === 'none' ? 2500 : 0);
      await until(page, settled);
    });

    it('leaves the speaker volume unconfirmed, or refuses it, when told to', async () => {
      await sim.control('POST', `/hub/skerrits/${P4}/media-faults`, { volume: 'ignore' });
      const page = await probe();
      await until(page, (s) => s.connection === 'connected');
      await page.evaluate(() => window.__probe?.setVolume(70));
      await page.waitForTimeout(1000);
      expect((await state(page)).volumeStates).toEqual([]);
      await sim.control('POST', `/hub/skerrits/${P4}/media-faults`, {
        volume: 'refuse:AMPLIFIER OFF',
      });
      await page.evaluate(() => window.__probe?.setVolume(70));
      await until(page, (s) => s.volumeStates.length === 1);
      expect((await state(page)).volumeStates[0]).toMatchObject({
        success: false,
        reason: 'AMPLIFIER OFF',
      });
    });

    it('opens sessions only for the controlling cockpit, and ends them with control', async () => {
      const page = await probe();
      await until(page, (s) => s.connection === 'connected');
      // A second cockpit, of another operator of the Skerrit, waits for control: no session.
      const other = await browser.context.newPage();
      await other.goto(pageOrigin);
      await other.evaluate(probeMain, {
        hub: sim.origin,
        token: await sim.token('op-orrin-kade'),
        skerritId: P4,
        profile: '720p30',
        open: false,
        readStampSource: readStamp.toString(),
      });
      await eventually(() => other.evaluate(() => window.__probe?.state.authStatus)).toBe(
        'success',
      );
      await other.evaluate(() => {
        window.__probe?.send('video:discover', undefined);
        window.__probe?.open('720p30');
      });
      await eventually(() => other.evaluate(() => window.__probe?.state.errors.slice())).toEqual([
        'NO CONTROL',
      ]);
      await other.evaluate(() => window.__probe?.close());
      await other.close();
      // Going offline ends the session at the Skerrit.
      await sim.setPresence(P4, 'offline');
      await eventually(
        async () =>
          (await sim.control<{ sessions: unknown[] }>('GET', `/hub/skerrits/${P4}/media`)).sessions,
      ).toEqual([]);
      await sim.setPresence(P4, 'online');
    });

    it('keeps its JPEG camera off', async () => {
      const page = await probe(sim, '720p30', false);
      await until(page, (s) => s.capabilities !== null);
      await page.evaluate(() => {
        window.__probe?.send('cockpit_command', {
          skerrit_id: 'SKR-3307',
          event: 'camera:stream',
          payload: '1',
        });
      });
      await eventually(
        async () => (await record(sim)).find((e) => e.event === 'cockpit_command')?.result,
      ).toBe('NO JPEG CAMERA');
    });

    it('describes a board with a profile and the audio taken away by the scenario', async () => {
      const { file, dir } = await scenarioWith({
        unsupportedProfiles: ['1080p30'],
        audio: { supported: false, reason: 'speaker amplifier fault' },
      });
      const custom = await startSim({ scenario: file });
      try {
        const page = await probe(custom, '1080p30');
        await until(page, (s) => s.errors.length > 0);
        const s = await state(page);
        expect(s.capabilities).toMatchObject({
          profiles: [
            { id: '544p25', supported: true },
            { id: '720p30', supported: true },
            { id: '1080p30', supported: false },
          ],
          audio: { supported: false, reason: 'speaker amplifier fault', codec: 'pcma' },
        });
        expect(s.errors).toEqual(['PROFILE UNAVAILABLE']);
        await page.evaluate(() => window.__probe?.close());
        await page.close();
      } finally {
        await custom.stop();
        await rm(dir, { recursive: true, force: true });
      }
    });
  },
);
