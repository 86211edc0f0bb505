import { describe, expect, it } from 'vitest';

import {
  createThermalAnimator,
  drawsDifferently,
  easeOutCubic,
  THERMAL_ANIMATION_MS,
} from '../link/thermalGauge';
import { HudFrames, STREAMING_GAP_MS, VIDEO_FRAME_MS } from './hudFrames';

/**
 * The page's clock, timers and animation frames, driven by hand. `video(at)` moves the clock to
 * `at` (running the timers due on the way) and draws a video frame there; `ran` lists what each
 * step was run by: a video frame, its own timer or an animation frame.
 */
function fakePage() {
  let time = 0;
  let nextId = 1;
  const timers = new Map<number, { due: number; run: () => void }>();
  const frames = new Map<number, (time: number) => void>();
  let by: 'timer' | 'video' | 'frame' = 'timer';
  const hud = new HudFrames({
    now: () => time,
    setTimeout: (run, ms) => {
      const id = nextId++;
      timers.set(id, { due: time + ms, run });
      return id;
    },
    clearTimeout: (id) => {
      timers.delete(id as number);
    },
    requestFrame: (run) => {
      const id = nextId++;
      frames.set(id, run);
      return id;
    },
    cancelFrame: (id) => {
      frames.delete(id as number);
    },
  });
  const ran: { what: string; at: number; by: string }[] = [];
  const page = {
    hud,
    ran,
    get now() {
      return time;
    },
    get by() {
      return by;
    },
    get pendingTimers() {
      return timers.size;
    },
    /** A step that notes when and by what it ran. */
    step: (what: string) => () => {
      ran.push({ what, at: time, by });
    },
    advance(to: number) {
      for (;;) {
        const next = [...timers]
          .filter(([, t]) => t.due <= to)
          .sort((a, b) => a[1].due - b[1].due)[0];
        if (!next) break;
        timers.delete(next[0]);
        time = Math.max(time, next[1].due);
        by = 'timer';
        next[1].run();
      }
      time = to;
    },
    video(at: number) {
      page.advance(at);
      by = 'video';
      hud.videoDrawn();
      by = 'timer';
    },
    /** The display's next animation frame, at `at`. */
    frame(at: number) {
      page.advance(at);
      const due = [...frames.values()];
      frames.clear();
      by = 'frame';
      for (const run of due) run(time);
      by = 'timer';
    },
  };
  return page;
}

/** Video frames every `VIDEO_FRAME_MS` from `from` to `to`, each `jitter(i)` ms off its place. */
function stream(
  page: ReturnType<typeof fakePage>,
  from: number,
  to: number,
  jitter = (_i: number) => 0,
) {
  for (let i = 0; from + i * VIDEO_FRAME_MS <= to; i += 1) {
    page.video(Math.max(page.now, from + i * VIDEO_FRAME_MS + jitter(i)));
  }
}

describe('HUD frames', () => {
  it('runs a step on its own timer while no video is drawn', () => {
    const page = fakePage();
    page.hud.timers.setTimeout(page.step('beat'), 250);
    page.advance(249);
    expect(page.ran).toEqual([]);
    page.advance(300);
    expect(page.ran).toEqual([{ what: 'beat', at: 250, by: 'timer' }]);
  });

  it('while video streams, runs a step in the first video frame drawn once it is due, never before', () => {
    const page = fakePage();
    page.video(0);
    page.hud.timers.setTimeout(page.step('beat'), 50);
    page.video(33);
    expect(page.ran).toEqual([]);
    page.video(66);
    expect(page.ran).toEqual([{ what: 'beat', at: 66, by: 'video' }]);
    // Nothing is left to run it a second time.
    page.advance(1000);
    expect(page.ran).toHaveLength(1);
    expect(page.pendingTimers).toBe(0);
  });

  it('runs a step on its own timer a video frame after it fell due when no video frame comes', () => {
    const page = fakePage();
    page.video(0);
    page.hud.timers.setTimeout(page.step('pulse'), 40);
    page.advance(40 + VIDEO_FRAME_MS - 1);
    expect(page.ran).toEqual([]);
    page.advance(200);
    expect(page.ran).toEqual([{ what: 'pulse', at: 40 + VIDEO_FRAME_MS, by: 'timer' }]);
  });

  it('takes the video as stopped two frames after its last frame', () => {
    const page = fakePage();
    page.video(0);
    page.advance(STREAMING_GAP_MS + 1);
    expect(page.hud.streaming()).toBe(false);
    page.hud.timers.setTimeout(page.step('tick'), 10);
    page.advance(page.now + 10);
    expect(page.ran).toEqual([{ what: 'tick', at: STREAMING_GAP_MS + 11, by: 'timer' }]);
  });

  it('cancels a waiting step and its fallback timer', () => {
    const page = fakePage();
    page.video(0);
    const handle = page.hud.timers.setTimeout(page.step('beat'), 10);
    page.hud.timers.clearTimeout(handle);
    page.video(33);
    page.advance(500);
    expect(page.ran).toEqual([]);
    expect(page.pendingTimers).toBe(0);
    // Clearing nothing is harmless.
    page.hud.timers.clearTimeout(null);
  });

  it('leaves a step asked for while a video frame runs its steps to a later frame', () => {
    const page = fakePage();
    page.video(0);
    let count = 0;
    const again = (): void => {
      count += 1;
      page.hud.timers.setTimeout(again, 0);
    };
    page.hud.timers.setTimeout(again, 0);
    page.video(33);
    expect(count).toBe(1);
    page.video(66);
    expect(count).toBe(2);
  });

  it.each([
    ['steady', () => 0],
    ['jittering by up to 8 ms', (i: number) => ((i * 7919) % 17) - 8],
  ])(
    'puts every step of the pulse and the clock into a video frame (%s video)',
    (_name, jitter) => {
      const page = fakePage();
      page.video(0);
      // Steps that aim at the next point of their grid each time, as the pulse and the clock do.
      const runs: { what: string; aimed: number; at: number; by: string }[] = [];
      const onGrid = (what: string, every: number) => {
        let aimed = every;
        const run = () => {
          runs.push({ what, aimed, at: page.now, by: page.by });
          aimed = (Math.floor(page.now / every) + 1) * every;
          page.hud.timers.setTimeout(run, aimed - page.now);
        };
        page.hud.timers.setTimeout(run, every);
      };
      onGrid('pulse', 125);
      onGrid('clock', 1000);
      stream(page, VIDEO_FRAME_MS, 3000, jitter);
      expect(runs.filter((r) => r.what === 'pulse').map((r) => r.aimed)).toEqual(
        Array.from({ length: 23 }, (_, i) => (i + 1) * 125),
      );
      expect(runs.filter((r) => r.what === 'clock').map((r) => r.aimed)).toEqual([1000, 2000]);
      for (const r of runs) {
        expect(r.by).toBe('video');
        expect(r.at).toBeGreaterThanOrEqual(r.aimed);
        expect(r.at - r.aimed).toBeLessThanOrEqual(VIDEO_FRAME_MS);
      }
    },
  );

  describe('frames for a glide', () => {
    it('draws a moment in the first video frame after it, with the time it is drawn at', () => {
      const page = fakePage();
      page.video(0);
      const drawn: number[] = [];
      page.hud.frames.frameAt?.((t) => drawn.push(t), 45);
      page.video(33);
      expect(drawn).toEqual([]);
      page.video(66);
      expect(drawn).toEqual([66]);
    });

    it('off the video, wakes a little early and draws in the display frame after the wake', () => {
      const page = fakePage();
      const drawn: number[] = [];
      page.hud.frames.frameAt?.((t) => drawn.push(t), 100);
      page.frame(16.7);
      expect(drawn).toEqual([]);
      page.advance(85);
      page.frame(95);
      expect(drawn).toEqual([95]);
      page.hud.frames.frameAt?.((t) => drawn.push(t), 5);
      page.frame(112);
      expect(drawn).toEqual([95, 112]);
    });

    it('glides the thermal gauge in the video frames only, never stale in the frame drawn', () => {
      const page = fakePage();
      page.video(0);
      const shown: { value: number; at: number; by: string }[] = [];
      const gauge = createThermalAnimator(
        (value) => shown.push({ value, at: page.now, by: page.by }),
        page.hud.frames,
        () => false,
      );
      gauge.setTarget(30);
      stream(page, VIDEO_FRAME_MS, THERMAL_ANIMATION_MS + 100);
      expect(shown[shown.length - 1]?.value).toBe(30);
      shown.length = 0;
      gauge.setTarget(31.5);
      const start = page.now;
      stream(page, start + 30, start + THERMAL_ANIMATION_MS + 200);
      expect(shown.length).toBeGreaterThan(10);
      expect(shown.filter((s) => s.by !== 'video')).toEqual([]);
      expect(shown[shown.length - 1]?.value).toBe(31.5);
      for (const s of shown.slice(0, -1)) {
        const exact = 30 + 1.5 * easeOutCubic((s.at - start) / THERMAL_ANIMATION_MS);
        expect(drawsDifferently(s.value, exact)).toBe(false);
      }
      gauge.dispose();
    });

    it('cancels a glide step by its handle, on the video or off it', () => {
      const page = fakePage();
      const drawn: number[] = [];
      const off = page.hud.frames.frameAt?.((t) => drawn.push(t), 100) ?? 0;
      page.hud.frames.cancel(off);
      page.advance(200);
      page.frame(210);
      page.video(220);
      const on = page.hud.frames.request((t) => drawn.push(t));
      page.hud.frames.cancel(on);
      page.video(253);
      page.advance(1000);
      expect(drawn).toEqual([]);
      expect(page.pendingTimers).toBe(0);
    });

    it('asks for the next video frame while streaming and for an animation frame without it', () => {
      const page = fakePage();
      const drawn: string[] = [];
      page.hud.frames.request(() => drawn.push('off'));
      page.frame(16);
      page.video(20);
      page.hud.frames.request(() => drawn.push('on'));
      page.frame(36);
      expect(drawn).toEqual(['off']);
      page.video(53);
      expect(drawn).toEqual(['off', 'on']);
    });
  });
});
