#!/usr/bin/env node
// The cockpit's input and video latency in a real browser against tavrune-sim:
//   1. key down in the page to the `profile_command` the Skerrit received (median, p99) over
//      --presses presses of W, beside a baseline: a bare `fetch` round trip from the page to the
//      sim's control endpoint (what any message to the service costs on this machine);
//   2. for each frame size the cockpit offers, the time from the camera's capture stamp (carried
//      in the JPEG's comment) to the frame drawn on the canvas, and frames drawn versus frames the
//      hub sent, over --seconds seconds. The cockpit always asks for 30 fps.
//
//   node scripts/bench-cockpit.mjs [--presses 300] [--seconds 5]
//
// Needs the built UI ($HELMBAY_BUILD_DIR/ui-dist) and tavrune-sim ($HELMBAY_BUILD_DIR/sim), and
// Debian's chromium. Everything runs on loopback and is stopped at the end.
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync, existsSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';
import process from 'node:process';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const args = process.argv.slice(2);
const option = (name, fallback) => {
  const i = args.indexOf(`--${name}`);
  return i >= 0 ? Number(args[i + 1]) : fallback;
};
const PRESSES = option('presses', 300);
const SECONDS = option('seconds', 5);
const buildDir = path.resolve(process.env.HELMBAY_BUILD_DIR ?? path.join(here, '..', 'build'));
const simExe = path.join(buildDir, 'sim', 'tavrune-sim');
const uiDist = path.join(buildDir, 'ui-dist');
for (const needed of [simExe, path.join(uiDist, 'index.html'), '/usr/bin/chromium']) {
  if (!existsSync(needed)) {
    console.error(`bench-cockpit: ${needed} is missing`);
    process.exit(2);
  }
}

const SKERRIT = 'SKR-B001';
const scenario = {
  operators: [{ subject: 'op-bench', name: 'Bench Operator', email: 'bench@quenmor.example' }],
  skerrits: [
    {
      id: SKERRIT,
      name: 'Bench',
      boardPreset: 'skerrit_s3_cam',
      presence: 'online',
      access: [{ operator: 'op-bench', roles: ['operator'] }],
      profiles: [
        { id: 'motion.forward', mode: 'axis' },
        { id: 'motion.brake', mode: 'axis' },
      ],
      setup: {
        revision: 1,
        config: {
          widgets: { servo: 'native' },
          bindings: { 'motion.forward': 'motion.forward', 'motion.brake': 'motion.brake' },
          shortcuts: [],
        },
      },
    },
  ],
};
const dir = mkdtempSync(path.join(tmpdir(), 'bench-cockpit-'));
const scenarioFile = path.join(dir, 'scenario.json');
writeFileSync(scenarioFile, JSON.stringify(scenario));

const sim = spawn(simExe, ['--listen', '127.0.0.1:0', '--scenario', scenarioFile, '--quiet'], {
  stdio: ['ignore', 'pipe', 'pipe'],
  env: { ...process.env, QT_QPA_PLATFORM: 'offscreen' },
});
const simOrigin = await new Promise((resolve, reject) => {
  let out = '';
  sim.stdout.on('data', (chunk) => {
    out += chunk.toString();
    const m = /listening on (http:\/\/127\.0\.0\.1:\d+)/.exec(out);
    if (m) resolve(m[1]);
  });
  sim.on('exit', (code) => reject(new Error(`tavrune-sim ended with ${code}`)));
});
const control = async (method, route, body) => {
  const res = await fetch(`${simOrigin}/_sim${route}`, {
    method,
    headers: body ? { 'content-type': 'application/json' } : {},
    body: body ? JSON.stringify(body) : undefined,
  });
  return res.json();
};

// The built UI with the sim's origin injected, on a free loopback port.
const indexHtml = readFileSync(path.join(uiDist, 'index.html'), 'utf8').replace(
  '<head>',
  `<head><script>window.__HELMBAY_SERVICE_ORIGIN__ = ${JSON.stringify(simOrigin)};</script>`,
);
const types = {
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.svg': 'image/svg+xml',
  '.wav': 'audio/wav',
};
const server = createServer((req, res) => {
  const url = new URL(req.url ?? '/', 'http://127.0.0.1');
  const file = path.join(uiDist, path.normalize(url.pathname).replace(/^([/\\])+/, ''));
  if (url.pathname === '/' || !file.startsWith(uiDist) || !existsSync(file)) {
    res.writeHead(200, { 'content-type': 'text/html' }).end(indexHtml);
    return;
  }
  res.writeHead(200, { 'content-type': types[path.extname(file)] ?? 'application/octet-stream' });
  res.end(readFileSync(file));
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const uiOrigin = `http://127.0.0.1:${server.address().port}`;

const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: [
    '--no-sandbox',
    '--disable-gpu',
    '--disable-background-networking',
    '--disable-component-update',
    '--no-first-run',
  ],
});

const percentile = (values, p) => {
  if (values.length === 0) return NaN;
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
};
const fmt = (v) => (Number.isFinite(v) ? v.toFixed(1).padStart(7) : '      -');

try {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  // Instrumentation: key-down times, and the capture stamp of each decoded frame matched to the
  // moment it is drawn on the video canvas.
  await context.addInitScript(() => {
    const w = window;
    w.__keyDowns = [];
    w.__frames = { drawn: [], decoded: 0 };
    window.addEventListener(
      'keydown',
      (e) => {
        if (e.code === 'KeyW' && !e.repeat) w.__keyDowns.push(Date.now());
      },
      true,
    );
    const stamps = new WeakMap();
    const decode = window.createImageBitmap.bind(window);
    window.createImageBitmap = async (source, ...rest) => {
      const bitmap = await decode(source, ...rest);
      w.__frames.decoded += 1;
      if (source instanceof Blob) {
        const bytes = new Uint8Array(await source.slice(0, 512).arrayBuffer());
        const text = new TextDecoder('latin1').decode(bytes);
        const m = /\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?Z/.exec(text);
        if (m) stamps.set(bitmap, Date.parse(m[0]));
      }
      return bitmap;
    };
    const draw = CanvasRenderingContext2D.prototype.drawImage;
    CanvasRenderingContext2D.prototype.drawImage = function (image, ...rest) {
      const stamp = stamps.get(image);
      if (stamp !== undefined) w.__frames.drawn.push(Date.now() - stamp);
      return draw.call(this, image, ...rest);
    };
  });
  const menu = await context.newPage();
  await menu.goto(uiOrigin);
  const opened = context.waitForEvent('page');
  await menu.getByRole('button', { name: /AUTHENTICATE/ }).click();
  const signin = await opened;
  await signin.getByRole('button', { name: /Bench Operator/ }).click();
  await signin.waitForURL((url) => !url.pathname.startsWith('/signin'));
  const page = signin;
  await page.getByRole('button', { name: /SKERRIT CONTROL/ }).click();
  const moveUp = page.getByRole('button', { name: 'Move up' });
  await page.waitForFunction(
    () => {
      const b = [...document.querySelectorAll('button')].find(
        (x) => x.getAttribute('aria-label') === 'Move up',
      );
      return b && !b.disabled;
    },
    undefined,
    { timeout: 20_000 },
  );
  void moveUp;

  // ---- 1. Key to command ----
  const baseline = await page.evaluate(
    async ({ origin, n }) => {
      const times = [];
      for (let i = 0; i < n; i += 1) {
        const t0 = performance.now();
        await fetch(`${origin}/_sim/state`);
        times.push(performance.now() - t0);
      }
      return times;
    },
    { origin: simOrigin, n: Math.min(PRESSES, 200) },
  );
  await control('DELETE', `/hub/skerrits/${SKERRIT}/record`);
  await page.evaluate(() => {
    window.__keyDowns = [];
  });
  for (let i = 0; i < PRESSES; i += 1) {
    await page.keyboard.down('w');
    await page.waitForTimeout(15);
    await page.keyboard.up('w');
    await page.waitForTimeout(15);
  }
  await page.waitForTimeout(500);
  const downs = await page.evaluate(() => window.__keyDowns);
  const record = await control('GET', `/hub/skerrits/${SKERRIT}/record`);
  const received = record.entries
    .filter((e) => e.event === 'profile_command' && e.payload?.enabled === true)
    .map((e) => e.received_at_ms);
  const latencies = downs.slice(0, received.length).map((t, i) => received[i] - t);
  console.log(
    `key down → profile_command received (${latencies.length} of ${downs.length} presses, ms)`,
  );
  console.log('                         median      p99      max');
  console.log(
    `cockpit key press      ${fmt(percentile(latencies, 50))}  ${fmt(percentile(latencies, 99))}  ${fmt(Math.max(...latencies))}`,
  );
  console.log(
    `baseline fetch RTT     ${fmt(percentile(baseline, 50))}  ${fmt(percentile(baseline, 99))}  ${fmt(Math.max(...baseline))}`,
  );

  // ---- 2. Capture to canvas, per frame size ----
  console.log(`\ncapture stamp → frame drawn at 30 fps, ${SECONDS} s per size (ms)`);
  console.log('size       median      p99   drawn   sent by hub   not drawn');
  for (const [label, name] of [
    ['320×240', 'Video resolution 320×240'],
    ['480×320', 'Video resolution 480×320'],
    ['640×480', 'Video resolution 640×480'],
  ]) {
    await page.getByRole('radio', { name }).click();
    await page.waitForTimeout(1500);
    const before = await control('GET', '/hub/stats');
    await page.evaluate(() => {
      window.__frames = { drawn: [], decoded: 0 };
    });
    await page.waitForTimeout(SECONDS * 1000);
    const frames = await page.evaluate(() => window.__frames);
    const after = await control('GET', '/hub/stats');
    const sent =
      (after.frames_sent ?? after.framesSent ?? NaN) -
      (before.frames_sent ?? before.framesSent ?? NaN);
    console.log(
      `${label.padEnd(8)} ${fmt(percentile(frames.drawn, 50))}  ${fmt(percentile(frames.drawn, 99))}  ${String(frames.drawn.length).padStart(6)}  ${String(sent).padStart(12)}  ${String(sent - frames.drawn.length).padStart(10)}`,
    );
  }
} finally {
  await browser.close();
  server.close();
  sim.kill('SIGTERM');
  rmSync(dir, { recursive: true, force: true });
}
