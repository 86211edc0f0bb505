#!/usr/bin/env node
// Frame times of the site map while zooming and panning, in the real Shell under Xvfb on this
// machine's software renderer (1920 × 1080 screen). The page's own frame clock is read with
// requestAnimationFrame while the DevTools protocol drives real input: wheel notches zooming in
// and out around the stage, then pointer drags at zoom 4. The baseline is the same page and the
// same input with the drawing hidden, measured in the same run.
//
//   node scripts/bench-sitemap.mjs [--seconds 6]
//
// Needs helmbay ($HELMBAY_BUILD_DIR/shell/helmbay, default build/), Xvfb and openbox. Everything it
// starts runs on loopback and a private display, and is stopped at the end.
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { loadavg, tmpdir } from 'node:os';
import path from 'node:path';
import process from 'node:process';
import { fileURLToPath } from 'node:url';
import WebSocket from 'ws';

const here = path.dirname(fileURLToPath(import.meta.url));
const argv = process.argv.slice(2);
const at = argv.indexOf('--seconds');
const SECONDS = at >= 0 ? Number(argv[at + 1]) : 6;
const buildDir = path.resolve(process.env.HELMBAY_BUILD_DIR ?? path.join(here, '..', 'build'));
const helmbay = path.join(buildDir, 'shell', 'helmbay');
if (!existsSync(helmbay)) {
  console.error(`bench-sitemap: ${helmbay} is missing; build first (scripts/build.sh)`);
  process.exit(2);
}
const pause = (ms) => new Promise((r) => setTimeout(r, ms));

function freePort() {
  return new Promise((resolve, reject) => {
    const probe = createServer();
    probe.once('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

async function until(what, probe, timeoutMs = 60_000) {
  const end = Date.now() + timeoutMs;
  while (Date.now() < end) {
    try {
      const value = await probe();
      if (value) return value;
    } catch {
      // not ready yet
    }
    await pause(100);
  }
  throw new Error(`bench-sitemap: no ${what} within ${timeoutMs} ms`);
}

/** One DevTools connection to the Shell's page. */
class Page {
  static async open(port) {
    const targets = await until('page target', async () => {
      const list = await (await fetch(`http://127.0.0.1:${port}/json/list`)).json();
      return list.find((t) => t.type === 'page');
    });
    const socket = new WebSocket(targets.webSocketDebuggerUrl, { perMessageDeflate: false });
    await new Promise((resolve, reject) => {
      socket.once('open', resolve);
      socket.once('error', reject);
    });
    return new Page(socket);
  }

  constructor(socket) {
    this.socket = socket;
    this.next = 1;
    this.waiting = new Map();
    socket.on('message', (data) => {
      const message = JSON.parse(String(data));
      const waiter = this.waiting.get(message.id);
      if (!waiter) return;
      this.waiting.delete(message.id);
      if (message.error) waiter.reject(new Error(message.error.message));
      else waiter.resolve(message.result);
    });
  }

  send(method, params = {}) {
    const id = this.next++;
    return new Promise((resolve, reject) => {
      this.waiting.set(id, { resolve, reject });
      this.socket.send(JSON.stringify({ id, method, params }));
    });
  }

  async value(expression) {
    const answer = await this.send('Runtime.evaluate', {
      expression,
      returnByValue: true,
      awaitPromise: true,
      userGesture: true,
    });
    if (answer.exceptionDetails) throw new Error(answer.exceptionDetails.text);
    return answer.result.value;
  }

  mouse(type, x, y, extra = {}) {
    return this.send('Input.dispatchMouseEvent', { type, x, y, button: 'left', ...extra });
  }

  close() {
    this.socket.close();
  }
}

function stopChild(child) {
  return new Promise((resolve) => {
    if (child.exitCode !== null || child.signalCode !== null) return resolve();
    const force = setTimeout(() => child.kill('SIGKILL'), 5000);
    child.once('exit', () => {
      clearTimeout(force);
      resolve();
    });
    child.kill('SIGTERM');
  });
}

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
    await page.mouse('mouseWheel', box.x, box.y, {
      deltaX: 0,
      deltaY: direction * 120,
      button: 'none',
    });
    notches += 1;
    if (notches % 14 === 0) direction = -direction;
    await pause(40);
  }
}

/** Drags in a circle at zoom 4, one pointer move every 16 ms, for `ms`. */
async function dragPass(page, box, ms) {
  await page.value(`document.querySelector('.sm-fit').click()`);
  for (let i = 0; i < 8; i++)
    await page.mouse('mouseWheel', box.x, box.y, { deltaX: 0, deltaY: -120, button: 'none' });
  const end = Date.now() + ms;
  let angle = 0;
  await page.mouse('mousePressed', box.x, box.y, { clickCount: 1 });
  while (Date.now() < end) {
    angle += 0.12;
    const x = box.x + Math.cos(angle) * 160;
    const y = box.y + Math.sin(angle) * 160;
    await page.mouse('mouseMoved', x, y, { buttons: 1 });
    await pause(16);
  }
  await page.mouse('mouseReleased', box.x, box.y, { clickCount: 1 });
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
  await page.value(
    `document.querySelector('.sm-drawing').style.visibility = ${hidden ? "'hidden'" : "''"}`,
  );
  await page.value(`document.querySelector('.sm-fit').click()`);
  await pause(300);
  await page.value(START_CLOCK);
  await pass(page, box, SECONDS * 1000);
  const frames = await page.value('window.__benchClock()');
  return { stats: summary(frames), readout: await page.value(READOUT) };
}

const dir = mkdtempSync(path.join(tmpdir(), 'bench-sitemap-'));
const home = path.join(dir, 'home');
const runtime = path.join(dir, 'run');
mkdirSync(home, { recursive: true });
mkdirSync(runtime, { recursive: true, mode: 0o700 });
const env = {
  PATH: process.env.PATH,
  LANG: 'C.UTF-8',
  HOME: home,
  XDG_CONFIG_HOME: path.join(home, '.config'),
  XDG_DATA_HOME: path.join(home, '.local/share'),
  XDG_CACHE_HOME: path.join(home, '.cache'),
  XDG_RUNTIME_DIR: runtime,
  DBUS_SESSION_BUS_ADDRESS: `unix:path=${path.join(runtime, 'no-bus')}`,
  QTWEBENGINE_CHROMIUM_FLAGS: '--disable-gpu --disable-dev-shm-usage',
  QT_QPA_PLATFORM: 'xcb',
  // No service is needed for the map; every request fails at once.
  HELMBAY_SERVICE_ORIGIN: 'http://127.0.0.1:9',
  ...(process.getuid() === 0 ? { QTWEBENGINE_DISABLE_SANDBOX: '1' } : {}),
};

const children = [];
let page;
try {
  const xvfb = spawn(
    'Xvfb',
    ['-displayfd', '3', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp'],
    {
      stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
    },
  );
  children.push(xvfb);
  env.DISPLAY = `:${await new Promise((resolve) => {
    let text = '';
    xvfb.stdio[3].on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) resolve(text.trim());
    });
  })}`;
  // A window manager, so the Shell's window fills the screen as on a desktop.
  const wm = spawn('openbox', ['--sm-disable'], { stdio: 'ignore', env });
  children.push(wm);
  await until('window manager', async () => {
    const probe = spawn('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'], { env });
    let out = '';
    probe.stdout.on('data', (chunk) => (out += chunk));
    await new Promise((resolve) => probe.once('exit', resolve));
    return out.includes('window id');
  });
  const port = await freePort();
  const shell = spawn(helmbay, [], {
    env: { ...env, QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}` },
    stdio: 'ignore',
    cwd: dir,
  });
  children.push(shell);
  page = await Page.open(port);
  await until('main menu', () =>
    page.value(
      `!!Array.from(document.querySelectorAll('button')).find((b) => b.textContent.includes('QUENMOR MAP'))`,
    ),
  );
  await page.value(
    `Array.from(document.querySelectorAll('button')).find((b) => b.textContent.includes('QUENMOR MAP')).click()`,
  );
  await until('site map', () => page.value(`!!document.querySelector('.sm-stage')`));
  await pause(500);
  const box = await page.value(STAGE_BOX);
  const size = await page.value('[innerWidth, innerHeight, devicePixelRatio]');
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
  page?.close();
  for (const child of children.reverse()) await stopChild(child);
  rmSync(dir, { recursive: true, force: true });
}
