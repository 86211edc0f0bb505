#!/usr/bin/env node
// Frame times of the site map while zooming and panning, in the real Shell under Xvfb on this
// machine's software renderer (1920 × 1080 screen). The page's own frame clock is read with
// requestAnimationFrame while the DevTools protocol drives real input: wheel notches zooming in
// and out around the stage, then pointer drags at zoom 4. The baseline is the same page and the
// same input with the drawing hidden, measured in the same run.
//
// With --phases, one more pass of each kind runs under a DevTools trace, and the frames over
// 33 ms in it are taken apart: how long the page's main thread spent in script, style, layout
// and paint, how long the raster thread worked, and how much of the frame was neither (the
// machine, the compositor or the input was late). Tracing slows the page a little, so these
// passes are kept out of the figures above them.
//
//   node scripts/bench-sitemap.mjs [--seconds 6] [--phases]
//
// Needs helmbay ($HELMBAY_BUILD_DIR/shell/helmbay, default build/), Xvfb and openbox; the Shell is
// started with the end-to-end starter (private display and home, DevTools on a free loopback
// port) and stopped at the end.
import { loadavg } from 'node:os';
import process from 'node:process';
import { importE2eStarters } from './lib/typescript.mjs';

const argv = process.argv.slice(2);
const at = argv.indexOf('--seconds');
const SECONDS = at >= 0 ? Number(argv[at + 1]) : 6;
const PHASES = argv.includes('--phases');
const { ShellApp, helmbayBuilt, helmbayPath, waitUntil, sleep } = await importE2eStarters();
if (!helmbayBuilt()) {
  console.error(`bench-sitemap: ${helmbayPath()} is missing; build first (scripts/build.sh)`);
  process.exit(2);
}

/** Real pointer input through the DevTools protocol. */
const mouse = (page, type, x, y, extra = {}) =>
  page.send('Input.dispatchMouseEvent', { type, x, y, button: 'left', ...extra });

// Frame clock: every requestAnimationFrame interval from now until the probe is read.
const START_CLOCK = `(() => {
  const frames = [];
  let last = 0;
  let running = true;
  const tick = (t) => {
    if (last) frames.push(t - last);
    last = t;
    if (running) requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
  window.__benchClock = () => { running = false; return frames; };
  return true;
})()`;

const STAGE_BOX = `(() => {
  const r = document.querySelector('.sm-stage').getBoundingClientRect();
  return { x: r.left + r.width / 2, y: r.top + r.height / 2, h: r.height };
})()`;

const READOUT = `document.querySelector('.sm-readout')?.textContent ?? ''`;

/** Wheel notches in and out around the stage centre, one every 40 ms, for `ms`. */
async function zoomPass(page, box, ms) {
  const end = Date.now() + ms;
  let direction = -1;
  let notches = 0;
  while (Date.now() < end) {
    await mouse(page, 'mouseWheel', box.x, box.y, {
      deltaX: 0,
      deltaY: direction * 120,
      button: 'none',
    });
    notches += 1;
    if (notches % 14 === 0) direction = -direction;
    await sleep(40);
  }
}

/** Drags in a circle at zoom 4, one pointer move every 16 ms, for `ms`. */
async function dragPass(page, box, ms) {
  await page.evaluate(`document.querySelector('.sm-fit').click()`);
  for (let i = 0; i < 8; i++)
    await mouse(page, 'mouseWheel', box.x, box.y, { deltaX: 0, deltaY: -120, button: 'none' });
  const end = Date.now() + ms;
  let angle = 0;
  await mouse(page, 'mousePressed', box.x, box.y, { clickCount: 1 });
  while (Date.now() < end) {
    angle += 0.12;
    const x = box.x + Math.cos(angle) * 160;
    const y = box.y + Math.sin(angle) * 160;
    await mouse(page, 'mouseMoved', x, y, { buttons: 1 });
    await sleep(16);
  }
  await mouse(page, 'mouseReleased', box.x, box.y, { clickCount: 1 });
}

function summary(frames) {
  const sorted = [...frames].sort((a, b) => a - b);
  const q = (p) => sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))] ?? 0;
  return {
    frames: frames.length,
    median: q(0.5),
    p95: q(0.95),
    p99: q(0.99),
    max: sorted.at(-1) ?? 0,
    over33: frames.filter((f) => f > 33.4).length,
  };
}

const line = (label, s) =>
  `  ${label.padEnd(34)} ${String(s.frames).padStart(5)} frames  median ${s.median.toFixed(1).padStart(5)} ms  p95 ${s.p95.toFixed(1).padStart(5)}  p99 ${s.p99.toFixed(1).padStart(5)}  max ${s.max.toFixed(1).padStart(6)} ms  over 33 ms: ${s.over33}`;

async function measure(page, box, pass, hidden) {
  await page.evaluate(
    `document.querySelector('.sm-drawing').style.visibility = ${hidden ? "'hidden'" : "''"}`,
  );
  await page.evaluate(`document.querySelector('.sm-fit').click()`);
  await sleep(300);
  await page.evaluate(START_CLOCK);
  await pass(page, box, SECONDS * 1000);
  const frames = await page.evaluate('window.__benchClock()');
  return { stats: summary(frames), readout: await page.evaluate(READOUT) };
}

// Trace events by phase. An event's time less that of the events inside it counts for its own
// phase; events not named here count for the phase of the event around them.
const PHASE_OF = {
  EventDispatch: 'script',
  FunctionCall: 'script',
  TimerFire: 'script',
  FireAnimationFrame: 'script',
  EvaluateScript: 'script',
  MajorGC: 'script',
  MinorGC: 'script',
  UpdateLayoutTree: 'style',
  ParseAuthorStyleSheet: 'style',
  Layout: 'layout',
  PrePaint: 'paint',
  Paint: 'paint',
  UpdateLayer: 'paint',
  CompositeLayers: 'paint',
  RasterTask: 'raster',
  ImageDecodeTask: 'raster',
};
const PHASES_SHOWN = ['script', 'style', 'layout', 'paint', 'raster'];

/** Runs `run` under a trace of the timeline categories and returns every event recorded. */
async function tracePass(page, run) {
  const events = [];
  const offData = page.on('Tracing.dataCollected', (p) => events.push(...p.value));
  let completed;
  const complete = new Promise((resolve) => (completed = resolve));
  const offComplete = page.on('Tracing.tracingComplete', () => completed());
  // Only the timeline categories: some others stall this engine's in-process tracing.
  await page.send('Tracing.start', {
    categories: 'devtools.timeline,disabled-by-default-devtools.timeline',
    transferMode: 'ReportEvents',
  });
  try {
    await run();
  } finally {
    await page.send('Tracing.end');
    let timer;
    const late = new Promise((_, reject) => {
      timer = setTimeout(
        () => reject(new Error('the trace did not complete within a minute')),
        60_000,
      );
    });
    try {
      await Promise.race([complete, late]);
    } finally {
      clearTimeout(timer);
      offData();
      offComplete();
    }
  }
  return events;
}

/**
 * The frames over 33 ms of a traced pass (frame ends are the page's animation-frame callbacks)
 * and the time spent in each phase during them, summed over those frames.
 */
function phasesOfLongFrames(events) {
  const threadOf = (e) => `${e.pid}:${e.tid}`;
  const ticksByThread = new Map();
  const push = (map, key, value) => {
    const list = map.get(key);
    if (list) list.push(value);
    else map.set(key, [value]);
  };
  for (const e of events)
    if (e.name === 'FireAnimationFrame') push(ticksByThread, threadOf(e), e.ts);
  const [main, ticks] = [...ticksByThread].sort((a, b) => b[1].length - a[1].length)[0] ?? [];
  if (!main) return null;
  ticks.sort((a, b) => a - b);
  const long = [];
  for (let i = 1; i < ticks.length; i++)
    if (ticks[i] - ticks[i - 1] > 33_400) long.push([ticks[i - 1], ticks[i]]);
  const inLong = (ts) => long.some(([a, b]) => ts >= a && ts < b);
  const pid = main.split(':')[0];
  const totals = Object.fromEntries(PHASES_SHOWN.map((p) => [p, 0]));
  let mainBusy = 0;
  const byThread = new Map();
  for (const e of events) {
    if (e.ph !== 'X' || String(e.pid) !== pid) continue;
    push(byThread, threadOf(e), e);
  }
  for (const [thread, list] of byThread) {
    list.sort((a, b) => a.ts - b.ts || (b.dur ?? 0) - (a.dur ?? 0));
    const open = [];
    const closed = [];
    for (const e of list) {
      while (open.length && open.at(-1).end <= e.ts) closed.push(open.pop());
      const parent = open.at(-1);
      const dur = e.dur ?? 0;
      if (parent) parent.inner += dur;
      open.push({
        ts: e.ts,
        end: e.ts + dur,
        dur,
        inner: 0,
        phase: PHASE_OF[e.name] ?? parent?.phase,
      });
    }
    closed.push(...open);
    for (const node of closed) {
      if (!node.phase || !inLong(node.ts)) continue;
      const own = Math.max(0, node.dur - node.inner) / 1000;
      totals[node.phase] += own;
      if (thread === main && node.phase !== 'raster') mainBusy += own;
    }
  }
  const spanned = long.reduce((sum, [a, b]) => sum + (b - a) / 1000, 0);
  return {
    frames: ticks.length - 1,
    long: long.length,
    totals,
    other: spanned - mainBusy,
    spanned,
  };
}

const phaseLine = (label, r) =>
  r
    ? `  ${label.padEnd(34)} ${String(r.long).padStart(3)} of ${r.frames} frames over 33 ms (${r.spanned.toFixed(0)} ms); in them: ${PHASES_SHOWN.map((p) => `${p} ${r.totals[p].toFixed(1)}`).join(', ')} ms; main thread idle ${r.other.toFixed(0)} ms`
    : `  ${label.padEnd(34)} no animation frames in the trace`;

// No service is needed for the map; every request fails at once.
const app = await ShellApp.start({
  windowManager: true,
  screen: { width: 1920, height: 1080 },
  env: { HELMBAY_SERVICE_ORIGIN: 'http://127.0.0.1:9' },
});
try {
  const page = app.page;
  const menuEntry = `Array.from(document.querySelectorAll('button')).find((b) => b.textContent.includes('QUENMOR MAP'))`;
  await waitUntil('the main menu', () => page.evaluate(`!!${menuEntry}`), 60_000);
  await page.evaluate(`${menuEntry}.click()`);
  await waitUntil(
    'the site map',
    () => page.evaluate(`!!document.querySelector('.sm-stage')`),
    60_000,
  );
  await sleep(500);
  const box = await page.evaluate(STAGE_BOX);
  const size = await page.evaluate('[innerWidth, innerHeight]');
  const load = loadavg()[0].toFixed(1);
  console.log(
    `Site map frame times in the Shell (window ${size[0]} × ${size[1]}, software rendering, ${SECONDS} s per pass, load ${load})`,
  );
  for (const [name, pass] of [
    ['zoom (wheel in and out)', zoomPass],
    ['pan (drag at zoom 4)', dragPass],
  ]) {
    const map = await measure(page, box, pass, false);
    const bare = await measure(page, box, pass, true);
    console.log(line(`${name}, map drawn`, map.stats));
    console.log(line(`${name}, baseline (map hidden)`, bare.stats));
    console.log(`    last view: ${map.readout}`);
  }
  if (PHASES) {
    console.log('Frames over 33 ms under a trace, by phase (map drawn):');
    for (const [name, pass] of [
      ['zoom (wheel in and out)', zoomPass],
      ['pan (drag at zoom 4)', dragPass],
    ]) {
      const events = await tracePass(page, () => measure(page, box, pass, false));
      console.log(phaseLine(name, phasesOfLongFrames(events)));
    }
  }
  console.log(`  load average after the run: ${loadavg()[0].toFixed(1)}`);
} finally {
  await app.stop();
}
