#!/usr/bin/env node
// How many cockpits one tavrune-sim process serves on one core before JPEG frames fall behind.
//
//   node scripts/bench-sim-hub.mjs [--max 48] [--seconds 5]
//
// The sim runs pinned to CPU 0 (taskset -c 0) with a scenario of --max Skerrits; this script
// (the cockpits) runs pinned to CPU 1 so that the clients do not steal the sim's core. Each
// cockpit is an official socket.io-client over WebSocket that authenticates for its own Skerrit,
// takes control and starts the camera at 480x320 (frame size 7), quality level 8 (18), 15 fps,
// with the default 10 Hz telemetry. For 1, 2, 4, 6, 8, ... cockpits it measures, over a window,
// the frames and telemetry each cockpit received, the latency from the capture stamp to arrival,
// and the sim's CPU use; the first row (one cockpit) is the baseline. "Falls behind" means the
// slowest cockpit gets fewer than 95 % of 15 fps or the 95th-percentile latency passes 150 ms.
// Needs a built tavrune-sim (HELMBAY_BUILD_DIR, default build/).
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import path from 'node:path';
import process from 'node:process';
import { io } from 'socket.io-client';
import { importE2eStarters } from './lib/typescript.mjs';

const { startSim } = await importE2eStarters();
const args = process.argv.slice(2);
const option = (name, fallback) => {
  const i = args.indexOf(`--${name}`);
  return i >= 0 ? Number(args[i + 1]) : fallback;
};
const maxCockpits = option('max', 48);
const windowSeconds = option('seconds', 5);
const targetFps = 15;

// Keep the clients off the sim's core.
try {
  execFileSync('taskset', ['-pc', '1', String(process.pid)], { stdio: 'ignore' });
} catch {
  console.warn('bench: could not pin the clients to CPU 1');
}

const profiles = ['forward', 'reverse', 'left', 'right', 'brake'].map((d) => ({
  id: `motion.${d}`,
  mode: 'axis',
}));
const scenario = {
  operators: [{ subject: 'op-bench', name: 'Bench Operator', email: 'bench@quenmor.example' }],
  skerrits: Array.from({ length: maxCockpits }, (_, i) => ({
    id: `SKR-B${String(i + 1).padStart(3, '0')}`,
    name: `Bench ${i + 1}`,
    boardPreset: 'skerrit_s3_cam',
    presence: 'online',
    access: [{ operator: 'op-bench', roles: ['operator'] }],
    profiles,
  })),
};
const dir = mkdtempSync(path.join(tmpdir(), 'bench-sim-hub-'));
const scenarioFile = path.join(dir, 'scenario.json');
writeFileSync(scenarioFile, JSON.stringify(scenario));

const sim = await startSim({
  scenario: scenarioFile,
  env: { QT_LOGGING_RULES: 'sim.hub*.info=false' },
});
// The sim gets CPU 0 to itself (every thread of it).
execFileSync('taskset', ['-a', '-pc', '0', String(sim.pid)], { stdio: 'ignore' });
const origin = sim.origin;
const token = await sim.token('op-bench');

function simCpuSeconds() {
  // utime + stime of the sim.
  const fields = readFileSync(`/proc/${sim.pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return (Number(fields[11]) + Number(fields[12])) / 100;
}

const cockpits = [];
async function addCockpit(index) {
  const skerritId = scenario.skerrits[index].id;
  const socket = io(origin, {
    transports: ['websocket'],
    auth: { accessToken: token },
    forceNew: true,
  });
  const c = { socket, stamps: [], telemetry: 0, latencies: [] };
  socket.on('deck:video', (bytes, meta) => {
    if (!meta || typeof meta.captured_at_ms !== 'number') return;
    c.stamps.push(meta.captured_at_ms);
    c.latencies.push(Date.now() - meta.captured_at_ms);
  });
  socket.on('skerrit_telemetry', () => (c.telemetry += 1));
  await new Promise((resolve, reject) => {
    socket.once('connect', resolve);
    socket.once('connect_error', reject);
  });
  const granted = new Promise((resolve) => {
    const on = (l) => {
      if (l.canControl) {
        socket.off('lease_state', on);
        resolve();
      }
    };
    socket.on('lease_state', on);
  });
  socket.emit('auth_cockpit', { skerrit_id: skerritId });
  await granted;
  for (const [event, payload] of [
    ['camera:framesize', '7'],
    ['camera:quality', '18'],
    ['camera:fps', String(targetFps)],
    ['camera:stream', '1'],
  ])
    socket.emit('cockpit_command', { skerrit_id: skerritId, event, payload });
  cockpits.push(c);
}

const percentile = (values, p) => {
  if (!values.length) return NaN;
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
};

const steps = [1, 2, 4, 6, 8, 10, 12, 14, 16, 20, 24, 28, 32, 40, 48, 56, 64].filter(
  (n) => n <= maxCockpits,
);
const rows = [];
let lastGood = 0;
let firstBehind = 0;
console.log(
  `bench-sim-hub: tavrune-sim on CPU 0, cockpits on CPU 1; 480x320 JPEG at ${targetFps} fps, 10 Hz telemetry, ${windowSeconds} s window per step`,
);
console.log(
  'cockpits  fps(mean)  fps(min)  telemetry/s  latency p50  latency p95  sim CPU  verdict',
);
for (const n of steps) {
  while (cockpits.length < n) await addCockpit(cockpits.length);
  await new Promise((r) => setTimeout(r, 1500)); // settle: every camera running
  for (const c of cockpits) {
    c.stamps = [];
    c.telemetry = 0;
    c.latencies = [];
  }
  const cpu0 = simCpuSeconds();
  const t0 = Date.now();
  await new Promise((r) => setTimeout(r, windowSeconds * 1000));
  const t1 = Date.now();
  const seconds = (t1 - t0) / 1000;
  const cpu = (simCpuSeconds() - cpu0) / seconds;
  const tel = cockpits.map((c) => c.telemetry / seconds);
  await new Promise((r) => setTimeout(r, 300)); // frames captured before t1 still in flight
  // Frames counted by capture stamp, so the window's edges do not depend on arrival.
  const fps = cockpits.map((c) => c.stamps.filter((t) => t >= t0 && t < t1).length / seconds);
  const lat = cockpits.flatMap((c) => c.latencies);
  const row = {
    n,
    meanFps: fps.reduce((a, b) => a + b, 0) / n,
    minFps: Math.min(...fps),
    telemetry: tel.reduce((a, b) => a + b, 0) / n,
    p50: percentile(lat, 50),
    p95: percentile(lat, 95),
    cpu: cpu * 100,
  };
  row.ok = row.minFps >= 0.95 * targetFps && row.p95 <= 150;
  rows.push(row);
  if (row.ok && !firstBehind) lastGood = n;
  if (!row.ok && !firstBehind) firstBehind = n;
  console.log(
    `${String(n).padStart(8)}  ${row.meanFps.toFixed(1).padStart(9)}  ${row.minFps.toFixed(1).padStart(8)}  ` +
      `${row.telemetry.toFixed(1).padStart(11)}  ${row.p50.toFixed(0).padStart(8)} ms  ${row.p95.toFixed(0).padStart(8)} ms  ` +
      `${row.cpu.toFixed(0).padStart(5)} %  ${row.ok ? 'keeps up' : 'falls behind'}`,
  );
  if (!row.ok && rows.filter((r) => !r.ok).length >= 2) break;
}
const base = rows[0];
// The machine may be shared: the sim's own CPU time per cockpit does not depend on what else
// runs, so it also gives the capacity of a core that belongs to the sim alone. Only steps that
// kept up count (a starved step sends fewer frames and looks cheaper than it is).
const good = rows.filter((r) => r.ok);
const top = good[good.length - 1] ?? base;
const marginal =
  top.n > base.n ? Math.max(0.01, (top.cpu - base.cpu) / (top.n - base.n)) : base.cpu;
const fixed = Math.max(0, base.cpu - marginal);
console.log(
  `sim CPU per additional cockpit: ${marginal.toFixed(2)} % of a core ` +
    `(${((marginal / 100) * (1000 / targetFps)).toFixed(2)} ms per frame with its telemetry); ` +
    `a core of its own would carry about ${Math.floor((90 - fixed) / marginal)} cockpits at 90 % load`,
);
console.log(
  `load average while measuring: ${loadavg()
    .map((l) => l.toFixed(1))
    .join(' ')}; other work on the same core lowers the measured figure`,
);
console.log(
  `\nbaseline (1 cockpit): ${base.meanFps.toFixed(1)} fps, p95 ${base.p95.toFixed(0)} ms, sim CPU ${base.cpu.toFixed(0)} % of one core`,
);
console.log(
  `result: one tavrune-sim on one core serves ${lastGood} cockpits before frames fall behind` +
    (firstBehind ? ` (first behind at ${firstBehind})` : ' (the largest step tried)'),
);

for (const c of cockpits) c.socket.disconnect();
await sim.stop();
rmSync(dir, { recursive: true, force: true });
process.exit(0);
