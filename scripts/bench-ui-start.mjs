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
// The UI server, the browser and the Shell come from the end-to-end starters (e2e/lib), like the
// other benchmarks; everything they start is stopped at the end.
// Usage: node scripts/bench-ui-start.mjs [runs] [--shell-only]   (HELMBAY_BUILD_DIR, default build/)
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { gzipSync, brotliCompressSync, constants as zlib } from 'node:zlib';
import process from 'node:process';
import { Buffer } from 'node:buffer';
import { importE2eStarters } from './lib/typescript.mjs';

const { startUiServer, uiDistDir, uiBuilt, launchPlainBrowser, ShellApp, helmbayBuilt, sleep } =
  await importE2eStarters();

const dist = uiDistDir();
const runs = Number(process.argv.slice(2).find((a) => /^\d+$/.test(a)) ?? 12);
const OPERATOR = 'Bench Operator';

if (!uiBuilt()) {
  console.error(`No built UI in ${dist}; build it first (scripts/build.sh).`);
  process.exit(2);
}

// A closed loopback port: every service request fails at once, as with no network.
const DEAD_ORIGIN = 'http://127.0.0.1:9';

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

// The menu's page: the caches in local storage before the UI runs, and the moment the operator's
// name is on screen (seen in the document, then two frames). The empty page: its first paint.
const menuProbe = `(() => {
  const seed = ${JSON.stringify(seed)};
  for (const [k, v] of Object.entries(seed)) localStorage.setItem(k, v);
  const done = () => requestAnimationFrame(() => requestAnimationFrame(() => { window.__paintedAt = performance.now(); }));
  const check = () => {
    if (document.body && document.body.textContent.includes(${JSON.stringify(OPERATOR)})) { observer.disconnect(); done(); return true; }
    return false;
  };
  const observer = new MutationObserver(check);
  observer.observe(document, { childList: true, subtree: true, characterData: true });
})()`;
const emptyProbe = `(() => {
  new PerformanceObserver((list) => {
    const paint = list.getEntries().find((e) => e.name === 'first-paint');
    if (paint) window.__paintedAt = paint.startTime;
  }).observe({ type: 'paint', buffered: true });
})()`;

async function measure(browser, url, probe) {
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
if (!shellOnly) {
  const menuServer = await startUiServer({ serviceOrigin: DEAD_ORIGIN });
  const emptyServer = await startUiServer({ emptyPage: true });
  const menuUrl = `${menuServer.origin}/?token=${token}`;
  const emptyUrl = `${emptyServer.origin}/`;
  const browser = await launchPlainBrowser();
  try {
    // One warm-up of each so that the operating system's file cache is the same for both.
    await measure(browser, emptyUrl, emptyProbe);
    await measure(browser, menuUrl, menuProbe);
    const menu = [];
    const empty = [];
    for (let i = 0; i < runs; i++) {
      empty.push(await measure(browser, emptyUrl, emptyProbe));
      menuServer.requests.length = 0;
      menu.push(await measure(browser, menuUrl, menuProbe));
    }
    const loaded = [...new Set(menuServer.requests.filter((p) => /\.(js|css)$/.test(p)))];
    await browser.close();

    const launchRuns = Math.max(3, Math.floor(runs / 3));
    const launchMenu = [];
    const launchEmpty = [];
    for (let i = 0; i < launchRuns; i++) {
      for (const [url, probe, out] of [
        [emptyUrl, emptyProbe, launchEmpty],
        [menuUrl, menuProbe, launchMenu],
      ]) {
        const t0 = performance.now();
        const b = await launchPlainBrowser();
        try {
          const context = await b.newContext();
          await context.addInitScript(probe);
          const page = await context.newPage();
          await page.goto(url, { waitUntil: 'commit' });
          await page.waitForFunction(() => window.__paintedAt, null, { timeout: 20_000 });
          out.push(performance.now() - t0);
        } finally {
          await b.close();
        }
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
    await browser.close().catch(() => undefined);
    await menuServer.close();
    await emptyServer.close();
  }
}

// ---- inside the Shell -------------------------------------------------------------------------

async function shellPaint(app, expression) {
  const deadline = Date.now() + 60_000;
  for (;;) {
    try {
      const at = await app.evaluate(expression);
      if (typeof at === 'number') return at - app.launchedAt;
    } catch {
      /* the page is still being created */
    }
    if (Date.now() > deadline) throw new Error('no paint within 60 s');
    await sleep(20);
  }
}

async function benchShell() {
  const painted = `(() => {
    if (!document.body || !document.body.textContent.includes(${JSON.stringify(OPERATOR)})) return undefined;
    return new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve(performance.timeOrigin + performance.now()))));
  })()`;
  const firstPaint = `(() => {
    const e = performance.getEntriesByType('paint').find((p) => p.name === 'first-paint');
    return e ? performance.timeOrigin + e.startTime : undefined;
  })()`;
  const shellRuns = Math.max(3, Math.floor(runs / 2));
  const menu = [];
  const empty = [];
  const failed = { menu: 0, empty: 0 };
  // Each page keeps one profile across its runs, and only one Shell runs at a time. The menu's
  // profile gets the caches first, then one start link signs in (accepted: no attempt pending,
  // no sign-out in this run); every later start restores that session from the secret store and
  // paints the name from the caches.
  const app = await ShellApp.start({
    secretService: true,
    waitForShell: false,
    env: { HELMBAY_SERVICE_ORIGIN: DEAD_ORIGIN },
  });
  let blank;
  try {
    await app.page.waitFor('document.readyState === "complete"', 60_000);
    await app.evaluate(
      `(() => { const seed = ${JSON.stringify(seed)}; for (const [k, v] of Object.entries(seed)) localStorage.setItem(k, v); return true; })()`,
    );
    await app.relaunch([`tavrune-cockpit://auth?token=${token}`]);
    await shellPaint(app, painted);
    await app.halt();
    blank = await ShellApp.start({
      waitForShell: false,
      env: { HELMBAY_SERVICE_ORIGIN: DEAD_ORIGIN, HELMBAY_BENCH_EMPTY_PAGE: '1' },
    });
    await shellPaint(blank, firstPaint);
    await blank.halt();
    for (let i = 0; i < shellRuns; i++) {
      for (const [kind, shell, until, out] of [
        ['empty page', blank, firstPaint, empty],
        ['menu', app, painted, menu],
      ]) {
        try {
          await shell.relaunch([]);
          out.push(await shellPaint(shell, until));
        } catch (error) {
          failed[kind === 'menu' ? 'menu' : 'empty'] += 1;
          console.error(`  (a ${kind} run gave no paint: ${error.message})`);
        } finally {
          await shell.halt();
        }
      }
    }
  } finally {
    await blank?.stop();
    await app.stop();
  }
  if (failed.menu || failed.empty) {
    console.log(
      `  runs without a paint within 60 s: menu ${failed.menu}, empty page ${failed.empty}`,
    );
  }
  console.log(
    `Inside the Shell (Xvfb, software rendering, ${menu.length} runs each; process start -> paint)`,
  );
  console.log(`  main menu with cached profile (token from the secret store): ${fmt(stats(menu))}`);
  console.log(`  empty page first paint (baseline):                          ${fmt(stats(empty))}`);
  console.log(
    `  difference of medians:                                      ${(stats(menu).median - stats(empty).median).toFixed(0)} ms`,
  );
  console.log(
    '  (polled through DevTools every 20 ms: figures carry up to ~20 ms of polling delay)',
  );
}

if (helmbayBuilt()) await benchShell();
else console.log('(helmbay is not built: the Shell part was skipped)');
