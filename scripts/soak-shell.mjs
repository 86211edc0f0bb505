#!/usr/bin/env node
// Soak of the real Shell with a cockpit open: does the console's memory, its script heap or its
// handle count grow over time?
//
//   node scripts/soak-shell.mjs [--minutes 15] [--drop-seconds 20] [--sample-seconds 10]
//
// Starts tavrune-sim (the demo scenario) and helmbay under Xvfb, signs in, opens the cockpit of
// the first Skerrit (JPEG video and 10 Hz telemetry) and keeps it open. Every --drop-seconds the
// hub drops every link; the cockpit reconnects and takes control again by itself. Sampled
// throughout: PSS summed over helmbay and every engine process below it, the page's JavaScript
// heap after a garbage collection (DevTools HeapProfiler.collectGarbage, Runtime.getHeapUsage),
// the page's DOM nodes and event listeners (Memory.getDOMCounters), and open descriptors and
// threads over the same processes. After a warm-up of a fifth of the run a line is fitted through
// each measure; its slope per hour is printed beside the noise around it, as scripts/soak-sim.mjs
// does for the simulator.
// The script heap figure also holds the machine code the engine's optimising compiler keeps, which
// grows while more of the page's functions become hot (the reconnection paths after many drops).
// Heap snapshots at the start of the fit, in its middle and at the end split the heap into the
// page's own data, compiled code and the engine's metadata, and name the constructors whose data
// changed most, so that a rise of the figure says whether the page keeps more data.
// Needs helmbay and tavrune-sim built (HELMBAY_BUILD_DIR, default build/), Xvfb and a window
// manager as for the Shell's end-to-end tests. Everything it starts is stopped at the end.
import { readFileSync, readdirSync } from 'node:fs';
import process from 'node:process';
import { parseArgs } from 'node:util';
import { constructorGrowth, takeHeapSummary } from './lib/heapSnapshot.mjs';
import { loadText, printSlopes } from './lib/soak.mjs';
import { importE2eStarters, importTypeScript } from './lib/typescript.mjs';

const { values: flags } = parseArgs({
  options: {
    minutes: { type: 'string', default: '15' },
    'drop-seconds': { type: 'string', default: '20' },
    'sample-seconds': { type: 'string', default: '10' },
  },
});
const number = (name) => {
  const value = Number(flags[name]);
  if (!Number.isFinite(value) || value <= 0) {
    console.error(`soak-shell: --${name} needs a positive number`);
    process.exit(2);
  }
  return value;
};
const minutes = number('minutes');
const dropSeconds = number('drop-seconds');
const sampleSeconds = number('sample-seconds');

const e2e = await importE2eStarters();
const { clickButton } = await importTypeScript('soak-shell', {
  'e2e/lib/shellSteps': ['clickButton'],
});
if (!e2e.helmbayBuilt() || !e2e.simAvailable()) {
  console.error(`soak-shell: build helmbay and tavrune-sim first (${e2e.helmbayPath()})`);
  process.exit(2);
}

const OPERATOR = 'op-vessa-trane';
const controlEnabled = `[...document.querySelectorAll('button')].some((x) => x.getAttribute('aria-label') === 'Move up' && !x.disabled) || undefined`;
const videoShown = `(() => { const c = document.querySelector('.video-console canvas.video-layer'); return c && !c.hidden && c.width > 0 || undefined; })()`;

/** helmbay and every process below it. */
function processTree(root) {
  const children = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      children.set(ppid, [...(children.get(ppid) ?? []), Number(entry)]);
    } catch {
      /* ended meanwhile */
    }
  }
  const all = [];
  const pending = [root];
  while (pending.length > 0) {
    const pid = pending.pop();
    all.push(pid);
    pending.push(...(children.get(pid) ?? []));
  }
  return all;
}

const sim = await e2e.startSim({ env: { QT_LOGGING_RULES: 'sim.*.info=false' } });
let app = null;
let exitCode = 0;
try {
  app = await e2e.ShellApp.start({
    secretService: true,
    windowManager: true,
    screen: { width: 1280, height: 800 },
    env: { HELMBAY_SERVICE_ORIGIN: sim.origin },
  });
  // Sign in through the deep link and open the cockpit, with room for a loaded machine.
  const slow = 180_000;
  await app.page.waitFor(clickButton('AUTHENTICATE'), slow);
  const nonce = await app.page.waitFor(
    `localStorage.getItem('tavrune.auth_attempt.v1') || undefined`,
    slow,
  );
  await app.secondLaunch([
    `tavrune-cockpit://auth?token=${await sim.token(OPERATOR)}&state=${nonce}`,
  ]);
  await app.page.waitFor(
    `localStorage.getItem('tavrune.operator_skerrits_cache.v3') || undefined`,
    slow,
  );
  await app.page.waitFor(
    `(() => { if (!document.querySelector('.cockpit')) { ${clickButton('SKERRIT CONTROL')}; return undefined; } return true; })()`,
    slow,
  );
  await app.page.waitFor(controlEnabled, slow);
  await app.page.waitFor(videoShown, slow);
  const skerrit = await app.page.waitFor(
    `document.querySelector('.cockpit-header .roster-id')?.textContent || undefined`,
  );

  const framesOf = async () => {
    const stats = await sim.control('GET', '/hub/stats');
    const own = stats.skerrits.find((s) => s.id === skerrit);
    return { frames: own?.frames_sent ?? 0, telemetry: own?.telemetry_sent ?? 0 };
  };
  const holdsControl = async () => {
    const hub = await sim.control('GET', '/hub');
    return hub.cockpits.some((c) => c.skerrit_id === skerrit && c.holds_control);
  };

  const sample = async () => {
    const processes = processTree(app.pid);
    let pssKiB = 0;
    let fds = 0;
    let threads = 0;
    for (const pid of processes) {
      try {
        const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
        pssKiB += Number(/^Pss:\s+(\d+) kB/m.exec(rollup)?.[1] ?? 0);
        fds += readdirSync(`/proc/${pid}/fd`).length;
        threads += readdirSync(`/proc/${pid}/task`).length;
      } catch {
        /* ended meanwhile */
      }
    }
    await app.page.send('HeapProfiler.collectGarbage');
    const heap = await app.page.send('Runtime.getHeapUsage');
    const dom = await app.page.send('Memory.getDOMCounters');
    return {
      t: Date.now(),
      pssKiB,
      heapKiB: heap.usedSize / 1024,
      domNodes: dom.nodes,
      listeners: dom.jsEventListeners,
      fds,
      threads,
      processes: processes.length,
    };
  };

  console.log(
    `soak-shell: the Shell's cockpit of ${skerrit} (JPEG video, 10 Hz telemetry), every link dropped ` +
      `every ${dropSeconds} s, ${minutes} min, a sample every ${sampleSeconds} s; load average ${loadText()}`,
  );
  const first = await framesOf();
  const samples = [await sample()];
  let drops = 0;
  let regained = 0;
  let dropping = false;
  const dropper = setInterval(() => {
    if (dropping) return;
    dropping = true;
    drops += 1;
    sim
      .control('POST', '/hub/drop', { mode: 'transport' })
      .then(() => e2e.waitUntil('control again after the drop', holdsControl, 60_000, 200))
      .then(() => {
        regained += 1;
      })
      .catch(() => undefined)
      .finally(() => {
        dropping = false;
      });
  }, dropSeconds * 1000);
  const started = Date.now();
  const end = started + minutes * 60_000;
  // Snapshots where the fit starts and in its middle; the last one after the run.
  const snapshotAt = [0.2, 0.6].map((f) => started + f * minutes * 60_000);
  const heaps = [];
  const snapshot = async (label) => {
    heaps.push({ label, drops, ...(await takeHeapSummary(app.page)) });
  };
  while (Date.now() < end) {
    await e2e.sleep(sampleSeconds * 1000);
    samples.push(await sample());
    if (snapshotAt.length > 0 && Date.now() >= snapshotAt[0]) {
      snapshotAt.shift();
      await snapshot(heaps.length === 0 ? 'fit start' : 'middle');
    }
  }
  clearInterval(dropper);
  await e2e.waitUntil('the last drop to settle', () => !dropping || undefined, 70_000, 200);
  await snapshot('end');
  const last = await framesOf();

  printSlopes(samples, [
    ['PSS', 'pssKiB', 'KiB', 1],
    ['JS heap', 'heapKiB', 'KiB', 1],
    ['DOM nodes', 'domNodes', '', 0.5],
    ['listeners', 'listeners', '', 0.5],
    ['open fds', 'fds', '', 0.5],
    ['threads', 'threads', '', 0.5],
  ]);
  const kib = (bytes) => `${(bytes / 1024).toFixed(0)} KiB`;
  console.log(
    'script heap by snapshot: own data / compiled code / engine metadata; native objects',
  );
  for (const h of heaps) {
    console.log(
      `  ${h.label.padEnd(9)} after ${String(h.drops).padStart(4)} drops: ${kib(h.bytes.scriptData)} / ` +
        `${kib(h.bytes.code)} / ${kib(h.bytes.engineData)}; ${kib(h.bytes.native)}`,
    );
  }
  if (heaps.length > 1) {
    const changes = constructorGrowth(heaps[0], heaps[heaps.length - 1])
      .map(
        (c) =>
          `${c.key} ${c.count >= 0 ? '+' : ''}${c.count} (${c.bytes >= 0 ? '+' : ''}${c.bytes} B)`,
      )
      .join(', ');
    console.log(`  own data that changed most from fit start to end: ${changes || 'none'}`);
  }
  const seconds = (samples[samples.length - 1].t - samples[0].t) / 1000;
  const counts = [...new Set(samples.map((s) => s.processes))].join(', ');
  console.log(
    `traffic: ${((last.frames - first.frames) / seconds).toFixed(1)} frames/s and ` +
      `${((last.telemetry - first.telemetry) / seconds).toFixed(1)} telemetry/s sent to the cockpit; ` +
      `${drops} link drops, control regained after ${regained}; processes sampled: ${counts}`,
  );
  console.log(`load average at the end: ${loadText()}`);
  if (regained < drops) exitCode = 1;
  // The cockpit still holds control and draws video at the end.
  await app.page.waitFor(controlEnabled, 60_000);
} catch (error) {
  console.error(`soak-shell: ${error instanceof Error ? error.message : String(error)}`);
  exitCode = 1;
} finally {
  await app?.stop();
  await sim.stop();
}
process.exit(exitCode);
