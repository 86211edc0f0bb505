#!/usr/bin/env node
// Start-up benchmark of the Deck UI. Prints, side by side with an empty page served the same way:
//   - time from navigation to the main menu painted with a cached profile and Skerrit list
//     (headless chromium against the built UI; the session starts from a token in the address,
//     the development path, with the caches already in local storage; the account API is
//     unreachable, so only the caches can paint the operator's name);
//   - the same including the browser's own launch;
//   - the JavaScript and CSS the UI loads until then: raw, gzip and brotli bytes.
// Usage: node scripts/bench-ui-start.mjs [runs]   (HELMBAY_BUILD_DIR, default build/)
import { createServer } from 'node:http';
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
const runs = Number(process.argv[2] ?? 12);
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
const token = `${base64Url('{"alg":"none"}')}.${base64Url(JSON.stringify({ sub: 'op-bench', name: OPERATOR, iat: now, exp: now + 3600 }))}.bench`;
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

const server = await serve();
const menuUrl = `${server.origin}/?token=${token}`;
const emptyUrl = `${server.origin}/empty`;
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
