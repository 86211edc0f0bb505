#!/usr/bin/env node
// Frame times of the site map while zooming and panning, in the real Shell under Xvfb on this
// machine's software renderer (1920 × 1080 screen). The page's own frame clock is read with
// requestAnimationFrame while the DevTools protocol drives real input: wheel notches zooming in
// and out around the stage, then pointer drags at zoom 4. The baseline is the same page and the
// same input with the drawing hidden, measured in the same run.
//
//   node scripts/bench-sitemap.mjs [--seconds 6]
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
  console.log(`  load average after the run: ${loadavg()[0].toFixed(1)}`);
} finally {
  await app.stop();
}
