#!/usr/bin/env node
// Soak of tavrune-sim serving many cockpits: does its memory or its handle count grow over time?
//
//   node scripts/soak-sim.mjs [--minutes 30] [--cockpits 50] [--sample-seconds 10]
//
// Each cockpit is a socket.io-client over WebSocket that authenticates for its own Skerrit, takes
// control, streams the camera at 320x240, 5 fps and receives the 10 Hz telemetry. Every few
// seconds one cockpit's link drops and comes back (a new connection, control taken again). The
// sim's PSS (/proc/PID/smaps_rollup), open file descriptors and threads are sampled throughout;
// after a warm-up of a fifth of the run the script fits a line through the samples and prints
// its slope per hour beside the noise (standard deviation of the samples around the line) and
// the level at the start of the fit (the baseline). "Growth beyond noise": the line rises over
// the fitted span by more than twice the noise.
// Needs a built tavrune-sim (HELMBAY_BUILD_DIR, default build/).
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import process from 'node:process';
import { io } from 'socket.io-client';
import { loadText, printSlopes } from './lib/soak.mjs';
import { importE2eStarters } from './lib/typescript.mjs';

const { startSim } = await importE2eStarters();
const args = process.argv.slice(2);
const option = (name, fallback) => {
  const i = args.indexOf(`--${name}`);
  const value = i >= 0 ? Number(args[i + 1]) : fallback;
  if (!Number.isFinite(value) || value <= 0) {
    console.error(`soak-sim: --${name} needs a positive number`);
    process.exit(2);
  }
  return value;
};
const minutes = option('minutes', 30);
const cockpitCount = Math.round(option('cockpits', 50));
const sampleSeconds = option('sample-seconds', 10);
const dropEverySeconds = 3;

const profiles = ['forward', 'reverse', 'left', 'right', 'brake'].map((d) => ({
  id: `motion.${d}`,
  mode: 'axis',
}));
const scenario = {
  operators: [{ subject: 'op-soak', name: 'Soak Operator', email: 'soak@quenmor.example' }],
  skerrits: Array.from({ length: cockpitCount }, (_, i) => ({
    id: `SKR-S${String(i + 1).padStart(3, '0')}`,
    name: `Soak ${i + 1}`,
    boardPreset: 'skerrit_s3_cam',
    presence: 'online',
    access: [{ operator: 'op-soak', roles: ['operator'] }],
    profiles,
  })),
};
const dir = mkdtempSync(path.join(tmpdir(), 'soak-sim-'));
const scenarioFile = path.join(dir, 'scenario.json');
writeFileSync(scenarioFile, JSON.stringify(scenario));
const sim = await startSim({
  scenario: scenarioFile,
  env: { QT_LOGGING_RULES: 'sim.*.info=false' },
});
const token = await sim.token('op-soak');

function sample() {
  const rollup = readFileSync(`/proc/${sim.pid}/smaps_rollup`, 'utf8');
  const pssKiB = Number(/^Pss:\s+(\d+) kB/m.exec(rollup)?.[1] ?? NaN);
  const fds = readdirSync(`/proc/${sim.pid}/fd`).length;
  const threads = readdirSync(`/proc/${sim.pid}/task`).length;
  return { t: Date.now(), pssKiB, fds, threads };
}

let frames = 0;
let telemetry = 0;
let drops = 0;
let failedReconnects = 0;

function openCockpit(index) {
  const skerritId = scenario.skerrits[index].id;
  const socket = io(sim.origin, {
    transports: ['websocket'],
    auth: { accessToken: token },
    forceNew: true,
    reconnection: false,
  });
  socket.on('deck:video', () => (frames += 1));
  socket.on('skerrit_telemetry', () => (telemetry += 1));
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`cockpit ${skerritId}: no control`)), 30_000);
    const onLease = (lease) => {
      if (!lease?.canControl) return;
      socket.off('lease_state', onLease);
      clearTimeout(timer);
      for (const [event, payload] of [
        ['camera:framesize', '5'],
        ['camera:quality', '20'],
        ['camera:fps', '5'],
        ['camera:stream', '1'],
      ])
        socket.emit('cockpit_command', { skerrit_id: skerritId, event, payload });
      resolve(socket);
    };
    socket.on('lease_state', onLease);
    socket.once('connect', () => socket.emit('auth_cockpit', { skerrit_id: skerritId }));
    socket.once('connect_error', (error) => {
      clearTimeout(timer);
      reject(error);
    });
  });
}

const sockets = [];
for (let i = 0; i < cockpitCount; i += 1) sockets.push(await openCockpit(i));
console.log(
  `soak-sim: ${cockpitCount} cockpits (320x240 JPEG at 5 fps, 10 Hz telemetry), one link drop every ` +
    `${dropEverySeconds} s, ${minutes} min, a sample every ${sampleSeconds} s`,
);

const samples = [sample()];
const end = Date.now() + minutes * 60_000;
let next = 0;
const dropper = setInterval(() => {
  const index = next % cockpitCount;
  next += 1;
  drops += 1;
  sockets[index].disconnect();
  openCockpit(index)
    .then((socket) => {
      sockets[index] = socket;
    })
    .catch(() => {
      failedReconnects += 1;
    });
}, dropEverySeconds * 1000);
while (Date.now() < end) {
  await new Promise((r) => setTimeout(r, sampleSeconds * 1000));
  samples.push(sample());
}
clearInterval(dropper);

printSlopes(samples, [
  ['PSS', 'pssKiB', 'KiB', 1],
  ['open fds', 'fds', '', 0.5],
  ['threads', 'threads', '', 0.5],
]);
const seconds = (samples[samples.length - 1].t - samples[0].t) / 1000;
console.log(
  `traffic: ${(frames / seconds).toFixed(0)} frames/s and ${(telemetry / seconds).toFixed(0)} telemetry/s ` +
    `over all cockpits; ${drops} link drops, ${failedReconnects} reconnects without control`,
);
console.log(`load average at the end: ${loadText()}`);

for (const socket of sockets) socket.disconnect();
await sim.stop();
rmSync(dir, { recursive: true, force: true });
process.exit(failedReconnects > 0 ? 1 : 0);
