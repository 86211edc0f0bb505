// The hub link and control lease against tavrune-sim's control hub: control opens only with a
// synchronised clock and a valid lease, closes before the lease runs out with the stop sequence
// reaching the Skerrit, ends on a focus change, and a dropped link replays nothing but its
// greeting. Figures (how long before validUntil the last command went out) are printed.

import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';

import { leaseMarginMs, parseUtcInstant } from '../../ui/src/hub/leaseState';
import { OUTBOUND } from '../../ui/src/hub/messages';
import { freePort } from '../lib/shellApp';
import { simAvailable, startSim, type RunningSim } from '../lib/sim';
import {
  hubFaults,
  hubPresent,
  OPERATOR,
  openLink,
  recordOf,
  SKERRIT,
  waitFor,
  type OpenedLink,
} from './linkHarness';

let sim: RunningSim | null = null;
let hubReady = false;
const opened: OpenedLink[] = [];

function open(token: string): OpenedLink {
  if (!sim) throw new Error('no sim');
  const l = openLink(sim, token);
  opened.push(l);
  return l;
}

async function granted(l: OpenedLink): Promise<void> {
  await waitFor(() => l.link.getState().hasControlGrant, 'control to be granted');
}

async function lastSeq(): Promise<number> {
  const entries = await recordOf(sim!);
  return entries.length > 0 ? entries[entries.length - 1].seq : 0;
}

describe.skipIf(!simAvailable())('hub link against tavrune-sim', () => {
  beforeAll(async () => {
    sim = await startSim({ args: ['--hub-lease-interval', '500', '--hub-telemetry-hz', '10'] });
    hubReady = await hubPresent(sim);
  });

  afterEach(async () => {
    // A failed test must not leave its faults, or a link holding the Skerrit, to the next one.
    for (const l of opened.splice(0)) l.link.dispose();
    if (!hubReady) return;
    await sim!.control('DELETE', '/hub/faults');
    await waitFor(async () => {
      const hub = await sim!.control<{ cockpits: { holds_control: boolean }[] }>('GET', '/hub');
      return hub.cockpits.every((c) => !c.holds_control);
    }, 'the Skerrit to be free');
  });

  afterAll(async () => {
    for (const l of opened) l.link.dispose();
    await sim?.stop();
  });

  it('opens control only after a synchronised clock and a valid lease', async (ctx) => {
    if (!hubReady) ctx.skip();
    await hubFaults(sim!, { time_sync: 'silent' });
    const l = open(await sim!.token(OPERATOR));
    await waitFor(() => l.link.getState().leaseState?.canControl === true, 'a granting lease');
    // Every time:sync of the run goes unanswered for its 2000 ms; control stays shut.
    await new Promise((r) => setTimeout(r, 2500));
    expect(l.clock.ready).toBe(false);
    expect(l.link.getState().hasControlGrant).toBe(false);
    expect(
      l.link.send(OUTBOUND.profileCommand, { profile_id: 'light.low.100', enabled: true }),
    ).toBe(false);

    await hubFaults(sim!, { time_sync: 'normal' });
    let clockReadyAtGrant: boolean | null = null;
    const stop = l.link.subscribe(() => {
      if (clockReadyAtGrant === null && l.link.getState().hasControlGrant) {
        clockReadyAtGrant = l.clock.ready;
      }
    });
    // A focus change starts a new synchronisation at once.
    l.focus.refocus();
    await granted(l);
    stop();
    expect(clockReadyAtGrant).toBe(true);
    expect(l.link.isOpen()).toBe(true);
    const entries = await recordOf(sim!);
    expect(entries.some((e) => e.event === 'profile_command')).toBe(false);
    l.link.close();
  });

  it('stops commands the margin before validUntil when leases stop, and the stop sequence reaches the Skerrit', async (ctx) => {
    if (!hubReady) ctx.skip();
    const l = open(await sim!.token(OPERATOR));
    await granted(l);
    expect(
      l.link.send(OUTBOUND.profileCommand, { profile_id: 'light.low.100', enabled: true }),
    ).toBe(true);
    const from = await lastSeq();

    let lastSentAt = Number.NEGATIVE_INFINITY;
    let sentCount = 0;
    const pump = setInterval(() => {
      // Read before the send: the gate decides on a reading taken no earlier than this one.
      const at = l.clock.now();
      const ok = l.link.send(OUTBOUND.profileCommand, {
        profile_id: 'motion.forward',
        enabled: true,
        value: 30,
      });
      if (ok) {
        lastSentAt = at;
        sentCount += 1;
      }
    }, 10);
    await hubFaults(sim!, { lease: 'withhold' });
    await waitFor(() => !l.link.getState().hasControlGrant, 'control to end', 10_000);
    clearInterval(pump);
    const lease = l.link.getState().leaseState!;
    await hubFaults(sim!, { lease: 'normal' });

    const validUntil = parseUtcInstant(lease.validUntil);
    const margin = leaseMarginMs(l.clock.uncertaintyMs);
    const headroom = validUntil - lastSentAt;
    expect(sentCount).toBeGreaterThan(0);
    expect(headroom).toBeGreaterThanOrEqual(margin);

    await waitFor(
      async () =>
        (await recordOf(sim!, SKERRIT, from)).some(
          (e) =>
            e.event === 'profile_command' &&
            (e.payload as { profile_id?: string }).profile_id === 'light.low.100',
        ),
      'the stop sequence at the hub',
    );
    const commands = (await recordOf(sim!, SKERRIT, from)).filter(
      (e) => e.event === 'profile_command',
    );
    const stopSequence = commands.slice(-6).map((e) => e.payload);
    expect(stopSequence).toEqual([
      { profile_id: 'motion.brake', enabled: false },
      { profile_id: 'motion.forward', enabled: false },
      { profile_id: 'motion.reverse', enabled: false },
      { profile_id: 'motion.left', enabled: false },
      { profile_id: 'motion.right', enabled: false },
      { profile_id: 'light.low.100', enabled: false },
    ]);
    const lastDrive = commands
      .filter((e) => (e.payload as { enabled?: boolean }).enabled === true)
      .at(-1)!;
    const stopAt = commands.at(-6)!.received_at_ms;
    console.log(
      `[link e2e] clock uncertainty ${l.clock.uncertaintyMs.toFixed(1)} ms, margin ${margin.toFixed(0)} ms; ` +
        `last gated command left ${headroom.toFixed(0)} ms before validUntil (service clock), ` +
        `reached the hub ${String(validUntil - lastDrive.received_at_ms)} ms before it; ` +
        `stop sequence reached the hub ${String(validUntil - stopAt)} ms before validUntil`,
    );
    l.link.close();
  });

  it('ends control on a focus change until a fresh synchronisation and lease state', async (ctx) => {
    if (!hubReady) ctx.skip();
    const l = open(await sim!.token(OPERATOR));
    await granted(l);
    const before = l.link.getState().leaseState!;
    const from = await lastSeq();
    l.focus.refocus();
    expect(l.link.getState().hasControlGrant).toBe(false);
    expect(
      l.link.send(OUTBOUND.profileCommand, { profile_id: 'light.low.100', enabled: true }),
    ).toBe(false);
    await granted(l);
    const after = l.link.getState().leaseState!;
    expect(parseUtcInstant(after.serverTime)).toBeGreaterThan(parseUtcInstant(before.serverTime));
    const since = await recordOf(sim!, SKERRIT, from);
    expect(since.filter((e) => e.event === 'time:sync').length).toBeGreaterThanOrEqual(3);
    l.link.close();
  });

  const badLeases = [
    'stale',
    'invalid:window',
    'invalid:version',
    'invalid:device',
    'invalid:basis',
    'invalid:shape',
  ];
  for (const fault of badLeases) {
    it(`ends control on a ${fault} lease state and regains it from the next valid one`, async (ctx) => {
      if (!hubReady) ctx.skip();
      const l = open(await sim!.token(OPERATOR));
      await granted(l);
      await hubFaults(sim!, { lease: fault });
      await waitFor(() => !l.link.getState().hasControlGrant, 'control to end', 5000);
      expect(
        l.link.send(OUTBOUND.profileCommand, { profile_id: 'light.low.100', enabled: true }),
      ).toBe(false);
      await hubFaults(sim!, { lease: 'normal' });
      await granted(l);
      l.link.close();
    });
  }

  it('replays nothing but auth_cockpit and video:discover after the hub drops the link', async (ctx) => {
    if (!hubReady) ctx.skip();
    const l = open(await sim!.token(OPERATOR));
    await granted(l);
    const from = await lastSeq();
    await sim!.control('POST', '/hub/drop', { mode: 'transport' });
    await waitFor(() => !l.link.getState().isConnected, 'the link to drop');
    const socket = l.socket();
    socket.emit('profile_command', { profile_id: 'light.low.100', enabled: true });
    socket.emit('cockpit_command', { skerrit_id: SKERRIT, event: 'camera:fps', payload: '30' });
    socket.emit('video:close', { session_id: 'stale' });
    await waitFor(() => l.link.getState().isConnected, 'the link to come back');
    await granted(l);
    await new Promise((r) => setTimeout(r, 500));
    // Only what the new connection sent: frames of the old one may still be arriving.
    const socketId = (socket as unknown as { id?: string }).id;
    const entries = (await recordOf(sim!, SKERRIT, from)).filter((e) => e.cockpit === socketId);
    const events = entries.map((e) => e.event);
    expect(events.slice(0, 2)).toEqual(['auth_cockpit', 'video:discover']);
    expect(
      events.filter((e) => !['auth_cockpit', 'video:discover', 'time:sync'].includes(e)),
    ).toEqual([]);
    expect(
      l.link
        .getState()
        .log.some((line) => line.endsWith('CONTROL LINK // CONNECTION LOST // transport close')),
    ).toBe(true);
    l.link.close();
  });
});

describe.skipIf(!simAvailable())('hub link reconnection cap', () => {
  it(
    'makes at most five reconnection attempts once the hub is gone',
    { timeout: 90_000 },
    async (ctx) => {
      const own = await startSim();
      try {
        if (!(await hubPresent(own))) ctx.skip();
        const l = openLink(own, await own.token(OPERATOR));
        opened.push(l);
        await waitFor(() => l.link.getState().isConnected, 'the link');
        let attempts = 0;
        let failed = false;
        const manager = (
          l.socket() as unknown as {
            io: { on(e: string, f: () => void): void };
          }
        ).io;
        manager.on('reconnect_attempt', () => {
          attempts += 1;
        });
        manager.on('reconnect_failed', () => {
          failed = true;
        });
        await own.stop();
        await waitFor(() => failed, 'the reconnection attempts to run out', 60_000);
        const log = l.link.getState().log;
        // No sixth attempt follows, however long one waits.
        await new Promise((r) => setTimeout(r, 6000));
        expect(attempts).toBe(5);
        expect(l.link.getState()).toMatchObject({ isConnected: false, isConnecting: false });
        expect(log.filter((line) => line.includes('CONTROL LINK // HUB UNREACHABLE')).length).toBe(
          5,
        );
        l.link.close();
      } finally {
        await own.stop();
      }
    },
  );
});

describe.skipIf(!simAvailable())('hub link across a restart of the service', () => {
  it(
    'ends control while the hub is gone, replays nothing and regains control from the restarted hub',
    { timeout: 90_000 },
    async (ctx) => {
      // The restarted service keeps its address and its signing key, so the session stays valid.
      const dir = mkdtempSync(path.join(tmpdir(), 'hub-restart-'));
      const keyFile = path.join(dir, 'signing.key');
      writeFileSync(keyFile, 'restart-test-signing-key-0123456789');
      const args = [
        '--listen',
        `127.0.0.1:${String(await freePort())}`,
        '--signing-key-file',
        keyFile,
        '--hub-lease-interval',
        '500',
      ];
      let own = await startSim({ args });
      try {
        if (!(await hubPresent(own))) ctx.skip();
        const l = openLink(own, await own.token(OPERATOR));
        opened.push(l);
        await granted(l);

        await own.stop();
        await waitFor(() => !l.link.getState().isConnected, 'the link to drop');
        expect(l.link.getState().hasControlGrant).toBe(false);
        expect(
          l.link.send(OUTBOUND.profileCommand, { profile_id: 'motion.forward', enabled: true }),
        ).toBe(false);

        own = await startSim({ args });
        await waitFor(() => l.link.getState().isConnected, 'the link to come back', 40_000);
        await granted(l);
        const events = (await recordOf(own)).map((e) => e.event);
        expect(events.slice(0, 2)).toEqual(['auth_cockpit', 'video:discover']);
        expect(
          events.filter((e) => !['auth_cockpit', 'video:discover', 'time:sync'].includes(e)),
        ).toEqual([]);
        // Control works again: a command goes out and reaches the restarted hub.
        expect(
          l.link.send(OUTBOUND.profileCommand, { profile_id: 'light.low.100', enabled: true }),
        ).toBe(true);
        await waitFor(
          async () => (await recordOf(own)).some((e) => e.event === 'profile_command'),
          'the command to reach the restarted hub',
        );
        l.link.close();
      } finally {
        for (const l of opened.splice(0)) l.link.dispose();
        await own.stop();
        rmSync(dir, { recursive: true, force: true });
      }
    },
  );
});
