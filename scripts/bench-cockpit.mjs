#!/usr/bin/env node
// The cockpit's input and video costs in a real browser against tavrune-sim:
//   1. key down in the page to the `profile_command` the Skerrit received (median, p99) over
//      --presses presses of W, beside a baseline: a bare `fetch` round trip from the page to the
//      sim's control endpoint (what any message to the service costs on this machine);
//   2. at 30 and 15 fps and each frame size the cockpit offers, over --seconds seconds each: the
//      CPU of the page's renderer process (utime + stime from /proc, as % of one core) and of all
//      of chromium, the time from the camera's capture stamp (carried in the JPEG's comment) to the
//      frame drawn on the canvas, and frames the hub sent, skipped for backlog, the page received,
//      drew and dropped, how often React committed a render of the page, and the state of the HUD's
//      animations (the battery cells pulse while the pack charges, the thermal gauge glides while
//      the temperature moves). The baseline is the same cockpit with the camera off, measured
//      before and after the streaming windows of the same run.
//
//   node scripts/bench-cockpit.mjs [--presses 300] [--seconds 4]
//
// Needs the built UI ($HELMBAY_BUILD_DIR/ui-dist) and tavrune-sim ($HELMBAY_BUILD_DIR/sim), and
// Debian's chromium; Linux only (/proc). Everything runs on loopback and is stopped at the end.
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { loadavg, tmpdir } from 'node:os';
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
const SECONDS = option('seconds', 4);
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
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// CPU time from /proc: utime + stime, in clock ticks.
const TICKS_PER_SECOND = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' })) || 100;
const statFields = (pid) => {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  // After "pid (comm) ": state is field 3, ppid 4, utime 14, stime 15.
  return stat.slice(stat.lastIndexOf(')') + 2).split(' ');
};
const cpuTicks = (pid) => {
  try {
    const f = statFields(pid);
    return Number(f[11]) + Number(f[12]);
  } catch {
    return 0; // ended since it was listed
  }
};
// The chromium processes this run started: descendants of this node process.
const chromiumProcesses = () => {
  const children = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const ppid = Number(statFields(name)[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(name));
    } catch {
      // ended while listing
    }
  }
  const found = [];
  const pending = [...(children.get(process.pid) ?? [])];
  while (pending.length > 0) {
    const pid = pending.pop();
    pending.push(...(children.get(pid) ?? []));
    let command;
    try {
      // Chromium rewrites its command line into one text, so spaces and NULs both separate.
      command = readFileSync(`/proc/${pid}/cmdline`, 'utf8').replaceAll('\0', ' ');
    } catch {
      continue;
    }
    if (!command.split(' ')[0].includes('chromium')) continue;
    found.push({ pid, renderer: command.includes(' --type=renderer ') });
  }
  return found;
};

try {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  // Instrumentation: key-down times; the hub link's WebSocket (the capture stamp of every frame
  // received, and a way to send camera commands as the cockpit); the capture stamp of each decoded
  // frame matched to the moment it is drawn on the video canvas. Frames are known by their stamp,
  // so each one counts as drawn or dropped in the window it was captured in.
  // React's commits are counted through the hook its developer tools attach to, which React calls
  // after every commit (production builds too).
  await context.addInitScript(() => {
    const w = window;
    w.__commits = 0;
    w.__REACT_DEVTOOLS_GLOBAL_HOOK__ = {
      supportsFiber: true,
      renderers: new Map(),
      inject: () => 1,
      onScheduleFiberRoot: () => undefined,
      onCommitFiberRoot: () => {
        w.__commits += 1;
      },
      onPostCommitFiberRoot: () => undefined,
      onCommitFiberUnmount: () => undefined,
      checkDCE: () => undefined,
    };
    w.__keyDowns = [];
    w.__frames = { received: [], drawn: [] };
    w.__hubSockets = [];
    window.addEventListener(
      'keydown',
      (e) => {
        if (e.code === 'KeyW' && !e.repeat) w.__keyDowns.push(Date.now());
      },
      true,
    );
    const NativeWebSocket = window.WebSocket;
    window.WebSocket = class extends NativeWebSocket {
      constructor(url, protocols) {
        super(url, protocols);
        if (!String(url).includes('/socket.io/')) return;
        w.__hubSockets.push(this);
        // A `deck:video` event: its metadata comes as text, the JPEG as the binary message after.
        this.addEventListener('message', (e) => {
          if (typeof e.data !== 'string' || !e.data.startsWith('451-["deck:video"')) return;
          const m = /"captured_at":"([^"]+)"/.exec(e.data);
          if (m) w.__frames.received.push(Date.parse(m[1]));
        });
      }
    };
    const stamps = new WeakMap();
    const stampOf = async (source) => {
      if (!(source instanceof Blob)) return undefined;
      const bytes = new Uint8Array(await source.slice(0, 512).arrayBuffer());
      const m = /\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?Z/.exec(
        new TextDecoder('latin1').decode(bytes),
      );
      return m ? Date.parse(m[0]) : undefined;
    };
    const decode = window.createImageBitmap.bind(window);
    window.createImageBitmap = async (source, ...rest) => {
      // The stamp is read beside the decode, so reading it adds nothing to the frame's way.
      const [bitmap, stamp] = await Promise.all([decode(source, ...rest), stampOf(source)]);
      if (stamp !== undefined) stamps.set(bitmap, stamp);
      return bitmap;
    };
    const draw = CanvasRenderingContext2D.prototype.drawImage;
    CanvasRenderingContext2D.prototype.drawImage = function (image, ...rest) {
      const stamp = stamps.get(image);
      if (stamp !== undefined) w.__frames.drawn.push([stamp, Date.now() - stamp]);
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
  // Only the cockpit's page is left running, so its renderer does nothing else.
  await menu.close();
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

  // ---- 2. Video: capture to canvas, frames, and the renderer's CPU ----
  // Camera commands go out on the page's own hub link, framed as the cockpit frames them: the
  // Skerrit takes them only from the cockpit that holds it, and the console itself always asks
  // for 30 fps, so this is how the 15 fps rows and the camera-off baseline are reached.
  const cameraCommand = async (event, payload) => {
    const sent = await page.evaluate(
      (command) => {
        const open = window.__hubSockets.filter((s) => s.readyState === WebSocket.OPEN);
        const socket = open[open.length - 1];
        if (!socket) return false;
        socket.send(`42${JSON.stringify(['cockpit_command', command])}`);
        return true;
      },
      { skerrit_id: SKERRIT, event, payload },
    );
    if (!sent) throw new Error('no open hub link in the page');
  };
  const untilCamera = async (want) => {
    const deadline = Date.now() + 5000;
    for (;;) {
      const { camera } = (await control('GET', `/hub/skerrits/${SKERRIT}`)).skerrit ?? {};
      if (Object.entries(want).every(([k, v]) => camera?.[k] === v)) return;
      if (Date.now() > deadline) {
        throw new Error(`camera is ${JSON.stringify(camera)}, wanted ${JSON.stringify(want)}`);
      }
      await sleep(50);
    }
  };

  // The renderer that runs the page: of this run's chromium renderers, the one that a short busy
  // loop in the page makes work.
  const renderers = chromiumProcesses().filter((p) => p.renderer);
  const before = new Map(renderers.map((p) => [p.pid, cpuTicks(p.pid)]));
  await page.evaluate(() => {
    const end = performance.now() + 500;
    while (performance.now() < end);
  });
  const busiest = renderers
    .map((p) => ({ pid: p.pid, ticks: cpuTicks(p.pid) - before.get(p.pid) }))
    .sort((a, b) => b.ticks - a.ticks)[0];
  if (!busiest || busiest.ticks < 0.25 * TICKS_PER_SECOND) {
    throw new Error("could not find the page's renderer process");
  }
  const rendererPid = busiest.pid;

  const measureWindow = async () => {
    const hub0 = await control('GET', '/hub/stats');
    const commits0 = await page.evaluate(() => window.__commits);
    const pack0 = (await control('GET', `/hub/skerrits/${SKERRIT}`)).skerrit ?? {};
    const all0 = new Map(chromiumProcesses().map((p) => [p.pid, cpuTicks(p.pid)]));
    const r0 = cpuTicks(rendererPid);
    const t0 = Date.now();
    await sleep(SECONDS * 1000);
    const r1 = cpuTicks(rendererPid);
    const t1 = Date.now();
    const commits1 = await page.evaluate(() => window.__commits);
    let all = 0;
    for (const p of chromiumProcesses()) {
      if (all0.has(p.pid)) all += cpuTicks(p.pid) - all0.get(p.pid);
    }
    const hub1 = await control('GET', '/hub/stats');
    const pack1 = (await control('GET', `/hub/skerrits/${SKERRIT}`)).skerrit ?? {};
    // Frames captured in the window that are still on their way get time to arrive or be dropped.
    await sleep(500);
    const frames = await page.evaluate(() => window.__frames);
    const inWindow = (stamp) => stamp >= t0 && stamp < t1;
    const drawn = frames.drawn.filter(([stamp]) => inWindow(stamp));
    const percent = (ticks) => (100 * ticks) / TICKS_PER_SECOND / ((t1 - t0) / 1000);
    return {
      renderer: percent(r1 - r0),
      chromium: percent(all),
      latency: drawn.map(([, ms]) => ms),
      sent: hub1.frames_sent - hub0.frames_sent,
      skipped: hub1.frames_skipped_backlog - hub0.frames_skipped_backlog,
      received: frames.received.filter(inWindow).length,
      drawn: drawn.length,
      commits: (commits1 - commits0) / ((t1 - t0) / 1000),
      // The HUD animates while the pack charges and while the temperature moves.
      charging: pack0.charging === true || pack1.charging === true,
      warming: (pack1.temperature_c ?? NaN) - (pack0.temperature_c ?? NaN),
    };
  };

  const SIZES = [
    [5, '320×240'],
    [7, '480×320'],
    [8, '640×480'],
  ];
  const rows = [];
  const cameraOff = async (label) => {
    await cameraCommand('camera:stream', '0');
    await untilCamera({ streaming: false });
    await sleep(1000);
    rows.push({ label, ...(await measureWindow()) });
  };
  await cameraOff('camera off');
  await cameraCommand('camera:stream', '1');
  for (const fps of [30, 15]) {
    await cameraCommand('camera:fps', String(fps));
    for (const [code, size] of SIZES) {
      await page.getByRole('radio', { name: `Video resolution ${size}` }).click();
      await untilCamera({ streaming: true, fps, framesize: code });
      await sleep(1500);
      rows.push({ label: `${String(fps).padStart(2)} fps ${size}`, ...(await measureWindow()) });
    }
  }
  await cameraOff('camera off again');

  const [load1] = loadavg();
  const int = (v, width) => String(v).padStart(width);
  console.log(
    `\nvideo over ${SECONDS} s windows: CPU in % of one core (the page's renderer; every chromium` +
      ` process), capture stamp → frame drawn (ms), frames, React commits per second, whether the` +
      ` Skerrit's pack was charging and its temperature change (°C) (load average ${load1.toFixed(1)})`,
  );
  console.log(
    '                   renderer  chromium   median      p99    sent  hub skip  received   drawn  dropped  commits/s  charging   temp Δ',
  );
  for (const r of rows) {
    console.log(
      `${r.label.padEnd(17)} ${fmt(r.renderer)}   ${fmt(r.chromium)}  ${fmt(percentile(r.latency, 50))}  ${fmt(percentile(r.latency, 99))}` +
        `  ${int(r.sent, 6)}  ${int(r.skipped, 8)}  ${int(r.received, 8)}  ${int(r.drawn, 6)}  ${int(r.received - r.drawn, 7)}` +
        `  ${fmt(r.commits)}    ${(r.charging ? 'yes' : 'no').padStart(6)}  ${fmt(r.warming)}`,
    );
  }
} finally {
  await browser.close();
  server.close();
  sim.kill('SIGTERM');
  rmSync(dir, { recursive: true, force: true });
}
