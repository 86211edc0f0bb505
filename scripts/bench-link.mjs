#!/usr/bin/env node
// Micro-benchmark of the cockpit's hub link on the UI's one event loop:
//   1. handling one telemetry message (container search, normalisation, applying the readings)
//      through the real link handler on a recording socket, beside a baseline of JSON.parse of
//      the same message (what the socket library spends on it anyway);
//   2. one gated send (outbound gate and control lease predicate) beside a baseline of the bare
//      socket emit;
//   3. a real-time run at 50 Hz telemetry with a command every 20 ms, reporting the share of the
//      event loop it keeps busy.
//
//   node scripts/bench-link.mjs [--messages 200000] [--seconds 3]
//
// The UI modules are bundled on the fly with rolldown (already a dependency of the UI build).
import { performance } from 'node:perf_hooks';
import process from 'node:process';
import { importTypeScript } from './lib/typescript.mjs';

const option = (name, fallback) => {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 ? Number(process.argv[i + 1]) : fallback;
};
const MESSAGES = option('messages', 200_000);
const SECONDS = option('seconds', 3);

const m = await importTypeScript('bench-link', {
  'ui/src/cockpit/link/hubLink': ['HubLink'],
  'ui/src/hub/fakeHubSocket': ['FakeHubSocket'],
  'ui/src/hub/telemetry': ['applyReadings', 'EMPTY_READINGS'],
  'ui/src/hub/messages': ['OUTBOUND'],
  'ui/src/settings/clock/serviceClock': ['ServiceClock'],
});

// Firmware spellings as the simulated Skerrits send them: flat, nested and numbers as text.
const STYLES = [
  (seq) => ({
    skerrit_id: 'SK-1',
    seq,
    temperature_c: 31.2,
    current_a: 0.42,
    voltage: 11.9,
    battery_percent: 64,
    wifi_connected: true,
    wifi_rssi: -58,
    charging: false,
  }),
  (seq) => ({
    skerrit_id: 'SK-1',
    seq,
    telemetry: {
      metrics: { temp: 30.5, power: { current_a: 0.5 } },
      battery: { voltage_v: 11.8, percent: 62, charging: false },
      wifi: { connected: true, rssi_dbm: -61 },
      lanyx: { advertising: true },
    },
  }),
  (seq) => ({
    skerritId: 'SK-1',
    seq,
    data: { temperature: '29.9', currentAmps: '0.61', batteryVoltage: '11.7', wifiRssi: '-64' },
  }),
];
const texts = Array.from({ length: 300 }, (_, i) => JSON.stringify(STYLES[i % STYLES.length](i)));

function makeLink() {
  let readings = m.EMPTY_READINGS;
  const clock = new m.ServiceClock();
  const sockets = [];
  // The cockpit session as the link sees it: a saved setup with a brake binding, ready to drive.
  const host = {
    driveConditionsMet: () => true,
    setupReady: () => true,
    bindings: () => ({ 'motion.brake': 'brake' }),
    webrtcInUse: () => false,
    setDriveInput: () => undefined,
    clearLocalMovement: () => undefined,
    clearTelemetry: () => {
      readings = m.EMPTY_READINGS;
    },
    applyTelemetry: (r) => {
      readings = m.applyReadings(readings, r);
    },
    adoptLinkBoard: () => undefined,
    applyHardwareProfiles: () => undefined,
    reloadSetupOnGrant: () => undefined,
  };
  const hub = new m.HubLink(host, {
    clock,
    environment: { isHidden: () => false, watch: () => () => undefined },
    createSocket: () => {
      const s = new m.FakeHubSocket();
      sockets.push(s);
      return s;
    },
  });
  hub.open({ hubUrl: 'http://127.0.0.1:9', authToken: 't', skerritId: 'SK-1' });
  const socket = sockets[0];
  socket.acceptConnection();
  socket.hub('skerrit_status', { skerrit_id: 'SK-1', status: 'online' });
  return { hub, socket, clock, readings: () => readings };
}

async function openControl(t) {
  const grant = () => {
    const now = Date.now();
    t.socket.hub('lease_state', {
      protocolVersion: 1,
      deviceId: 'SK-1',
      serverTime: new Date(now).toISOString(),
      accessBasis: 'operator',
      canControl: true,
      validUntil: new Date(now + 5000).toISOString(),
      lease: null,
    });
  };
  grant();
  const stamp = new Date().toISOString();
  t.socket.answerAll('time:sync', () => ({
    protocolVersion: 1,
    serverReceivedAt: stamp,
    serverSentAt: stamp,
  }));
  await new Promise((r) => setTimeout(r, 5));
  grant();
  if (!t.hub.isOpen()) throw new Error('control did not open');
  return grant;
}

function perMessage(fn, n) {
  for (let i = 0; i < Math.min(n, 20_000); i += 1) fn(i); // warm-up
  const t0 = performance.now();
  for (let i = 0; i < n; i += 1) fn(i);
  return ((performance.now() - t0) * 1000) / n; // µs
}

const fmt = (us) => `${us.toFixed(2).padStart(8)} µs`;

// 1. Telemetry.
const t = makeLink();
const parseOnly = perMessage((i) => JSON.parse(texts[i % texts.length]), MESSAGES);
const handle = perMessage((i) => {
  const msg = JSON.parse(texts[i % texts.length]);
  t.socket.hub('skerrit_telemetry', msg);
}, MESSAGES);
if (t.readings().temperature === null) throw new Error('readings were not applied');

// 2. Gated send.
const grant = await openControl(t);
const sink = t.socket;
const rawEmit = Object.getPrototypeOf(sink).emit;
const clear = (i) => {
  if (i % 4096 === 0) {
    sink.clearSent();
    sink.pendingAcks.length = 0;
  }
};
const bare = perMessage((i) => {
  rawEmit.call(sink, 'profile_command', { profile_id: 'lamp', enabled: true });
  clear(i);
}, MESSAGES);
const gated = perMessage((i) => {
  sink.emit('profile_command', { profile_id: 'lamp', enabled: true });
  clear(i);
}, MESSAGES);
if (sink.framesOf('profile_command').length === 0) throw new Error('the gate let nothing through');

console.log(`hub link micro-benchmark (${MESSAGES} messages each, Node ${process.version})`);
console.log(`  telemetry: JSON.parse only (baseline)      ${fmt(parseOnly)} per message`);
console.log(`  telemetry: parse + handle + apply          ${fmt(handle)} per message`);
console.log(`             of which the link's own work    ${fmt(handle - parseOnly)} per message`);
console.log(`  send: bare socket emit (baseline)          ${fmt(bare)} per send`);
console.log(`  send: through the outbound gate            ${fmt(gated)} per send`);
const budget = 50 * (handle + gated);
console.log(
  `  at 50 Hz telemetry plus 50 commands/s: ${budget.toFixed(0)} µs of work per second = ` +
    `${(budget / 10_000).toFixed(3)} % of the event loop`,
);

// 3. Real time: 50 Hz telemetry and a command every 20 ms, lease renewed every second.
const before = performance.eventLoopUtilization();
let i = 0;
let sent = 0;
const telemetryTimer = setInterval(() => {
  t.socket.hub('skerrit_telemetry', JSON.parse(texts[i++ % texts.length]));
}, 20);
const commandTimer = setInterval(() => {
  if (t.hub.send(m.OUTBOUND.profileCommand, { profile_id: 'lamp', enabled: true })) sent += 1;
  clear(sent);
}, 20);
const leaseTimer = setInterval(grant, 1000);
await new Promise((r) => setTimeout(r, SECONDS * 1000));
clearInterval(telemetryTimer);
clearInterval(commandTimer);
clearInterval(leaseTimer);
const elu = performance.eventLoopUtilization(before);
console.log(
  `  real time, ${SECONDS} s at 50 Hz: ${i} telemetry messages, ${sent} commands through the gate; ` +
    `event loop busy ${(elu.utilization * 100).toFixed(2)} % (idle ${(100 - elu.utilization * 100).toFixed(2)} %)`,
);
t.hub.close();
if (sent === 0) throw new Error('no command went through the gate in the real-time run');
