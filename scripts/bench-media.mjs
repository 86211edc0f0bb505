#!/usr/bin/env node
// What a P4 Skerrit's WebRTC video costs the operator, against tavrune-sim, each receiver beside a
// bare page receiving the same stream in the same engine:
//   1. in Debian's chromium: the cockpit (SKERRIT CONTROL on the main menu) and a bare page that
//      takes control of a Skerrit of its own and asks for the same 720p30 session with nothing
//      else on it (the media tests' probe), in --runs interleaved runs each. A run opens the
//      receiver, waits --settle seconds past its first frame, measures --seconds seconds and
//      leaves; the other browser is stopped (SIGSTOP) meanwhile, so the two never compete. Per
//      run: control granted → first presented frame; glass to glass, the capture stamp the
//      simulator draws into every frame to the moment the video element presents it
//      (requestVideoFrameCallback's expected display time), p50 and p95; "told", the same to the
//      moment the callback ran, for an engine whose display-time estimate cannot be trusted (the
//      Shell's software compositor under Xvfb); frames presented per second; the CPU of the
//      receiver's renderer and of its whole browser (utime + stime from /proc, % of one core).
//      The figures are the medians of the per-run figures, with the spread of the per-run p50s;
//   2. the JPEG path of an S3 Skerrit in the same chromium at its largest frame (640 × 480 at
//      30 fps): the capture stamp the simulator writes into every JPEG to the next animation frame
//      after the canvas drawing (told: to the drawing), beside the WebRTC cockpit;
//   3. unless --shell 0, the same in the real Shell under Xvfb (its engine is Chromium 102): the
//      cockpit in one Shell, the bare page in a second Shell showing its empty benchmark page
//      (HELMBAY_BENCH_EMPTY_PAGE=1) on the application's origin, --shell-runs interleaved runs
//      each, the idle Shell stopped meanwhile.
// Both kinds of receiver read the stamp the same way (the top rows of every presented frame), and
// the bare page shows its video as wide as the cockpit does, so that both composite the same
// picture.
//
//   node scripts/bench-media.mjs [--runs 5] [--seconds 4] [--settle 1.5] [--shell-runs 3] [--shell 0]
//
// Needs the built UI, tavrune-sim and helmbay ($HELMBAY_BUILD_DIR, default build/) and Debian's
// chromium; Linux only (/proc). Everything runs on loopback and is stopped at the end.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { loadavg, tmpdir } from 'node:os';
import path from 'node:path';
import process from 'node:process';
import { parseArgs } from 'node:util';
import { watchJpegStamps } from './lib/jpegStamps.mjs';
import { signInFromMenu } from './lib/signIn.mjs';
import { importE2eStarters, importTypeScript } from './lib/typescript.mjs';

const { values: flags } = parseArgs({
  options: {
    runs: { type: 'string', default: '5' },
    seconds: { type: 'string', default: '4' },
    settle: { type: 'string', default: '1.5' },
    'shell-runs': { type: 'string', default: '3' },
    shell: { type: 'string', default: '1' },
  },
});
const RUNS = Number(flags.runs);
const SECONDS = Number(flags.seconds);
const SETTLE_MS = Number(flags.settle) * 1000;
const SHELL_RUNS = Number(flags['shell-runs']);

const e2e = await importE2eStarters();
const { serveSocketIoPage, probeMain, readStamp } = await importTypeScript('bench-media', {
  'e2e/lib/socketIoPage': ['serveSocketIoPage'],
  'e2e/media/mediaProbe': ['probeMain', 'readStamp'],
});
const missing = [
  e2e.simAvailable() ? null : e2e.simExecutable(),
  e2e.uiBuilt() ? null : path.join(e2e.uiDistDir(), 'index.html'),
  e2e.chromiumAvailable() ? null : e2e.CHROMIUM_PATH,
].filter(Boolean);
if (missing.length > 0) {
  console.error(`bench-media: missing ${missing.join(', ')}`);
  process.exit(2);
}
// The Shell part runs when helmbay is built, unless --shell 0.
const SHELL = flags.shell !== '0' && e2e.helmbayBuilt();

const OPERATOR = 'op-bench';
// The S3 Skerrit belongs to an operator of its own, so that SKERRIT CONTROL opens it directly.
const JPEG_OPERATOR = 'op-bench-s3';
const COCKPIT_SKERRIT = 'SKR-P401';
const BARE_SKERRIT = 'SKR-P402';
const JPEG_SKERRIT = 'SKR-S301';
const PROFILE = '720p30';
const JPEG_FRAME = 'Video resolution 640×480';
const skerrit = (id, name, boardPreset, operator) => ({
  id,
  name,
  boardPreset,
  presence: 'online',
  access: [{ operator, roles: ['operator'] }],
  profiles: ['forward', 'reverse', 'left', 'right', 'brake'].map((m) => ({
    id: `motion.${m}`,
    mode: 'axis',
  })),
  setup: {
    revision: 1,
    config: {
      widgets: { servo: 'native' },
      bindings: Object.fromEntries(
        ['forward', 'reverse', 'left', 'right', 'brake'].map((m) => [`motion.${m}`, `motion.${m}`]),
      ),
      shortcuts: [],
    },
  },
});
const dir = mkdtempSync(path.join(tmpdir(), 'bench-media-'));
const scenarioFile = path.join(dir, 'scenario.json');
writeFileSync(
  scenarioFile,
  JSON.stringify({
    operators: [
      { subject: OPERATOR, name: 'Bench Operator', email: 'bench@quenmor.example' },
      { subject: JPEG_OPERATOR, name: 'Jpeg Operator', email: 'jpeg@quenmor.example' },
    ],
    skerrits: [
      skerrit(COCKPIT_SKERRIT, 'Bench', 'skerrit_v05_p4', OPERATOR),
      skerrit(BARE_SKERRIT, 'Bare', 'skerrit_v05_p4', OPERATOR),
      skerrit(JPEG_SKERRIT, 'Jpeg', 'skerrit_s3_cam', JPEG_OPERATOR),
    ],
  }),
);

// ---- figures -----------------------------------------------------------------------------------

const quantile = (values, q) => {
  if (values.length === 0) return NaN;
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
};
const cell = (v, width = 8) => (Number.isFinite(v) ? v.toFixed(1) : '-').padStart(width);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
async function until(probe, what, timeoutMs = 30_000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

// ---- CPU of one browser: its process and every descendant, from /proc -----------------------

const HZ = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' })) || 100;
const readText = (file) => {
  try {
    return readFileSync(file, 'utf8');
  } catch {
    return ''; // the process ended meanwhile
  }
};
function descendants(pid) {
  const all = [pid];
  for (let i = 0; i < all.length; i += 1) {
    let tasks = [];
    try {
      tasks = readdirSync(`/proc/${all[i]}/task`);
    } catch {
      continue;
    }
    for (const task of tasks) {
      const kids = readText(`/proc/${all[i]}/task/${task}/children`).trim();
      if (kids) all.push(...kids.split(/\s+/).map(Number));
    }
  }
  return all;
}
function usage(pid) {
  const stat = readText(`/proc/${pid}/stat`);
  if (!stat) return null;
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  const renderer = readText(`/proc/${pid}/cmdline`).includes('--type=renderer');
  return { ticks: Number(fields[11]) + Number(fields[12]), renderer };
}
/** Ticks per process of the browser rooted at `root`. */
function sample(root) {
  const out = new Map();
  for (const pid of descendants(root)) {
    const u = usage(pid);
    if (u) out.set(pid, u);
  }
  return out;
}
function cpuBetween(before, after, ms) {
  let renderer = 0;
  let browser = 0;
  for (const [pid, u] of after) {
    const ticks = u.ticks - (before.get(pid)?.ticks ?? 0);
    browser += ticks;
    if (u.renderer) renderer += ticks;
  }
  const percent = (ticks) => (100 * ticks) / HZ / (ms / 1000);
  return { renderer: percent(renderer), browser: percent(browser) };
}
/** The browser this script started last: its child process running chromium, none of `known`. */
function newestBrowser(known) {
  const mine = readText(`/proc/${process.pid}/task/${process.pid}/children`)
    .trim()
    .split(/\s+/)
    .map(Number)
    .filter((pid) => pid && !known.includes(pid));
  const found = mine.find((pid) => readText(`/proc/${pid}/cmdline`).includes('chromium'));
  if (!found) throw new Error('could not find the browser just started');
  return found;
}

// ---- stamps of presented frames, read the same way in both pages -----------------------------

// Attaches to every `video` the cockpit shows (now or later): on each presented frame it reads the
// stamp from the frame's top rows as the probe does and keeps capture → presentation, and the
// first frame's time.
const watchVideos = (readStampSource) => {
  const read = new Function(`return (${readStampSource});`)();
  const w = window;
  w.__media = { firstFrameAt: null, controlAt: null, ages: [] };
  const canvas = document.createElement('canvas');
  const watched = new WeakSet();
  const follow = (video) => {
    if (watched.has(video)) return;
    watched.add(video);
    const onFrame = (_now, meta) => {
      w.__media.firstFrameAt ??= Date.now();
      const rows = Math.min(
        meta.height,
        Math.floor(meta.height / 60) * 2 + Math.floor((meta.height * 8) / 100),
      );
      if (canvas.width !== meta.width || canvas.height !== rows) {
        canvas.width = meta.width;
        canvas.height = rows;
      }
      const g = canvas.getContext('2d', { willReadFrequently: true });
      // Only the rows that carry the stamp: copying the whole frame back is what a software
      // compositor (the Shell under Xvfb) cannot afford thirty times a second.
      g.drawImage(video, 0, 0, meta.width, rows, 0, 0, meta.width, rows);
      const stamp = read(g.getImageData(0, 0, meta.width, rows).data, meta.width, meta.height);
      if (stamp) {
        const presentedAt = performance.timeOrigin + meta.expectedDisplayTime;
        const calledBackAt = performance.timeOrigin + performance.now();
        w.__media.ages.push([
          presentedAt,
          presentedAt - stamp.capturedAtMs,
          meta.width,
          calledBackAt - stamp.capturedAtMs,
        ]);
        if (w.__media.ages.length > 5000) w.__media.ages.splice(0, 1000);
      }
      if (video.isConnected) video.requestVideoFrameCallback(onFrame);
    };
    video.requestVideoFrameCallback(onFrame);
  };
  setInterval(() => {
    for (const video of document.querySelectorAll('video')) follow(video);
  }, 50);
};

// Notes when the hub link first says that this console has control (its own lease_state).
const noteControlGranted = () => {
  const Native = window.WebSocket;
  window.WebSocket = class extends Native {
    constructor(url, protocols) {
      super(url, protocols);
      if (!String(url).includes('/socket.io/')) return;
      this.addEventListener('message', (e) => {
        if (
          typeof e.data === 'string' &&
          e.data.startsWith('42["lease_state"') &&
          /"canControl":true/.test(e.data) &&
          window.__media
        ) {
          window.__media.controlAt ??= Date.now();
        }
      });
    }
  };
};

/** Stops (SIGSTOP) or continues a browser or Shell and every process below it. */
const frozen = new Set();
function freeze(root, stopped) {
  if (stopped) frozen.add(root);
  else frozen.delete(root);
  for (const pid of descendants(root)) {
    try {
      process.kill(pid, stopped ? 'SIGSTOP' : 'SIGCONT');
    } catch {
      // ended meanwhile
    }
  }
}

// Interrupted (Playwright then closes its browsers and ends the script at once), the script leaves
// no process stopped, nor the simulator running.
let simPid = 0;
for (const signal of ['SIGINT', 'SIGTERM']) {
  process.once(signal, () => {
    for (const root of [...frozen]) freeze(root, false);
    try {
      if (simPid) process.kill(simPid, 'SIGTERM');
    } catch {
      // already gone
    }
    rmSync(dir, { recursive: true, force: true });
  });
}

/**
 * One run of a receiver: open it (control granted → first presented frame), let the stream
 * settle, measure, leave. Rows are [presented at, capture → presented, width, capture → told].
 */
async function runOnce(receiver) {
  const first = await receiver.open();
  await sleep(SETTLE_MS);
  const t0 = Date.now();
  const before = sample(receiver.root);
  await sleep(SECONDS * 1000);
  const t1 = Date.now();
  const after = sample(receiver.root);
  const rows = (await receiver.rows()).filter(([at]) => at >= t0 && at < t1);
  await receiver.leave();
  const ages = rows.map((r) => r[1]);
  const told = rows.map((r) => r[3]);
  return {
    first,
    width: rows.at(-1)?.[2] ?? 0,
    fps: rows.length / ((t1 - t0) / 1000),
    p50: quantile(ages, 0.5),
    p95: quantile(ages, 0.95),
    toldP50: quantile(told, 0.5),
    toldP95: quantile(told, 0.95),
    ...cpuBetween(before, after, t1 - t0),
  };
}

/** `runs` runs of each receiver, alternating which goes first; the idle one is stopped. */
async function interleave(a, b, runs) {
  const out = new Map([
    [a, []],
    [b, []],
  ]);
  for (let i = 0; i < runs; i += 1) {
    for (const [one, other] of i % 2 === 0
      ? [
          [a, b],
          [b, a],
        ]
      : [
          [b, a],
          [a, b],
        ]) {
      freeze(other.root, true);
      try {
        out.get(one).push(await runOnce(one));
      } finally {
        freeze(other.root, false);
      }
    }
  }
  return [out.get(a), out.get(b)];
}

const median = (runs, key) =>
  quantile(
    runs.map((r) => r[key]),
    0.5,
  );
const spread = (runs, key) => {
  const values = runs.map((r) => r[key]).filter(Number.isFinite);
  return values.length
    ? `${Math.min(...values).toFixed(0)}–${Math.max(...values).toFixed(0)}`
    : '-';
};
const most = (runs, key) => {
  const value = Math.max(...runs.map((r) => r[key]));
  return Number.isFinite(value) ? value.toFixed(0) : '-';
};
function report(title, rows) {
  console.log('');
  console.log(title);
  console.log(
    '             first frame (max)  frames/s   p50 (runs)        p95   told p50 (runs)   told p95  renderer  all processes',
  );
  for (const [label, runs] of rows) {
    console.log(
      `${label.padEnd(12)} ${cell(median(runs, 'first'), 7)} ${`(${most(runs, 'first')})`.padStart(7)}` +
        `${cell(median(runs, 'fps'), 12)}${cell(median(runs, 'p50'), 7)} ${`(${spread(runs, 'p50')})`.padStart(11)}` +
        `${cell(median(runs, 'p95'), 8)}${cell(median(runs, 'toldP50'), 9)} ${`(${spread(runs, 'toldP50')})`.padStart(11)}` +
        `${cell(median(runs, 'toldP95'), 9)}${cell(median(runs, 'renderer'), 10)}${cell(median(runs, 'browser'), 15)}`,
    );
  }
  if (rows.length === 2) {
    const [[label, a], [, b]] = rows;
    const ratio = (key) => (median(a, key) / median(b, key)).toFixed(2);
    console.log(
      `${label} / bare page: p50 ${ratio('p50')} ×, told ${ratio('toldP50')} ×, p95 ${ratio('p95')} × (goal: p50 at most 1.2 ×);` +
        ` renderer ${ratio('renderer')} ×, all processes ${ratio('browser')} ×`,
    );
  }
}

// ---- run -----------------------------------------------------------------------------------------

const loadBefore = loadavg();
const sim = await e2e.startSim({ scenario: scenarioFile });
simPid = sim.pid;
const ui = await e2e.startUiServer({ serviceOrigin: sim.origin });
const barePages = await serveSocketIoPage();
const cockpitBrowser = await e2e.launchPlainBrowser();
const cockpitRoot = newestBrowser([]);
const bareBrowser = await e2e.launchPlainBrowser();
const bareRoot = newestBrowser([cockpitRoot]);
const stampSource = readStamp.toString();
const socketIoBundle = readFileSync(
  path.join(
    path.dirname(createRequire(import.meta.url).resolve('socket.io-client/package.json')),
    'dist',
    'socket.io.min.js',
  ),
  'utf8',
);
const hubCockpits = async (skerritId) =>
  (await sim.control('GET', '/hub')).cockpits.filter((c) => JSON.stringify(c).includes(skerritId))
    .length;
const left = (skerritId, what) =>
  until(async () => (await hubCockpits(skerritId)) === 0, `${what} to leave`);
const shells = [];

try {
  // ---- the cockpit in chromium: the moment control is granted comes from its own lease_state
  const context = await cockpitBrowser.newContext({ viewport: { width: 1280, height: 800 } });
  await context.addInitScript(noteControlGranted);
  await context.addInitScript(watchVideos, stampSource);
  const cockpit = await signInFromMenu(context, ui.origin, /Bench Operator/);
  const control = cockpit.getByRole('button', { name: /SKERRIT CONTROL/ });
  let videoWidth = 0;
  const chromiumCockpit = {
    root: cockpitRoot,
    async open() {
      await cockpit.evaluate(() => {
        window.__media.firstFrameAt = null;
        window.__media.controlAt = null;
      });
      await control.click();
      const [controlAt, firstFrameAt] = await until(
        () =>
          cockpit.evaluate(() =>
            window.__media.firstFrameAt && window.__media.controlAt
              ? [window.__media.controlAt, window.__media.firstFrameAt]
              : null,
          ),
        'the cockpit’s first frame',
      );
      videoWidth ||= Math.round(
        await cockpit.evaluate(
          () => document.querySelector('video.video-layer')?.getBoundingClientRect().width ?? 0,
        ),
      );
      return firstFrameAt - controlAt;
    },
    rows: () => cockpit.evaluate(() => window.__media.ages),
    async leave() {
      await cockpit.keyboard.press('Escape');
      await control.waitFor();
      await left(COCKPIT_SKERRIT, 'the cockpit');
    },
  };

  // ---- the bare page in chromium: a fresh page per run, its own socket and control moment
  const bareContext = await bareBrowser.newContext({ viewport: { width: 1280, height: 800 } });
  const bare = await bareContext.newPage();
  const probeOptions = async () => ({
    hub: sim.origin,
    token: await sim.token(OPERATOR),
    skerritId: BARE_SKERRIT,
    profile: PROFILE,
    readStampSource: stampSource,
    displayWidth: videoWidth || 899,
  });
  const probeFirst = `(() => { const s = window.__probe?.state; return s && s.firstFrameAtMs && s.controlAtMs ? s.firstFrameAtMs - s.controlAtMs : undefined; })()`;
  const probeRows = `window.__probe.state.stamps.map((s) => [s.presentedAtMs, s.presentedAtMs - s.capturedAtMs, 0, s.calledBackAtMs - s.capturedAtMs])`;
  const chromiumBare = {
    root: bareRoot,
    async open() {
      await bare.goto(barePages.origin);
      await bare.evaluate(probeMain, await probeOptions());
      return until(() => bare.evaluate(probeFirst), 'the bare page’s first frame');
    },
    rows: () => bare.evaluate(probeRows),
    async leave() {
      await bare.evaluate(() => window.__probe.close());
      await left(BARE_SKERRIT, 'the bare page');
      await bare.goto('about:blank');
    },
  };

  // The cockpit's first opening fixes the bare page's video width; its frames must be 720p.
  const check = await runOnce(chromiumCockpit);
  if (check.width !== 1280) {
    throw new Error(`the cockpit receives ${check.width} px wide frames, not 720p`);
  }
  const [cockpitRuns, bareRuns] = await interleave(chromiumCockpit, chromiumBare, RUNS);
  await context.close();

  // ---- the JPEG path in the same chromium, the bare browser stopped
  const jpegContext = await cockpitBrowser.newContext({ viewport: { width: 1280, height: 800 } });
  await jpegContext.addInitScript(watchJpegStamps, { nextFrame: true });
  const jpeg = await signInFromMenu(jpegContext, ui.origin, /Jpeg Operator/);
  const jpegRuns = [];
  freeze(bareRoot, true);
  try {
    await jpeg.getByRole('button', { name: /SKERRIT CONTROL/ }).click();
    const largest = jpeg.getByRole('radio', { name: JPEG_FRAME });
    await largest.and(jpeg.locator(':enabled')).waitFor({ timeout: 60_000 });
    await largest.click();
    await until(
      () => jpeg.evaluate(() => window.__jpegStamps.drawn.at(-1)?.[2] === 640),
      'a 640 px wide JPEG frame',
    );
    const jpegPath = {
      root: cockpitRoot,
      open: async () => NaN,
      // As the WebRTC rows: when, capture → composited (the next frame after the drawing), width,
      // capture → told (here: drawn).
      rows: async () =>
        (await jpeg.evaluate(() => window.__jpegStamps.drawn)).map(
          ([stamp, drawnAt, width, shownAt]) => [drawnAt, shownAt - stamp, width, drawnAt - stamp],
        ),
      leave: async () => undefined,
    };
    for (let i = 0; i < 2; i += 1) jpegRuns.push(await runOnce(jpegPath));
  } finally {
    freeze(bareRoot, false);
  }
  await jpegContext.close();

  // ---- the Shell: the cockpit in one, the bare page on the empty benchmark page of another
  let shellRuns = null;
  if (SHELL) {
    const shellOptions = {
      windowManager: true,
      screen: { width: 1280, height: 800 },
      env: { HELMBAY_SERVICE_ORIGIN: sim.origin },
    };
    const app = await e2e.ShellApp.start({ ...shellOptions, secretService: true });
    shells.push(app);
    const button = (label, press) => `(() => {
      const b = [...document.querySelectorAll('button')].find((x) => (x.textContent || '').includes(${JSON.stringify(label)}));
      if (!b || b.disabled) return undefined;
      ${press ? 'b.click();' : ''}
      return true;
    })()`;
    await app.page.waitFor(button('AUTHENTICATE', true), 30_000);
    const nonce = await app.page.waitFor(
      `localStorage.getItem('tavrune.auth_attempt.v1') || undefined`,
      10_000,
    );
    await app.secondLaunch([
      `tavrune-cockpit://auth?token=${await sim.token(OPERATOR)}&state=${nonce}`,
    ]);
    await app.page.waitFor(button('SKERRIT CONTROL', false), 30_000);
    await app.evaluate(
      `(${noteControlGranted.toString()})(); (${watchVideos.toString()})(${JSON.stringify(stampSource)}); true`,
    );
    const shellCockpit = {
      root: app.pid,
      async open() {
        await app.evaluate(
          'window.__media.firstFrameAt = null; window.__media.controlAt = null; 1',
        );
        // A click while the menu is still settling may be lost: click until the cockpit shows.
        const shown = await app.page.waitFor(
          `(() => {
            if (!document.querySelector('.cockpit')) { ${button('SKERRIT CONTROL', true)}; return undefined; }
            return document.querySelector('.cockpit-header .roster-id')?.textContent || undefined;
          })()`,
          60_000,
        );
        if (shown !== COCKPIT_SKERRIT) throw new Error(`the Shell's cockpit opened ${shown}`);
        const [controlAt, firstFrameAt] = await app.page.waitFor(
          `(() => { const m = window.__media; return m.controlAt && m.firstFrameAt ? [m.controlAt, m.firstFrameAt] : undefined; })()`,
          30_000,
        );
        return firstFrameAt - controlAt;
      },
      rows: () => app.evaluate('window.__media.ages'),
      async leave() {
        await app.page.dispatchKey('Escape');
        await app.page.waitFor(button('SKERRIT CONTROL', false), 20_000);
        await left(COCKPIT_SKERRIT, 'the Shell’s cockpit');
      },
    };

    const empty = await e2e.ShellApp.start({
      ...shellOptions,
      waitForShell: false,
      env: { ...shellOptions.env, HELMBAY_BENCH_EMPTY_PAGE: '1' },
    });
    shells.push(empty);
    await empty.page.waitFor('document.readyState === "complete"', 30_000);
    await empty.evaluate(`${socketIoBundle};\ntypeof io === 'function'`);
    const shellBare = {
      root: empty.pid,
      async open() {
        await empty.evaluate(
          `(${probeMain.toString()})(${JSON.stringify(await probeOptions())}); 1`,
        );
        return empty.page.waitFor(probeFirst, 30_000);
      },
      rows: () => empty.evaluate(probeRows),
      async leave() {
        await empty.evaluate('window.__probe.close(); 1');
        await left(BARE_SKERRIT, 'the Shell’s bare page');
      },
    };
    // The chromium browsers are stopped while the Shells run.
    freeze(cockpitRoot, true);
    freeze(bareRoot, true);
    try {
      shellRuns = await interleave(shellCockpit, shellBare, SHELL_RUNS);
    } finally {
      freeze(cockpitRoot, false);
      freeze(bareRoot, false);
    }
  }

  const loadAfter = loadavg();
  const loads = (l) => l.map((v) => v.toFixed(1)).join(' / ');
  console.log(
    `P4 media, ${PROFILE}, on ${execFileSync('nproc', { encoding: 'utf8' }).trim()} cores; load average (1 / 5 / 15 min) ${loads(loadBefore)} before, ${loads(loadAfter)} after`,
  );
  console.log(
    `first frame: control granted → first presented frame (ms, median and max); glass to glass (ms): capture stamp → presented,` +
      ` told: → the page was told; medians of the per-run figures, the per-run p50s' spread in brackets; CPU in % of one core`,
  );
  const runsText = (n) =>
    `${n} interleaved runs each (${SETTLE_MS / 1000} s to settle, ${SECONDS} s measured; the idle receiver stopped), the bare page's video ${videoWidth} px wide`;
  report(`chromium, ${runsText(RUNS)}`, [
    ['cockpit', cockpitRuns],
    ['bare page', bareRuns],
  ]);
  report(
    `JPEG path (S3, 640×480 at 30 fps) in the same chromium, 2 windows; p50 / p95: capture → the next animation frame after the canvas drawing; told: → drawn`,
    [['JPEG path', jpegRuns]],
  );
  console.log(
    `JPEG path / WebRTC cockpit: p50 ${(median(jpegRuns, 'p50') / median(cockpitRuns, 'p50')).toFixed(2)} ×, told ${(median(jpegRuns, 'toldP50') / median(cockpitRuns, 'toldP50')).toFixed(2)} ×`,
  );
  if (shellRuns) {
    report(`the Shell (Chromium 102, under Xvfb), ${runsText(SHELL_RUNS)}`, [
      ['Shell', shellRuns[0]],
      ['bare page', shellRuns[1]],
    ]);
  }
} finally {
  for (const app of shells) await app.stop().catch(() => undefined);
  freeze(cockpitRoot, false);
  freeze(bareRoot, false);
  await cockpitBrowser.close().catch(() => undefined);
  await bareBrowser.close().catch(() => undefined);
  await barePages.close();
  await ui.close();
  await sim.stop();
  rmSync(dir, { recursive: true, force: true });
}
