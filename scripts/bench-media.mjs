#!/usr/bin/env node
// What a P4 Skerrit's WebRTC video costs the operator, in Debian's chromium against tavrune-sim:
//   1. control granted → first presented frame, over --opens openings: the cockpit (from SKERRIT
//      CONTROL on the main menu) beside a bare page that takes control and asks for the same
//      session with nothing else on it;
//   2. glass to glass at 720p30: the capture stamp the simulator draws into every frame to the
//      moment the video element presents it (requestVideoFrameCallback's expected display time),
//      p50 and p95, cockpit beside the bare page, both receiving at once over --windows windows of
//      --seconds seconds, so that both see the same machine;
//      "told" is the same from the moment the callback ran, for an engine whose display-time
//      estimate cannot be trusted (Qt WebEngine's software compositor under Xvfb on a loaded
//      machine gives estimates before the capture);
//   3. the CPU of each page's renderer and of its whole browser over the same windows (utime +
//      stime from /proc, % of one core), medians.
// Both pages read the stamp the same way (the top rows of every presented frame: the bare page is
// the media tests' probe, the cockpit gets the same reader), so the reading costs both the same,
// and the bare page shows its video as large as the cockpit does, so that both composite the same
// picture. Each page has a browser and a Skerrit of its own (one camera scene each).
//
//   4. the JPEG path of an S3 Skerrit in the same chromium, at its largest frame (640 × 480 at
//      30 fps), over the same number of windows with the bare page still receiving: the capture
//      stamp the simulator writes into every JPEG (drawn from the same camera scene) to the frame
//      drawn on the cockpit's canvas, and to the next animation frame after that drawing, when the
//      page composites it (the JPEG counterpart of "told"), beside the WebRTC cockpit's figures;
//   5. unless --shell 0, the same P4 cockpit in the real Shell under Xvfb (Chromium 102): its
//      openings, then glass to glass and the CPU of its renderer and of the Shell with every
//      engine process, beside the bare page in chromium receiving meanwhile.
//
//   node scripts/bench-media.mjs [--opens 5] [--windows 4] [--seconds 5] [--shell 0]
//
// Needs the built UI and tavrune-sim ($HELMBAY_BUILD_DIR, default build/) and Debian's chromium;
// Linux only (/proc). Everything runs on loopback and is stopped at the end.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import path from 'node:path';
import process from 'node:process';
import { parseArgs } from 'node:util';
import { watchJpegStamps } from './lib/jpegStamps.mjs';
import { importE2eStarters, importTypeScript } from './lib/typescript.mjs';

const { values: flags } = parseArgs({
  options: {
    opens: { type: 'string', default: '5' },
    windows: { type: 'string', default: '4' },
    seconds: { type: 'string', default: '5' },
    shell: { type: 'string', default: '1' },
  },
});
const OPENS = Number(flags.opens);
const WINDOWS = Number(flags.windows);
const SECONDS = Number(flags.seconds);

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

// ---- run -----------------------------------------------------------------------------------------

const sim = await e2e.startSim({ scenario: scenarioFile });
const ui = await e2e.startUiServer({ serviceOrigin: sim.origin });
const barePages = await serveSocketIoPage();
const cockpitBrowser = await e2e.launchPlainBrowser();
const cockpitRoot = newestBrowser([]);
const bareBrowser = await e2e.launchPlainBrowser();
const bareRoot = newestBrowser([cockpitRoot]);
const stampSource = readStamp.toString();
const hubCockpits = async (skerritId) =>
  (await sim.control('GET', '/hub')).cockpits.filter((c) => JSON.stringify(c).includes(skerritId))
    .length;

try {
  // The cockpit: the moment control is granted comes from the hub link's own lease_state.
  const context = await cockpitBrowser.newContext({ viewport: { width: 1280, height: 800 } });
  await context.addInitScript(noteControlGranted);
  await context.addInitScript(watchVideos, stampSource);
  const menu = await context.newPage();
  await menu.goto(ui.origin);
  const opened = context.waitForEvent('page');
  await menu.getByRole('button', { name: /AUTHENTICATE/ }).click();
  const cockpit = await opened;
  await cockpit.getByRole('button', { name: /Bench Operator/ }).click();
  await cockpit.waitForURL((url) => !url.pathname.startsWith('/signin'));
  await menu.close();
  const control = cockpit.getByRole('button', { name: /SKERRIT CONTROL/ });

  const openCockpit = async () => {
    await cockpit.evaluate(() => {
      window.__media.firstFrameAt = null;
      window.__media.controlAt = null;
    });
    await control.click();
    const times = await until(
      () =>
        cockpit.evaluate(() =>
          window.__media.firstFrameAt && window.__media.controlAt
            ? [window.__media.controlAt, window.__media.firstFrameAt]
            : null,
        ),
      'the cockpit’s first frame',
    );
    return times[1] - times[0];
  };
  const leaveCockpit = async () => {
    await cockpit.keyboard.press('Escape');
    await control.waitFor();
    await until(async () => (await hubCockpits(COCKPIT_SKERRIT)) === 0, 'the cockpit to leave');
  };

  // The bare page: a fresh page per opening, its own socket, the probe's own control moment; its
  // video as wide as the cockpit's (measured at the cockpit's first opening).
  let bareWidth = 320;
  const bareContext = await bareBrowser.newContext({ viewport: { width: 1280, height: 800 } });
  const bare = await bareContext.newPage();
  const openBare = async () => {
    await bare.goto(barePages.origin);
    await bare.evaluate(probeMain, {
      hub: sim.origin,
      token: await sim.token(OPERATOR),
      skerritId: BARE_SKERRIT,
      profile: PROFILE,
      readStampSource: stampSource,
      displayWidth: bareWidth,
    });
    const times = await until(
      () =>
        bare.evaluate(() =>
          window.__probe.state.firstFrameAtMs && window.__probe.state.controlAtMs
            ? [window.__probe.state.controlAtMs, window.__probe.state.firstFrameAtMs]
            : null,
        ),
      'the bare page’s first frame',
    );
    return times[1] - times[0];
  };
  const leaveBare = async () => {
    await bare.evaluate(() => window.__probe.close());
    await until(async () => (await hubCockpits(BARE_SKERRIT)) === 0, 'the bare page to leave');
  };

  /** The P4 cockpit in the real Shell under Xvfb: its openings, then its windows. */
  async function shellFigures() {
    const app = await e2e.ShellApp.start({
      secretService: true,
      windowManager: true,
      screen: { width: 1280, height: 800 },
      env: { HELMBAY_SERVICE_ORIGIN: sim.origin },
    });
    try {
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
      const firsts = [];
      for (let i = 0; i < OPENS; i += 1) {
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
        firsts.push(firstFrameAt - controlAt);
        if (i === OPENS - 1) break;
        await app.page.dispatchKey('Escape');
        await app.page.waitFor(button('SKERRIT CONTROL', false), 20_000);
        await until(async () => (await hubCockpits(COCKPIT_SKERRIT)) === 0, 'the Shell to leave');
      }
      await sleep(2000);
      const run = await measure(app.pid, () => app.evaluate('window.__media.ages'));
      return { firsts, run };
    } finally {
      await app.stop();
    }
  }

  // 1. Control granted → first presented frame, alternating.
  const firsts = { cockpit: [], bare: [] };
  for (let i = 0; i < OPENS; i += 1) {
    firsts.cockpit.push(await openCockpit());
    if (i === 0) {
      bareWidth = Math.round(
        await cockpit.evaluate(
          () => document.querySelector('video.video-layer')?.getBoundingClientRect().width ?? 320,
        ),
      );
    }
    await leaveCockpit();
    firsts.bare.push(await openBare());
    if (i < OPENS - 1) await leaveBare();
  }

  // 2 and 3. Both receiving 720p30 at once.
  await openCockpit();
  const width = await until(
    () => cockpit.evaluate(() => window.__media.ages.at(-1)?.[2] ?? null),
    'a stamped cockpit frame',
  );
  if (width !== 1280) throw new Error(`the cockpit receives ${width} px wide frames, not 720p`);
  await sleep(2000); // past the start of the stream
  const bareAges = new Map(); // presented at → age; the probe keeps only its last 600 frames
  const collectBare = async () => {
    const stamps = await bare.evaluate(() => window.__probe.state.stamps);
    for (const s of stamps) {
      bareAges.set(s.presentedAtMs, [
        s.presentedAtMs,
        s.presentedAtMs - s.capturedAtMs,
        0,
        s.calledBackAtMs - s.capturedAtMs,
      ]);
    }
  };
  /** Both receiving: CPU of both browsers per window, then the stamps presented meanwhile. */
  const measure = async (root, agesOf) => {
    const windows = [];
    for (let i = 0; i < WINDOWS; i += 1) {
      const t0 = Date.now();
      const before = [sample(root), sample(bareRoot)];
      await sleep(SECONDS * 1000);
      const t1 = Date.now();
      const after = [sample(root), sample(bareRoot)];
      await collectBare();
      windows.push({
        t0,
        t1,
        cockpit: cpuBetween(before[0], after[0], t1 - t0),
        bare: cpuBetween(before[1], after[1], t1 - t0),
      });
    }
    const start = windows[0].t0;
    const end = windows.at(-1).t1;
    const within = (rows) => rows.filter(([at]) => at >= start && at < end);
    const cockpitRows = within(await agesOf());
    const bareRows = within([...bareAges.values()]);
    return {
      windows,
      seconds: (end - start) / 1000,
      ages: { cockpit: cockpitRows.map((r) => r[1]), bare: bareRows.map((r) => r[1]) },
      told: { cockpit: cockpitRows.map((r) => r[3]), bare: bareRows.map((r) => r[3]) },
    };
  };
  const inChromium = await measure(cockpitRoot, () => cockpit.evaluate(() => window.__media.ages));
  await leaveCockpit();
  // Only the JPEG cockpit's page is left in this browser while it is measured.
  await context.close();

  // 4. The JPEG path in the same chromium, the bare page still receiving.
  const jpegContext = await cockpitBrowser.newContext({ viewport: { width: 1280, height: 800 } });
  await jpegContext.addInitScript(watchJpegStamps, { nextFrame: true });
  const jpegMenu = await jpegContext.newPage();
  await jpegMenu.goto(ui.origin);
  const jpegOpened = jpegContext.waitForEvent('page');
  await jpegMenu.getByRole('button', { name: /AUTHENTICATE/ }).click();
  const jpeg = await jpegOpened;
  await jpeg.getByRole('button', { name: /Jpeg Operator/ }).click();
  await jpeg.waitForURL((url) => !url.pathname.startsWith('/signin'));
  await jpegMenu.close();
  await jpeg.getByRole('button', { name: /SKERRIT CONTROL/ }).click();
  const largest = jpeg.getByRole('radio', { name: JPEG_FRAME });
  await largest.and(jpeg.locator(':enabled')).waitFor({ timeout: 60_000 });
  await largest.click();
  await until(
    () => jpeg.evaluate(() => window.__jpegStamps.drawn.at(-1)?.[2] === 640),
    'a 640 px wide JPEG frame',
  );
  await sleep(2000); // past the change of frame size
  // As the WebRTC rows: when, capture → composited (the next frame after the drawing), width,
  // capture → told (here: drawn).
  const inJpeg = await measure(cockpitRoot, async () =>
    (await jpeg.evaluate(() => window.__jpegStamps.drawn)).map(
      ([stamp, drawnAt, width, shownAt]) => [drawnAt, shownAt - stamp, width, drawnAt - stamp],
    ),
  );
  await jpegContext.close();

  // The same cockpit in the Shell (its engine is Chromium 102), the bare page still receiving.
  let inShell = null;
  if (SHELL) inShell = await shellFigures();

  console.log(
    `P4 media, ${PROFILE}, load average ${loadavg()[0].toFixed(1)} on ${execFileSync('nproc', {
      encoding: 'utf8',
    }).trim()} cores`,
  );
  console.log('');
  console.log(`control granted → first presented frame (ms, ${OPENS} openings)`);
  console.log('                    median     max');
  for (const who of ['cockpit', 'bare']) {
    console.log(
      `${who === 'cockpit' ? 'cockpit   ' : 'bare page '}        ${cell(quantile(firsts[who], 0.5))}${cell(Math.max(...firsts[who]))}`,
    );
  }
  const table = (title, run, label) => {
    console.log('');
    console.log(title);
    console.log(
      '                    frames/s     p50     p95  told p50  told p95  renderer  all processes',
    );
    for (const who of ['cockpit', 'bare']) {
      const cpu = (key) =>
        quantile(
          run.windows.map((w) => w[who][key]),
          0.5,
        );
      console.log(
        `${who === 'cockpit' ? label : 'bare page '}        ${cell(run.ages[who].length / run.seconds)}${cell(quantile(run.ages[who], 0.5))}${cell(quantile(run.ages[who], 0.95))}${cell(quantile(run.told[who], 0.5), 10)}${cell(quantile(run.told[who], 0.95), 10)}${cell(cpu('renderer'), 10)}${cell(cpu('browser'), 15)}`,
      );
    }
    const ratio = (of) => (quantile(of.cockpit, 0.5) / quantile(of.bare, 0.5)).toFixed(2);
    console.log(
      `${label.trim()} p50 / bare page p50 = ${ratio(run.ages)}, told ${ratio(run.told)}${label.startsWith('JPEG') ? '' : ' (goal at most 1.2)'}`,
    );
  };
  const windowsText = `${WINDOWS} windows of ${SECONDS} s, both receiving, the bare page's video ${bareWidth} px wide`;
  table(
    `glass to glass (ms) and CPU (% of one core), chromium, ${windowsText}`,
    inChromium,
    'cockpit   ',
  );
  table(
    `JPEG path (S3, 640×480 at 30 fps) in the same chromium, ${WINDOWS} windows of ${SECONDS} s, the bare page receiving 720p30 meanwhile;\n` +
      'p50 / p95: capture → the next animation frame after the canvas drawing; told: capture → drawn',
    inJpeg,
    'JPEG path ',
  );
  console.log(
    `JPEG path p50 / WebRTC cockpit p50 = ${(quantile(inJpeg.ages.cockpit, 0.5) / quantile(inChromium.ages.cockpit, 0.5)).toFixed(2)}, told ${(quantile(inJpeg.told.cockpit, 0.5) / quantile(inChromium.told.cockpit, 0.5)).toFixed(2)}`,
  );
  if (inShell) {
    console.log('');
    console.log(
      `Shell: control granted → first presented frame median ${cell(quantile(inShell.firsts, 0.5), 0)} ms, max ${cell(Math.max(...inShell.firsts), 0)} ms (${inShell.firsts.length} openings)`,
    );
    table(
      `glass to glass (ms) and CPU (% of one core), the Shell beside the bare page in chromium, ${windowsText}`,
      inShell.run,
      'Shell     ',
    );
  }
} finally {
  await cockpitBrowser.close().catch(() => undefined);
  await bareBrowser.close().catch(() => undefined);
  await barePages.close();
  await ui.close();
  await sim.stop();
  rmSync(dir, { recursive: true, force: true });
}
