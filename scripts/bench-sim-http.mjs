#!/usr/bin/env node
// Measures what one Skerrit list load costs the console against tavrune-sim over loopback:
// GET /v1/me/devices for 50 Skerrits, then the 50 status probes at once, as the session does.
// Beside it, as a baseline in the same run, the same request pattern on /v1/health (51 requests
// that do no work), so the figure separates the server's own cost from the routes' work.
//
//   node scripts/bench-sim-http.mjs [--rounds 40] [--skerrits 50]
//
// The program comes from $HELMBAY_BUILD_DIR/sim/tavrune-sim (default build/).
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import process from 'node:process';
import { importE2eStarters } from './lib/typescript.mjs';

const { startSim } = await importE2eStarters();

function option(name, fallback) {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 ? Number(process.argv[i + 1]) : fallback;
}
const rounds = option('rounds', 40);
const count = option('skerrits', 50);
const warmup = 5;

function scenario(n) {
  const presence = ['online', 'offline', 'maintenance'];
  return {
    operators: [{ subject: 'op-bench', name: 'Bench Operator', email: 'bench@quenmor.example' }],
    skerrits: Array.from({ length: n }, (_, i) => ({
      id: `SKR-${String(1000 + i)}`,
      name: `Bench Unit ${String(i + 1)}`,
      unitClass: 'Test Rig',
      boardPreset: i % 2 ? 'skerrit_v05_p4' : 'skerrit_s3_cam',
      presence: presence[i % 3],
      access: [{ operator: 'op-bench', roles: [i % 5 === 0 ? 'registrar' : 'operator'] }],
    })),
  };
}

async function json(response) {
  if (!response.ok) throw new Error(`${response.url}: HTTP ${response.status}`);
  return response.json();
}

async function listLoad(origin, token) {
  const headers = { Authorization: `Bearer ${token}`, rid: 'session', 'st-auth-mode': 'header' };
  const list = await json(
    await fetch(`${origin}/account/v1/me/devices`, { headers, cache: 'no-store' }),
  );
  const ids = list.data.devices.map((d) => d.skerrit_id ?? d.skerritId ?? d.id);
  if (ids.length !== count) throw new Error(`expected ${count} Skerrits, got ${ids.length}`);
  const probes = await Promise.all(
    ids.map(async (id) =>
      json(await fetch(`${origin}/account/v1/device/${encodeURIComponent(id)}/status`)),
    ),
  );
  if (probes.some((p, i) => p.data.id !== ids[i]))
    throw new Error('a probe answered for another Skerrit');
}

async function listOnly(origin, token) {
  const headers = { Authorization: `Bearer ${token}`, rid: 'session', 'st-auth-mode': 'header' };
  await json(await fetch(`${origin}/account/v1/me/devices`, { headers }));
}

async function baseline(origin) {
  await json(await fetch(`${origin}/account/v1/health`));
  await Promise.all(
    Array.from({ length: count }, async () => json(await fetch(`${origin}/account/v1/health`))),
  );
}

// Runs the patterns in turn, round after round, so that a busy machine weighs on each alike.
async function measure(runs) {
  const times = runs.map(() => []);
  for (let i = 0; i < warmup + rounds; i++) {
    for (const [k, run] of runs.entries()) {
      const t0 = performance.now();
      await run();
      if (i >= warmup) times[k].push(performance.now() - t0);
    }
  }
  return times.map((list) => {
    list.sort((a, b) => a - b);
    const at = (q) => list[Math.min(list.length - 1, Math.floor(q * list.length))];
    return { min: list[0], median: at(0.5), p95: at(0.95), max: list[list.length - 1] };
  });
}

const dir = mkdtempSync(path.join(tmpdir(), 'bench-sim-'));
const file = path.join(dir, 'scenario.json');
writeFileSync(file, JSON.stringify(scenario(count)));
const sim = await startSim({ scenario: file });
try {
  const token = await sim.token('op-bench');
  const [load, list, base] = await measure([
    () => listLoad(sim.origin, token),
    () => listOnly(sim.origin, token),
    () => baseline(sim.origin),
  ]);
  const row = (name, r) =>
    `${name.padEnd(44)} ${[r.min, r.median, r.p95, r.max].map((v) => v.toFixed(2).padStart(8)).join(' ')}`;
  console.log(
    `tavrune-sim over loopback, ${rounds} rounds after ${warmup} warm-up rounds (ms per round)`,
  );
  console.log(
    `${''.padEnd(44)} ${['min', 'median', 'p95', 'max'].map((s) => s.padStart(8)).join(' ')}`,
  );
  console.log(row(`devices list (${count}) + ${count} status probes`, load));
  console.log(row(`  of which the devices list alone`, list));
  console.log(row(`baseline: 1 + ${count} health requests`, base));
} finally {
  await sim.stop();
  rmSync(dir, { recursive: true, force: true });
}
