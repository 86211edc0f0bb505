#!/usr/bin/env node
// Start-up benchmark of the Deck UI. Prints, side by side with an empty page served the same way:
//   - time from navigation to the main menu painted with a cached profile and Skerrit list
//     (headless chromium against the built UI; the session starts from a token in the address,
//     the development path, with the caches already in local storage; the account API is
//     unreachable, so only the caches can paint the operator's name);
//   - the same including the browser's own launch;
//   - the JavaScript and CSS the UI loads until then: raw, gzip and brotli bytes;
//   - when helmbay is built: the same inside the Shell under Xvfb (token in a test secret store,
//     caches in the Shell's own profile) against the Shell's empty page.
// Usage: node scripts/bench-ui-start.mjs [runs] [--shell-only]   (HELMBAY_BUILD_DIR, default build/)
import { createServer } from 'node:http';
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync } from 'node:fs';
import { createServer as createNetServer } from 'node:net';
import { tmpdir } from 'node:os';
import WebSocket from 'ws';
import { readFile, stat } from 'node:fs/promises';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { gzipSync, brotliCompressSync, constants as zlib } from 'node:zlib';
import process from 'node:process';
import { Buffer } from 'node:buffer';
import { chromium } from 'playwright-core';

const here = path.dirname(new URL(import.meta.url).pathname);
const buildDir = path.resolve(process.env.HELMBAY_BUILD_DIR ?? path.join(here, '..', 'build'));
const dist = path.join(buildDir, 'ui-dist');
const runs = Number(process.argv.slice(2).find((a) => /^\d+$/.test(a)) ?? 12);
const OPERATOR = 'Bench Operator';
const CHROMIUM_ARGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--no-first-run',
];

if (!existsSync(path.join(dist, 'index.html'))) {
  console.error(`No built UI in ${dist}; build it first (scripts/build.sh).`);
  process.exit(2);
}

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.woff2': 'font/woff2',
  '.woff': 'font/woff',
  '.ttf': 'font/ttf',
  '.wav': 'audio/wav',
  '.mp3': 'audio/mpeg',
};
const EMPTY_PAGE = `<!doctype html><html><head><title>empty</title></head><body><p>${OPERATOR}</p></body></html>`;

// A closed loopback port: every service request fails at once, as with no network.
const DEAD_ORIGIN = 'http://127.0.0.1:9';

async function serve() {
  const indexHtml = (await readFile(path.join(dist, 'index.html'), 'utf8')).replace(
    '<head>',
    `<head><script>window.__HELMBAY_SERVICE_ORIGIN__ = ${JSON.stringify(DEAD_ORIGIN)};</script>`,
  );
  const log = [];
  const server = createServer(async (req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    log.push(url.pathname);
    const send = (status, type, body) => {
      res.writeHead(status, { 'content-type': type, 'cache-control': 'no-store' });
      res.end(body);
    };
    if (url.pathname === '/empty') return send(200, TYPES['.html'], EMPTY_PAGE);
    const file = path.resolve(dist, `.${decodeURIComponent(url.pathname)}`);
    if (!file.startsWith(dist)) return send(403, 'text/plain', 'outside');
    const ext = path.extname(file);
    if (!ext || url.pathname === '/index.html') return send(200, TYPES['.html'], indexHtml);
    try {
      if (!(await stat(file)).isFile()) throw new Error('not a file');
      send(200, TYPES[ext] ?? 'application/octet-stream', await readFile(file));
    } catch {
      send(404, 'text/plain', 'not found');
    }
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return { origin: `http://127.0.0.1:${server.address().port}`, log, close: () => server.close() };
}

function base64Url(text) {
  return Buffer.from(text).toString('base64url');
}

const now = Math.floor(Date.now() / 1000);
const token = `${base64Url('{"alg":"none"}')}.${base64Url(JSON.stringify({ sub: 'op-bench', iat: now, exp: now + 3600 }))}.bench`;
const skerrits = Array.from({ length: 5 }, (_, i) => ({
  id: `SKR-10${i}`,
  name: `BENCH UNIT ${i}`,
  unitClass: 'FIELD SKERRIT',
  availability: i % 2 ? 'online' : 'offline',
  accessBasis: 'operator',
  accessDetail: 'CITY OPERATOR VERIFIED',
  image: null,
}));
const seed = {
  'tavrune.profile_cache.v3': JSON.stringify({
    supertokens_id: 'op-bench',
    cachedAt: Date.now(),
    profile: { supertokens_id: 'op-bench', name: OPERATOR },
  }),
  'tavrune.operator_skerrits_cache.v3': JSON.stringify({
    supertokens_id: 'op-bench',
    cachedAt: Date.now(),
    robots: skerrits,
  }),
};

// Marks the moment the operator's name is on screen: seen in the document, then two frames.
const probe = `(() => {
  const seed = ${JSON.stringify(seed)};
  if (location.pathname !== '/empty') for (const [k, v] of Object.entries(seed)) localStorage.setItem(k, v);
  const done = () => requestAnimationFrame(() => requestAnimationFrame(() => { window.__paintedAt = performance.now(); }));
  const check = () => {
    if (document.body && document.body.textContent.includes(${JSON.stringify(OPERATOR)})) { observer.disconnect(); done(); return true; }
    return false;
  };
  const observer = new MutationObserver(check);
  observer.observe(document, { childList: true, subtree: true, characterData: true });
})()`;

async function measure(browser, url) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  await context.addInitScript(probe);
  const page = await context.newPage();
  await page.goto(url, { waitUntil: 'commit' });
  const painted = await page.waitForFunction(() => window.__paintedAt, null, { timeout: 20_000 });
  const ms = await painted.jsonValue();
  await context.close();
  return ms;
}

const stats = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return { median: at(0.5), p90: at(0.9), min: sorted[0] };
};
const fmt = (s) =>
  `median ${s.median.toFixed(0)} ms, p90 ${s.p90.toFixed(0)} ms, min ${s.min.toFixed(0)} ms`;

const shellOnly = process.argv.includes('--shell-only');
const server = await serve();
if (shellOnly) server.close();
const menuUrl = `${server.origin}/?token=${token}`;
const emptyUrl = `${server.origin}/empty`;
if (!shellOnly)
  try {
    const browser = await chromium.launch({
      executablePath: '/usr/bin/chromium',
      headless: true,
      args: CHROMIUM_ARGS,
    });
    // One warm-up of each so that the operating system's file cache is the same for both.
    await measure(browser, emptyUrl);
    await measure(browser, menuUrl);
    const menu = [];
    const empty = [];
    for (let i = 0; i < runs; i++) {
      empty.push(await measure(browser, emptyUrl));
      server.log.length = 0;
      menu.push(await measure(browser, menuUrl));
    }
    const loaded = [...new Set(server.log.filter((p) => /\.(js|css)$/.test(p)))];
    await browser.close();

    const launchRuns = Math.max(3, Math.floor(runs / 3));
    const launchMenu = [];
    const launchEmpty = [];
    for (let i = 0; i < launchRuns; i++) {
      for (const [url, out] of [
        [emptyUrl, launchEmpty],
        [menuUrl, launchMenu],
      ]) {
        const t0 = performance.now();
        const b = await chromium.launch({
          executablePath: '/usr/bin/chromium',
          headless: true,
          args: CHROMIUM_ARGS,
        });
        const context = await b.newContext();
        await context.addInitScript(probe);
        const page = await context.newPage();
        await page.goto(url, { waitUntil: 'commit' });
        await page.waitForFunction(() => window.__paintedAt, null, { timeout: 20_000 });
        out.push(performance.now() - t0);
        await b.close();
      }
    }

    console.log(
      `Deck UI start-up (headless chromium, ${runs} runs each, built UI in ${path.relative(process.cwd(), dist) || dist})`,
    );
    console.log(`  navigation -> main menu with cached profile:   ${fmt(stats(menu))}`);
    console.log(`  navigation -> empty page painted (baseline):   ${fmt(stats(empty))}`);
    console.log(
      `  difference of medians:                         ${(stats(menu).median - stats(empty).median).toFixed(0)} ms`,
    );
    console.log(
      `  browser launch -> main menu (${launchRuns} runs):         ${fmt(stats(launchMenu))}`,
    );
    console.log(
      `  browser launch -> empty page (${launchRuns} runs):        ${fmt(stats(launchEmpty))}`,
    );

    let raw = 0;
    let gz = 0;
    let br = 0;
    console.log('Initial JavaScript and CSS loaded before the menu painted:');
    for (const p of loaded) {
      const bytes = await readFile(path.join(dist, `.${p}`));
      const g = gzipSync(bytes, { level: 9 }).length;
      const b = brotliCompressSync(bytes, { params: { [zlib.BROTLI_PARAM_QUALITY]: 11 } }).length;
      raw += bytes.length;
      gz += g;
      br += b;
      console.log(
        `  ${p.padEnd(44)} raw ${String(bytes.length).padStart(8)}  gzip ${String(g).padStart(7)}  brotli ${String(b).padStart(7)}`,
      );
    }
    console.log(
      `  ${'total'.padEnd(44)} raw ${String(raw).padStart(8)}  gzip ${String(gz).padStart(7)}  brotli ${String(br).padStart(7)}`,
    );
  } finally {
    server.close();
  }

// ---- inside the Shell -------------------------------------------------------------------------

const helmbay = path.join(buildDir, 'shell', 'helmbay');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function freePort() {
  return new Promise((resolve) => {
    const srv = createNetServer();
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

async function cdpEvaluate(port, expression) {
  const targets = await (await fetch(`http://127.0.0.1:${port}/json/list`)).json();
  const target = targets.find((t) => t.type === 'page');
  if (!target) return undefined;
  const ws = new WebSocket(target.webSocketDebuggerUrl);
  await new Promise((res, rej) => {
    ws.once('open', res);
    ws.once('error', rej);
  });
  const answer = await new Promise((res) => {
    // A page that goes away (the program ended) answers nothing.
    const timer = setTimeout(() => res({}), 10_000);
    ws.once('close', () => {
      clearTimeout(timer);
      res({});
    });
    ws.on('message', (d) => {
      const m = JSON.parse(d.toString());
      if (m.id === 1) {
        clearTimeout(timer);
        res(m);
      }
    });
    ws.send(
      JSON.stringify({
        id: 1,
        method: 'Runtime.evaluate',
        params: { expression, returnByValue: true, awaitPromise: true },
      }),
    );
  });
  ws.close();
  return answer.result?.result?.value;
}

async function waitFor(what, check, timeoutMs = 60_000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    try {
      const value = await check();
      if (value !== undefined && value !== false && value !== null) return value;
    } catch {
      /* not up yet */
    }
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(20);
  }
}

async function startHelpers(env) {
  const helpers = [];
  const xvfb = spawn(
    'Xvfb',
    ['-displayfd', '3', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp'],
    {
      stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
      env,
    },
  );
  helpers.push(xvfb);
  env.DISPLAY = `:${await new Promise((resolve) => {
    let text = '';
    xvfb.stdio[3].on('data', (c) => {
      text += c;
      if (text.includes('\n')) resolve(text.trim());
    });
  })}`;
  const bus = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], {
    stdio: ['ignore', 'pipe', 'ignore'],
    env,
  });
  helpers.push(bus);
  env.DBUS_SESSION_BUS_ADDRESS = await new Promise((resolve) => {
    let out = '';
    bus.stdout.on('data', (c) => {
      out += c;
      if (out.includes('\n')) resolve(out.trim());
    });
  });
  const keyring = spawn(
    'gnome-keyring-daemon',
    ['--foreground', '--unlock', '--components=secrets'],
    {
      stdio: ['pipe', 'ignore', 'ignore'],
      env,
    },
  );
  keyring.stdin.end('helmbay-bench-keyring\n');
  helpers.push(keyring);
  await sleep(1000);
  return helpers;
}

function stopChild(child) {
  return new Promise((resolve) => {
    if (child.exitCode !== null || child.signalCode !== null) return resolve();
    const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
    child.once('exit', () => {
      clearTimeout(timer);
      resolve();
    });
    child.kill('SIGTERM');
  });
}

// One run of helmbay; `until` is evaluated in the page until it answers a time stamp (epoch ms).
async function shellRun(env, extraEnv, args, until, after) {
  const port = await freePort();
  const started = Date.now();
  const child = spawn(helmbay, args, {
    env: { ...env, ...extraEnv, QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}` },
    stdio: 'ignore',
  });
  try {
    const at = await waitFor('the page', () => cdpEvaluate(port, until));
    if (after) await after(port);
    return at - started;
  } finally {
    await stopChild(child);
  }
}

const exitThroughBridge = `new Promise((resolve) => new QWebChannel(qt.webChannelTransport, (channel) => {
  channel.objects.helmbayShell.call(424242, 'exit_app', '{}');
  resolve(true);
}))`;

async function benchShell() {
  const dir = mkdtempSync(path.join(tmpdir(), 'helmbay-ui-bench-'));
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
    QTWEBENGINE_CHROMIUM_FLAGS: '--disable-gpu --disable-dev-shm-usage',
    HELMBAY_SERVICE_ORIGIN: DEAD_ORIGIN,
    ...(process.getuid() === 0 ? { QTWEBENGINE_DISABLE_SANDBOX: '1' } : {}),
  };
  const helpers = await startHelpers(env);
  try {
    // Put the caches in place, then sign in once with a start link (accepted: no attempt
    // pending, no sign-out in this run); each run leaves through exit_app so that the profile's
    // storage is written out.
    const leave = async (port) => {
      await cdpEvaluate(port, exitThroughBridge);
      await sleep(1500);
    };
    await shellRun(
      env,
      {},
      [],
      `document.readyState === 'complete' ? Date.now() : undefined`,
      async (port) => {
        await cdpEvaluate(
          port,
          `(() => { const seed = ${JSON.stringify(seed)}; for (const [k, v] of Object.entries(seed)) localStorage.setItem(k, v); return true; })()`,
        );
        await leave(port);
      },
    );
    await shellRun(
      env,
      {},
      [`tavrune-cockpit://auth?token=${token}`],
      `document.body && document.body.textContent.includes(${JSON.stringify(OPERATOR)}) ? Date.now() : undefined`,
      leave,
    );
    const painted = `(() => {
      if (!document.body || !document.body.textContent.includes(${JSON.stringify(OPERATOR)})) return undefined;
      return new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve(performance.timeOrigin + performance.now()))));
    })()`;
    const firstPaint = `(() => {
      const e = performance.getEntriesByType('paint').find((p) => p.name === 'first-paint');
      return e ? performance.timeOrigin + e.startTime : undefined;
    })()`;
    const menu = [];
    const empty = [];
    const failed = { menu: 0, empty: 0 };
    const attempt = async (kind, out, extraEnv, until) => {
      try {
        out.push(await shellRun(env, extraEnv, [], until));
      } catch (error) {
        failed[kind] += 1;
        console.error(`  (a ${kind} run gave no paint: ${error.message})`);
      }
    };
    for (let i = 0; i < Math.max(3, Math.floor(runs / 2)); i++) {
      await attempt('empty', empty, { HELMBAY_BENCH_EMPTY_PAGE: '1' }, firstPaint);
      await attempt('menu', menu, {}, painted);
    }
    if (failed.menu || failed.empty) {
      console.log(
        `  runs without a paint within 60 s: menu ${failed.menu}, empty page ${failed.empty}`,
      );
    }
    console.log(
      `Inside the Shell (Xvfb, software rendering, ${menu.length} runs each; process start -> paint)`,
    );
    console.log(
      `  main menu with cached profile (token from the secret store): ${fmt(stats(menu))}`,
    );
    console.log(
      `  empty page first paint (baseline):                          ${fmt(stats(empty))}`,
    );
    console.log(
      `  difference of medians:                                      ${(stats(menu).median - stats(empty).median).toFixed(0)} ms`,
    );
    console.log(
      '  (polled through DevTools every 20 ms: figures carry up to ~20 ms of polling delay)',
    );
  } finally {
    for (const h of helpers.reverse()) await stopChild(h);
    rmSync(dir, { recursive: true, force: true });
  }
}

if (existsSync(helmbay)) await benchShell();
else console.log(`(no ${path.relative(process.cwd(), helmbay)}: the Shell part was skipped)`);
