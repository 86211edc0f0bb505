#!/usr/bin/env node
// What the operator waits for and what the console costs at rest, in the real Shell under Xvfb
// against a running tavrune-sim, beside the same executable showing its empty page
// (HELMBAY_BENCH_EMPTY_PAGE=1) in the same run:
//   - process start → first paint, → first contentful paint, and → the main menu's text painted
//     (the paint-timing mark on the menu's first entry; for the empty page its one line of text);
//   - memory at rest, --settle seconds after that paint: PSS (proportional set size, from
//     /proc/<pid>/smaps_rollup) summed over the Shell and every engine process it started, so
//     that shared libraries count once, with the share of each kind of process; beside it the
//     physical pages of those processes, each counted once: PSS as it would be with no other
//     engine on the machine (another console or test shares the libraries and lowers PSS);
//   - CPU at rest: the Shell and every engine process, in % of one core over the --idle seconds
//     after that, once the live menu is in place (what the menu costs while nobody touches it);
//   - the sizes of the executable and of its packed UI table;
//   - with --screen, what the display itself showed and when (read from Xvfb's screen file): when
//     the menu's text first appeared, and when it appeared as it stays. The paint marks count the
//     first paint of the text, also in stand-in letters that its own faces replace a frame or a
//     second later; the second screen figure is the text in its own letters.
// Runs are cold (a fresh display, home and profile each time) and interleaved (menu, empty,
// empty, menu, ...); the figures are medians, printed with the load average. With --before, a
// second executable (an earlier build, its UI table inside it) shows its main menu in the same
// interleaved rounds, so that a change is measured against what it replaces in one run; --before
// may be given more than once (`--before label=<helmbay>` names the column), to set several
// variants of the entry page side by side.
//
//   node scripts/bench-shell.mjs [--runs 5] [--settle 8] [--idle 4] [--screen]
//                                [--before [label=]<helmbay>]...
//
// Needs helmbay and tavrune-sim ($HELMBAY_BUILD_DIR, default build/), Xvfb and openbox. Everything
// it starts (the simulator, displays, the Shell) is stopped at the end.
import { execFileSync } from 'node:child_process';
import {
  closeSync,
  existsSync,
  mkdtempSync,
  openSync,
  readdirSync,
  readFileSync,
  readSync,
  rmSync,
  statSync,
} from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import path from 'node:path';
import process from 'node:process';
import { Buffer } from 'node:buffer';
import { importE2eStarters } from './lib/typescript.mjs';

const argv = process.argv.slice(2);
const option = (name, fallback) => {
  const at = argv.indexOf(`--${name}`);
  if (at < 0) return fallback;
  const value = Number(argv[at + 1]);
  if (!Number.isFinite(value) || value <= 0) {
    console.error(`bench-shell: --${name} needs a positive number`);
    process.exit(2);
  }
  return value;
};
const RUNS = option('runs', 5);
const SETTLE_S = option('settle', 8);
const IDLE_S = option('idle', 4);
const SCREEN = argv.includes('--screen');
// Every --before: [label=]path, labelled "before" when it is the only one.
const BEFORE = argv.flatMap((arg, at) => {
  if (arg !== '--before') return [];
  const value = argv[at + 1];
  if (!value || value.startsWith('--')) {
    console.error('bench-shell: --before needs a value');
    process.exit(2);
  }
  const named = /^([\w.-]+)=(.+)$/.exec(value);
  return [{ label: named?.[1], file: path.resolve(named?.[2] ?? value) }];
});
BEFORE.forEach((entry, at) => {
  entry.label ??= BEFORE.length === 1 ? 'before' : `before ${at + 1}`;
  if (!existsSync(entry.file)) {
    console.error(`bench-shell: --before ${entry.file}: no such file`);
    process.exit(2);
  }
});
if (new Set(BEFORE.map((entry) => entry.label)).size !== BEFORE.length) {
  console.error('bench-shell: every --before needs a label of its own');
  process.exit(2);
}

const { ShellApp, startSim, simAvailable, simExecutable, helmbayBuilt, helmbayPath, sleep } =
  await importE2eStarters();
for (const [built, file] of [
  [helmbayBuilt(), helmbayPath()],
  [simAvailable(), simExecutable()],
]) {
  if (!built) {
    console.error(`bench-shell: ${file} is missing; build first (scripts/build.sh)`);
    process.exit(2);
  }
}

// ---- processes and memory ---------------------------------------------------------------------

function childrenByParent() {
  const map = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!map.has(ppid)) map.set(ppid, []);
      map.get(ppid).push(Number(entry));
    } catch {
      /* ended while listing */
    }
  }
  return map;
}

/** The kind of an engine process from its command line (the Shell itself is "browser"). */
function processKind(pid, root) {
  if (pid === root) return 'browser';
  let command = '';
  try {
    command = readFileSync(`/proc/${pid}/cmdline`, 'utf8').replaceAll('\0', ' ');
  } catch {
    return 'gone';
  }
  const type = /--type=(\S+)/.exec(command)?.[1];
  if (!type) return path.basename(command.split(' ')[0] || 'other');
  if (type === 'utility') {
    // audio.mojom.AudioService → "utility AudioService"
    const sub = /--utility-sub-type=(\S+)/.exec(command)?.[1] ?? '';
    return `utility ${sub.split('.').pop()}`;
  }
  if (type === 'renderer') return 'renderer';
  return type;
}

/**
 * Adds the physical pages that pid has resident (from its page map: page frame numbers, which only
 * root can read) to `pages`. Only mappings with resident pages are read.
 */
function addResidentPages(pid, pages) {
  let smaps;
  let fd;
  try {
    smaps = readFileSync(`/proc/${pid}/smaps`, 'utf8');
    fd = openSync(`/proc/${pid}/pagemap`, 'r');
  } catch {
    return;
  }
  const chunk = 65536;
  const buffer = Buffer.alloc(8 * chunk);
  try {
    let range = null;
    for (const line of smaps.split('\n')) {
      const head = /^([0-9a-f]+)-([0-9a-f]+) /.exec(line);
      if (head) {
        range = [parseInt(head[1], 16) / 4096, parseInt(head[2], 16) / 4096];
        continue;
      }
      const rss = /^Rss:\s+(\d+) kB/.exec(line);
      if (!rss || !range || rss[1] === '0') continue;
      for (let page = range[0]; page < range[1]; page += chunk) {
        const count = Math.min(chunk, range[1] - page);
        const got = readSync(fd, buffer, 0, count * 8, page * 8) / 8;
        for (let i = 0; i < got; i++) {
          const high = buffer.readUInt32LE(i * 8 + 4);
          if ((high & 0x80000000) === 0) continue; // not present
          const frame = (high & 0x7fffff) * 2 ** 32 + buffer.readUInt32LE(i * 8);
          if (frame !== 0) pages.add(frame);
        }
      }
    }
  } finally {
    closeSync(fd);
  }
}

/**
 * Memory of pid and every process below it: PSS in KiB summed by kind, and (as root) the
 * physical pages they have resident, each counted once. PSS divides a shared page among every
 * process on the machine that maps it, so another engine running meanwhile (another console, a
 * test) lowers it; the page count is what PSS would be with this console alone.
 */
function treeMemory(root) {
  const children = childrenByParent();
  const byKind = new Map();
  const pages = new Set();
  const stack = [root];
  while (stack.length > 0) {
    const pid = stack.pop();
    stack.push(...(children.get(pid) ?? []));
    addResidentPages(pid, pages);
    let pss = 0;
    try {
      pss = Number(
        /^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'))?.[1],
      );
    } catch {
      continue;
    }
    const kind = processKind(pid, root);
    const entry = byKind.get(kind) ?? { pss: 0, count: 0 };
    entry.pss += pss;
    entry.count += 1;
    byKind.set(kind, entry);
  }
  let total = 0;
  for (const { pss } of byKind.values()) total += pss;
  return { total, byKind, uniqueKiB: pages.size > 0 ? pages.size * 4 : NaN };
}

const CLOCK_TICKS = (() => {
  try {
    return Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' })) || 100;
  } catch {
    return 100;
  }
})();

/** CPU time in seconds that pid and every process below it have used so far (user + system). */
function treeCpuSeconds(root) {
  const children = childrenByParent();
  let ticks = 0;
  const stack = [root];
  while (stack.length > 0) {
    const pid = stack.pop();
    stack.push(...(children.get(pid) ?? []));
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      ticks += Number(fields[11]) + Number(fields[12]); // utime, stime
    } catch {
      /* ended meanwhile */
    }
  }
  return ticks / CLOCK_TICKS;
}

// ---- the screen -------------------------------------------------------------------------------

// The part of the 1920 × 1080 screen that is read: the menu's left column from the title down to
// its last entry, or the empty page's dot. Bright pixels (text) are counted per column, every
// second row, every 10 ms, so that a sample costs well under a millisecond.
const MENU_AREA = { top: 560, bottom: 1000, left: 0, right: 700 };
const DOT_AREA = { top: 0, bottom: 40, left: 0, right: 60 };
const SCREEN_EVERY_MS = 10;
const BRIGHT = 540; // red + green + blue: the text colour is 223 + 228 + 225

/**
 * Reads the screen file Xvfb keeps in `dir` (XWD: a header, then rows of 32-bit pixels) until
 * stop(). A sample is the count of bright pixels in each column of the area. The result: when the
 * first bright pixels appeared (a screen mostly bright, a window not yet drawn, is skipped), and
 * the first sample whose columns match the last sample's within 10 % of its bright pixels, which is
 * the text in the letters it keeps, at whatever height it is drawn (the live menu replacing the
 * static one may sit a few pixels higher).
 */
function watchScreen(dir, area) {
  const width = area.right - area.left;
  const row = Buffer.alloc(width * 4);
  const samples = [];
  let fd;
  let layout;
  const sample = () => {
    if (fd === undefined) {
      try {
        fd = openSync(path.join(dir, 'Xvfb_screen0'), 'r');
      } catch {
        return; // Xvfb has not started yet
      }
      const head = Buffer.alloc(100);
      if (readSync(fd, head, 0, head.length, 0) < head.length || head.readUInt32BE(44) === 0) {
        closeSync(fd); // created, header not yet written
        fd = undefined;
        return;
      }
      // header size, bits per pixel, bytes per line, colour map entries (XWD, big-endian)
      layout = {
        start: head.readUInt32BE(0) + head.readUInt32BE(76) * 12,
        bits: head.readUInt32BE(44),
        stride: head.readUInt32BE(48),
      };
    }
    if (layout.bits !== 32) return; // reported by stop()
    const columns = new Uint16Array(width);
    for (let y = area.top; y < area.bottom; y += 2) {
      readSync(fd, row, 0, row.length, layout.start + y * layout.stride + area.left * 4);
      for (let x = 0; x < width; x++) {
        if (row[x * 4] + row[x * 4 + 1] + row[x * 4 + 2] > BRIGHT) columns[x] += 1;
      }
    }
    samples.push({ at: Date.now(), columns });
  };
  const timer = setInterval(sample, SCREEN_EVERY_MS);
  let result;
  const conclude = () => {
    if (layout && layout.bits !== 32) {
      throw new Error(`bench-shell: the screen file has ${layout.bits}-bit pixels, not 32`);
    }
    const last = samples.at(-1)?.columns;
    if (!last) return { first: NaN, kept: NaN };
    const total = (columns) => columns.reduce((sum, n) => sum + n, 0);
    const lit = total(last);
    let first = NaN;
    for (const { at, columns } of samples) {
      const on = total(columns);
      if (on === 0 || on > 3 * lit) continue;
      if (Number.isNaN(first)) first = at;
      let apart = 0;
      for (let x = 0; x < width; x++) apart += Math.abs(columns[x] - last[x]);
      if (apart <= 0.1 * lit) return { first, kept: at };
    }
    return { first, kept: NaN };
  };
  return {
    /** Stops reading (once) and returns the times, epoch ms. */
    stop() {
      if (result) return result;
      clearInterval(timer);
      if (fd !== undefined) closeSync(fd);
      result = conclude();
      return result;
    },
  };
}

// ---- paint times ------------------------------------------------------------------------------

// Paint entries of the page as epoch times: first paint, first contentful paint, and the
// element-timing mark "main-menu" (the menu's text; element entries reach only an observer).
const PAINTS = `new Promise((resolve) => {
  const at = (t) => performance.timeOrigin + t;
  const out = {};
  for (const e of performance.getEntriesByType('paint')) out[e.name] = at(e.startTime);
  if (typeof PerformanceObserver === 'undefined') return resolve(out);
  const take = (list) => {
    // The first paint of the mark: the entry page's static menu, or the live one without it.
    for (const e of list) if (e.identifier === 'main-menu') out.menu = Math.min(out.menu ?? Infinity, at(e.renderTime || e.loadTime));
  };
  const observer = new PerformanceObserver((list) => take(list.getEntries()));
  try {
    observer.observe({ type: 'element', buffered: true });
  } catch {
    return resolve(out);
  }
  setTimeout(() => {
    take(observer.takeRecords());
    observer.disconnect();
    resolve(out);
  }, 30);
})`;

// The live menu's entries are buttons; the entry page's copy has none.
const LIVE_MENU = `document.querySelector('button.nav-entry') !== null`;

async function measure(kind, serviceOrigin) {
  const empty = kind === 'empty page';
  const program = BEFORE.find((entry) => entry.label === kind)?.file;
  const framebufferDir = SCREEN ? mkdtempSync(path.join(tmpdir(), 'helmbay-screen-')) : undefined;
  const screen = framebufferDir && watchScreen(framebufferDir, empty ? DOT_AREA : MENU_AREA);
  const app = await ShellApp.start({
    windowManager: true,
    waitForShell: false,
    framebufferDir,
    ...(program ? { program: () => program } : {}),
    env: {
      HELMBAY_SERVICE_ORIGIN: serviceOrigin,
      ...(empty ? { HELMBAY_BENCH_EMPTY_PAGE: '1' } : {}),
    },
  });
  try {
    const started = app.launchedAt;
    const deadline = Date.now() + 60_000;
    let paints = {};
    // The empty page's one line of text is its contentful paint; the menu waits for its mark.
    const done = () =>
      paints['first-paint'] && (empty ? paints['first-contentful-paint'] : paints.menu);
    while (!done()) {
      if (Date.now() > deadline) throw new Error(`${kind}: no paint within 60 s`);
      try {
        paints = (await app.evaluate(PAINTS)) ?? {};
      } catch {
        /* the page is still being created */
      }
      if (!done()) await sleep(25);
    }
    const text = empty ? paints['first-contentful-paint'] : paints.menu;
    // The screen is read until 2.5 s after the text's paint (a stand-in face may stay for a second
    // or more on a busy machine), or for the settle time if that is longer.
    let onScreen = { first: NaN, kept: NaN };
    if (screen) {
      await sleep(Math.max(0, text + Math.max(2500, SETTLE_S * 1000) - Date.now()));
      onScreen = screen.stop();
    }
    await sleep(Math.max(0, text + SETTLE_S * 1000 - Date.now()));
    const memory = treeMemory(app.pid);
    // On a busy machine the application can still be starting after the settle time.
    while (!empty && !(await app.evaluate(LIVE_MENU).catch(() => false))) {
      if (Date.now() > deadline) throw new Error(`${kind}: no live menu within 60 s`);
      await sleep(100);
    }
    const cpuFrom = { at: Date.now(), seconds: treeCpuSeconds(app.pid) };
    await sleep(IDLE_S * 1000);
    const idleCpu =
      (100 * (treeCpuSeconds(app.pid) - cpuFrom.seconds)) / ((Date.now() - cpuFrom.at) / 1000);
    return {
      firstPaint: paints['first-paint'] - started,
      contentful: paints['first-contentful-paint'] - started,
      text: text - started,
      screenFirst: onScreen.first - started,
      screenKept: onScreen.kept - started,
      pssMiB: memory.total / 1024,
      uniqueMiB: memory.uniqueKiB / 1024,
      byKind: memory.byKind,
      idleCpu,
    };
  } finally {
    screen?.stop();
    await app.stop();
    if (framebufferDir) rmSync(framebufferDir, { recursive: true, force: true });
  }
}

// ---- the run ----------------------------------------------------------------------------------

const median = (xs) => {
  const v = xs.filter(Number.isFinite).sort((a, b) => a - b);
  if (v.length === 0) return NaN;
  const mid = Math.floor(v.length / 2);
  return v.length % 2 ? v[mid] : (v[mid - 1] + v[mid]) / 2;
};
const fmt = (x, digits = 0) => (Number.isFinite(x) ? x.toFixed(digits) : 'n/a');
const range = (xs, digits = 0) => {
  const v = xs.filter(Number.isFinite);
  return v.length ? `${fmt(Math.min(...v), digits)}–${fmt(Math.max(...v), digits)}` : 'n/a';
};

const loadBefore = loadavg()[0];
const sim = await startSim();
const kinds = ['main menu', 'empty page', ...BEFORE.map((entry) => entry.label)];
const results = Object.fromEntries(kinds.map((kind) => [kind, []]));
try {
  for (let i = 0; i < RUNS; i++) {
    // ABBA order: no page always runs first after another's teardown.
    const order = i % 2 === 0 ? kinds : [...kinds].reverse();
    for (const kind of order) {
      results[kind].push(await measure(kind, sim.origin));
      process.stderr.write('.');
    }
  }
} finally {
  process.stderr.write('\n');
  await sim.stop();
}
const loadAfter = loadavg()[0];

console.log(
  `helmbay start-up and memory at rest: ${RUNS} cold runs of each page, interleaved, fresh ` +
    `profile, Xvfb 1920×1080, software rendering, simulator running; medians ` +
    `(load average ${fmt(loadBefore, 1)} before, ${fmt(loadAfter, 1)} after)`,
);
const menu = results['main menu'];
const base = results['empty page'];
const others = BEFORE.map((entry) => ({ ...entry, results: results[entry.label] }));
// Each row: label, field, unit, digits, the goal as the largest ratio to the empty page (none
// for the CPU at rest: next to an empty page that does nothing at rest a ratio says nothing, the
// difference does).
const rows = [
  ['start → first paint', 'firstPaint', ' ms', 0, 1.2],
  ['start → first contentful paint', 'contentful', ' ms', 0],
  ['start → menu text painted', 'text', ' ms', 0, 1.5],
  ...(SCREEN
    ? [
        ['  on screen: text first shown', 'screenFirst', ' ms', 0],
        ['  on screen: text as it stays', 'screenKept', ' ms', 0, 1.5],
      ]
    : []),
  [`PSS, Shell + engine, ${SETTLE_S} s after`, 'pssMiB', ' MiB', 1, 1.3],
  ['  its pages, each once (as if alone)', 'uniqueMiB', ' MiB', 1, 1.3],
  [`CPU at rest over the next ${IDLE_S} s`, 'idleCpu', ' %', 1],
];
const cell = (text, width) => String(text).padStart(width);
const width = (label) => Math.max(12, label.length);
console.log(
  `  ${'measure'.padEnd(36)} ${cell('main menu', 12)} ${cell('empty page', 12)} ${cell('ratio', 8)} ${cell('goal', 14)}` +
    others.map(({ label }) => ` ${cell(label, width(label))} ${cell('ratio', 8)}`).join('') +
    `   ranges: ${['menu', 'empty', ...others.map(({ label }) => label)].join(' / ')}`,
);
for (const [label, key, unit, digits, goal] of rows) {
  const values = (rs) => rs.map((r) => r[key]);
  const a = median(values(menu));
  const b = median(values(base));
  const against = (x) => (key === 'idleCpu' ? `+${fmt(x - b, digits)}` : `${fmt(x / b, 2)} ×`);
  const verdict = goal === undefined ? '' : `≤ ${goal} × ${a / b <= goal ? 'met' : 'not met'}`;
  const ranges = [menu, base, ...others.map((o) => o.results)].map((rs) =>
    range(values(rs), digits),
  );
  const columns = others.map((o) => {
    const c = median(values(o.results));
    return ` ${cell(fmt(c, digits) + unit, width(o.label))} ${cell(against(c), 8)}`;
  });
  console.log(
    `  ${label.padEnd(36)} ${cell(fmt(a, digits) + unit, 12)} ${cell(fmt(b, digits) + unit, 12)} ${cell(against(a), 8)} ${cell(verdict, 14)}` +
      columns.join('') +
      `   ${ranges.join(' / ')}`,
  );
}
console.log(
  '  (the empty page has no menu: its text row is its first contentful paint; CPU in % of one ' +
    'core, beside the empty page as a difference' +
    others.map((o) => `; ${o.label}: ${o.file}`).join('') +
    (others.length > 0 ? '; their ratios also to the empty page' : '') +
    ')',
);

if (SCREEN) {
  // A run whose text first showed in other letters than it keeps (more than two samples apart).
  const swapped = (rs) => rs.filter((r) => r.screenKept - r.screenFirst > 2 * SCREEN_EVERY_MS);
  console.log(
    '  on screen, runs whose text first showed in stand-in letters: ' +
      [['menu', menu], ...others.map((o) => [o.label, o.results])]
        .map(([label, rs]) => {
          const late = swapped(rs).map((r) => fmt(r.screenKept - r.screenFirst));
          return `${label} ${late.length} of ${rs.length}${late.length ? ` (kept ${late.join(', ')} ms later)` : ''}`;
        })
        .join('; '),
  );
}
console.log(`PSS by process kind, medians in MiB (processes)`);
const allKinds = new Set();
for (const r of Object.values(results).flat()) for (const k of r.byKind.keys()) allKinds.add(k);
for (const kind of [...allKinds].sort()) {
  const of = (rs) => median(rs.map((r) => (r.byKind.get(kind)?.pss ?? 0) / 1024));
  const count = (rs) => median(rs.map((r) => r.byKind.get(kind)?.count ?? 0));
  const show = (name, rs) => `${name} ${fmt(of(rs), 1).padStart(6)} (${count(rs)})`;
  console.log(
    `  ${kind.padEnd(28)} ${show('menu', menu)}   ${show('empty', base)}` +
      others.map((o) => `   ${show(o.label, o.results)}`).join(''),
  );
}

// ---- sizes ------------------------------------------------------------------------------------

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
const helmbay = helmbayPath();
const buildDir = path.dirname(path.dirname(helmbay));
let stripped = NaN;
try {
  const out = path.join(tmpdir(), `helmbay-stripped-${process.pid}`);
  execFileSync('strip', ['-o', out, helmbay]);
  stripped = statSync(out).size;
  rmSync(out);
} catch {
  /* no strip on this machine */
}
const packed = path.join(buildDir, 'shell', 'generated', 'helmbay_ui_assets.bin');
const dist = path.join(buildDir, 'ui-dist');
const raw = existsSync(dist) ? dirSize(dist) : { bytes: NaN, files: NaN };
const packedBytes = existsSync(packed) ? statSync(packed).size : NaN;
const kib = (b) => `${fmt(b / 1024, 1)} KiB`;
console.log('sizes');
console.log(`  helmbay executable      ${kib(statSync(helmbay).size)} (stripped ${kib(stripped)})`);
console.log(`  UI files (raw)          ${kib(raw.bytes)} in ${raw.files} files`);
console.log(
  `  packed asset table      ${kib(packedBytes)} (${fmt((100 * packedBytes) / raw.bytes, 1)} % of raw)`,
);
