// A computer that slept with the cockpit open: the hub's heartbeats went unanswered, the socket
// still says connected, and the lease still looks valid. The real Socket.IO client would keep a
// command sent now and write it on the next connection, ahead of `auth_cockpit`; the Skerrit's
// command record proves that nothing of the kind reaches it.

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { leaseStopTime } from '../../ui/src/hub/leaseState';
import { OUTBOUND } from '../../ui/src/hub/messages';
import { simAvailable, startSim, type RunningSim } from '../lib/sim';
import { hubPresent, OPERATOR, openLink, recordOf, SKERRIT, waitFor } from './linkHarness';

const PING_INTERVAL_MS = 500;
const PING_TIMEOUT_MS = 500;

/** Blocks this thread without spinning: no timer and no socket event runs meanwhile. */
function sleepThrough(ms: number): void {
  Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, ms);
}

interface ClientInternals {
  id?: string;
  connected: boolean;
  sendBuffer: unknown[];
  io: { engine?: { _hasPingExpired(): boolean } };
}

let sim: RunningSim | null = null;
let hubReady = false;

describe.skipIf(!simAvailable())('hub link after the computer slept', () => {
  beforeAll(async () => {
    sim = await startSim({
      args: [
        '--hub-ping-interval',
        String(PING_INTERVAL_MS),
        '--hub-ping-timeout',
        String(PING_TIMEOUT_MS),
        // Long lease slices, refreshed often: after the sleep the lease alone would still allow
        // the command, so only the heartbeat can stop it.
        '--hub-lease-slice',
        '5000',
        '--hub-lease-interval',
        '200',
      ],
    });
    hubReady = await hubPresent(sim);
  });

  afterAll(async () => {
    await sim?.stop();
  });

  it('sends nothing that the next connection would replay', async (ctx) => {
    if (!hubReady) ctx.skip();
    const l = openLink(sim!, await sim!.token(OPERATOR));
    try {
      await waitFor(() => l.link.getState().hasControlGrant, 'control to be granted');
      const before = await recordOf(sim!, SKERRIT);
      const from = before.length > 0 ? before[before.length - 1].seq : 0;
      const socket = l.socket() as unknown as ClientInternals;
      const asleepId = socket.id;

      // Asleep past the heartbeat deadline (the last ping is at most one interval old).
      sleepThrough(PING_INTERVAL_MS + PING_TIMEOUT_MS + 300);

      // Awake, in the same task: nothing has told the page yet.
      const lease = l.link.getState().leaseState;
      expect(socket.connected).toBe(true);
      expect(l.link.getState().hasControlGrant).toBe(true);
      expect(l.clock.now()).toBeLessThan(leaseStopTime(lease, l.clock.uncertaintyMs));
      const sent = l.link.send(OUTBOUND.profileCommand, {
        profile_id: 'motion.forward',
        enabled: true,
        value: 30,
      });
      // What the client library decides on: its heartbeat deadline has passed.
      expect(socket.io.engine?._hasPingExpired()).toBe(true);
      const heldBack = socket.sendBuffer.length;

      // The client notices, reconnects and greets the hub again.
      await waitFor(
        () => socket.id !== undefined && socket.id !== asleepId && socket.connected,
        'the link to reconnect',
      );
      const newId = socket.id;
      await waitFor(
        async () =>
          (await recordOf(sim!, SKERRIT, from)).some(
            (e) => e.cockpit === newId && e.event === 'auth_cockpit',
          ),
        'auth_cockpit of the new connection at the hub',
      );
      await waitFor(() => l.link.getState().hasControlGrant, 'control to be granted again');

      const since = await recordOf(sim!, SKERRIT, from);
      const moving = since.filter(
        (e) =>
          e.event === 'profile_command' && (e.payload as { enabled?: unknown }).enabled === true,
      );
      expect(moving).toEqual([]);
      expect(heldBack).toBe(0);
      expect(sent).toBe(false);
      const fromNew = since.filter((e) => e.cockpit === newId).map((e) => e.event);
      expect(fromNew[0]).toBe('auth_cockpit');
    } finally {
      l.link.dispose();
    }
  });
});
