// Measures the Shell: cold start to first paint of the entry page against an empty page in the
// same engine, peak memory of the Shell with its engine processes, and the sizes of the
// executable and its packed asset table against the raw UI files. Prints the figures.
//
// Usage: node scripts/bench-shell.mjs [runs]   (HELMBAY_BUILD_DIR selects the build, default build/)
import { spawn, execFileSync } from 'node:child_process';
import process from 'node:process';
import {
  mkdtempSync,
  mkdirSync,
  readdirSync,
  readFileSync,
  rmSync,
  statSync,
  existsSync,
} from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import WebSocket from 'ws';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const buildDir = path.resolve(process.env.HELMBAY_BUILD_DIR ?? path.join(root, 'build'));
const helmbay = path.join(buildDir, 'shell', 'helmbay');
const runs = Number(process.argv[2] ?? 5);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

if (!existsSync(helmbay)) {
  console.error(`bench-shell: ${helmbay} not found; build first`);
  process.exit(1);
}

const freePort = () =>
  new Promise((resolve) => {
    const s = createServer();
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });

function children() {
  const map = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!map.has(ppid)) map.set(ppid, []);
      map.get(ppid).push(Number(entry));
    } catch {
      /* process ended */
    }
  }
  return map;
}

// Sum of the resident set sizes of pid and all its descendants, in KiB.
function treeRssKiB(pid) {
  const map = children();
  let total = 0;
  const stack = [pid];
  while (stack.length) {
    const p = stack.pop();
    try {
      const status = readFileSync(`/proc/${p}/status`, 'utf8');
      const m = /VmRSS:\s+(\d+) kB/.exec(status);
      if (m) total += Number(m[1]);
    } catch {
      /* process ended */
    }
    stack.push(...(map.get(p) ?? []));
  }
  return total;
}

async function evaluate(wsUrl, expression) {
  const ws = new WebSocket(wsUrl);
  await new Promise((res, rej) => {
    ws.once('open', res);
    ws.once('error', rej);
  });
  const answer = await new Promise((res) => {
    ws.on('message', (d) => {
      const m = JSON.parse(d.toString());
      if (m.id === 1) res(m);
    });
    ws.send(
      JSON.stringify({
        id: 1,
        method: 'Runtime.evaluate',
        params: { expression, returnByValue: true },
      }),
    );
  });
  ws.close();
  return answer.result?.result?.value;
}

async function startDisplay(env) {
  const xvfb = spawn(
    'Xvfb',
    ['-displayfd', '3', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp'],
    {
      stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
      env,
    },
  );
  const number = await new Promise((resolve) => {
    let text = '';
    xvfb.stdio[3].on('data', (c) => {
      text += c;
      if (text.includes('\n')) resolve(text.trim());
    });
  });
  env.DISPLAY = `:${number}`;
  const helpers = [xvfb];
  try {
    execFileSync('which', ['openbox'], { stdio: 'ignore' });
    helpers.push(spawn('openbox', ['--sm-disable'], { stdio: 'ignore', env }));
    await sleep(500);
  } catch {
    /* no window manager: the window keeps its 1280 × 800 size */
  }
  return helpers;
}

async function measure(kind, env) {
  const dir = mkdtempSync(path.join(tmpdir(), 'helmbay-bench-'));
  const home = path.join(dir, 'home');
  const runtime = path.join(dir, 'run');
  mkdirSync(home, { recursive: true });
  mkdirSync(runtime, { recursive: true, mode: 0o700 });
  const port = await freePort();
  const runEnv = {
    ...env,
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, '.config'),
    XDG_DATA_HOME: path.join(home, '.local/share'),
    XDG_CACHE_HOME: path.join(home, '.cache'),
    XDG_RUNTIME_DIR: runtime,
    QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}`,
    ...(kind === 'empty page' ? { HELMBAY_BENCH_EMPTY_PAGE: '1' } : {}),
  };
  const started = Date.now();
  const child = spawn(helmbay, [], { env: runEnv, stdio: 'ignore' });
  let peak = 0;
  const sampler = setInterval(() => {
    peak = Math.max(peak, treeRssKiB(child.pid));
  }, 50);
  let firstPaint;
  let contentful;
  let sinceNavigation;
  const deadline = Date.now() + 30_000;
  while (Date.now() < deadline && (firstPaint === undefined || contentful === undefined)) {
    try {
      const targets = await (await fetch(`http://127.0.0.1:${port}/json/list`)).json();
      const page = targets.find((t) => t.type === 'page');
      if (page) {
        const paints = await evaluate(
          page.webSocketDebuggerUrl,
          `JSON.stringify(performance.getEntriesByType('paint').map((e) => [e.name, performance.timeOrigin + e.startTime, e.startTime]))`,
        );
        const list = JSON.parse(paints ?? '[]');
        const entries = new Map(list.map(([name, at]) => [name, at]));
        if (entries.has('first-paint')) {
          firstPaint = entries.get('first-paint') - started;
          contentful = entries.has('first-contentful-paint')
            ? entries.get('first-contentful-paint') - started
            : undefined;
          sinceNavigation = list.find(([name]) => name === 'first-paint')[2];
        }
      }
    } catch {
      /* not up yet */
    }
    if (firstPaint === undefined || contentful === undefined) await sleep(50);
  }
  // Keep sampling a little after the first paint: the page settles and scripts run.
  await sleep(2500);
  clearInterval(sampler);
  peak = Math.max(peak, treeRssKiB(child.pid));
  child.kill('SIGTERM');
  await new Promise((r) => child.once('exit', r));
  rmSync(dir, { recursive: true, force: true });
  return { firstPaint, contentful, sinceNavigation, peakMiB: peak / 1024 };
}

const median = (xs) => {
  const v = xs.filter((x) => x !== undefined).sort((a, b) => a - b);
  return v.length ? v[Math.floor(v.length / 2)] : NaN;
};
const fmt = (x, d = 0) => (Number.isFinite(x) ? x.toFixed(d) : 'n/a');

function dirSize(dir) {
  let bytes = 0;
  let files = 0;
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const p = path.join(dir, entry.name);
    if (entry.isDirectory()) {
      const sub = dirSize(p);
      bytes += sub.bytes;
      files += sub.files;
    } else {
      bytes += statSync(p).size;
      files += 1;
    }
  }
  return { bytes, files };
}

const env = {
  PATH: process.env.PATH,
  LANG: 'C.UTF-8',
  QTWEBENGINE_CHROMIUM_FLAGS: '--disable-gpu --disable-dev-shm-usage',
  DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent/helmbay-bench-bus',
  ...(process.getuid() === 0 ? { QTWEBENGINE_DISABLE_SANDBOX: '1' } : {}),
};
const helpers = await startDisplay(env);
const results = { 'entry page': [], 'empty page': [] };
try {
  for (let i = 0; i < runs; i++) {
    for (const kind of Object.keys(results)) results[kind].push(await measure(kind, env));
  }
} finally {
  for (const h of helpers.reverse()) h.kill('SIGTERM');
}

console.log(
  `helmbay start-up (${runs} cold runs each, fresh profile, Xvfb, software rendering; medians)`,
);
console.log(
  '  page          start→first paint   start→first contentful paint   navigation→first paint   peak RSS (Shell + engine)',
);
for (const [kind, rs] of Object.entries(results)) {
  console.log(
    `  ${kind.padEnd(12)}  ${fmt(median(rs.map((r) => r.firstPaint))).padStart(11)} ms   ${fmt(
      median(rs.map((r) => r.contentful)),
    ).padStart(22)} ms   ${fmt(median(rs.map((r) => r.sinceNavigation))).padStart(16)} ms   ${fmt(
      Math.max(...rs.map((r) => r.peakMiB)),
      1,
    ).padStart(10)} MiB (max of runs)`,
  );
}

const exe = statSync(helmbay).size;
let stripped = NaN;
try {
  const out = path.join(tmpdir(), `helmbay-stripped-${process.pid}`);
  execFileSync('strip', ['-o', out, helmbay]);
  stripped = statSync(out).size;
  rmSync(out);
} catch {
  /* no strip */
}
const packed = path.join(buildDir, 'shell', 'generated', 'helmbay_ui_assets.bin');
const dist = path.join(buildDir, 'ui-dist');
const raw = existsSync(dist) ? dirSize(dist) : { bytes: NaN, files: NaN };
const packedBytes = existsSync(packed) ? statSync(packed).size : NaN;
const kib = (b) => `${fmt(b / 1024, 1)} KiB`;
console.log('sizes');
console.log(`  helmbay executable      ${kib(exe)} (stripped ${kib(stripped)})`);
console.log(`  UI files (raw)          ${kib(raw.bytes)} in ${raw.files} files`);
console.log(
  `  packed asset table      ${kib(packedBytes)} (${fmt((100 * packedBytes) / raw.bytes, 1)} % of raw)`,
);
