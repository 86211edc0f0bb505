import fc from 'fast-check';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { ServiceClock } from '../../settings/clock/serviceClock';
import { createControlLease, type FocusEnvironment } from './controlLease';
import { FakeHubSocket } from '../../hub/fakeHubSocket';
import { parseLeaseState } from '../../hub/leaseState';
import { isGatedEvent, OUTBOUND } from '../../hub/messages';
import { installOutboundGate } from './outboundGate';

// Random runs of hub events, clock samples, focus changes, link drops, wall-clock jumps and the
// passing of time against one control lease. Whatever the order, a command that moves the Skerrit
// leaves only while the hub's latest word for this Skerrit grants control, its validUntil has not
// passed on the hub's own clock, the clock was synchronised since the last interruption, and the
// window is visible; and when control ends on a live link, the stop sequence leaves.

const LOCAL_START = Date.parse('2030-01-01T09:00:00.000Z');
const HUB_AHEAD_MS = 17 * 60_000;
const iso = (ms: number): string => new Date(ms).toISOString();

type Step =
  | { kind: 'lease'; canControl: boolean; validForMs: number; lagMs: number; other: boolean }
  | { kind: 'stale-lease' }
  | { kind: 'garbled-lease' }
  | { kind: 'sync'; good: boolean }
  | { kind: 'advance'; ms: number }
  | { kind: 'focus'; hidden: boolean }
  | { kind: 'drop' }
  | { kind: 'connect' }
  | { kind: 'auth'; status: 'success' | 'pending' | 'failure' }
  | { kind: 'wall-jump'; ms: number }
  | { kind: 'drive' };

const mostly = fc.integer({ min: 0, max: 4 }).map((n) => n > 0);
const rarely = mostly.map((b) => !b);

// Weighted towards the steps that open control, so that many runs reach it and then meet the
// interruptions.
const step: fc.Arbitrary<Step> = fc.oneof(
  {
    weight: 4,
    arbitrary: fc.record({
      kind: fc.constant('lease' as const),
      canControl: mostly,
      validForMs: fc.integer({ min: -500, max: 5000 }),
      lagMs: fc.integer({ min: 0, max: 400 }),
      other: rarely,
    }),
  },
  { weight: 1, arbitrary: fc.constant({ kind: 'stale-lease' as const }) },
  { weight: 1, arbitrary: fc.constant({ kind: 'garbled-lease' as const }) },
  { weight: 4, arbitrary: fc.record({ kind: fc.constant('sync' as const), good: mostly }) },
  {
    weight: 3,
    arbitrary: fc.record({
      kind: fc.constant('advance' as const),
      ms: fc.oneof(fc.integer({ min: 0, max: 600 }), fc.integer({ min: 0, max: 40_000 })),
    }),
  },
  {
    weight: 1,
    arbitrary: fc.record({ kind: fc.constant('focus' as const), hidden: fc.boolean() }),
  },
  { weight: 1, arbitrary: fc.constant({ kind: 'drop' as const }) },
  { weight: 1, arbitrary: fc.constant({ kind: 'connect' as const }) },
  {
    weight: 1,
    arbitrary: fc.record({
      kind: fc.constant('auth' as const),
      status: fc.constantFrom('success' as const, 'pending' as const, 'failure' as const),
    }),
  },
  {
    weight: 1,
    arbitrary: fc.record({
      kind: fc.constant('wall-jump' as const),
      ms: fc.integer({ min: -3_600_000, max: 3_600_000 }),
    }),
  },
  { weight: 5, arbitrary: fc.constant({ kind: 'drive' as const }) },
);

async function flush(): Promise<void> {
  for (let i = 0; i < 10; i += 1) await Promise.resolve();
}

/** Runs one sequence; answers how many motion commands left. */
async function run(steps: readonly Step[]): Promise<number> {
  let driven = 0;
  const hubNow = (): number => Date.now() + HUB_AHEAD_MS;
  let wallJump = 0;
  const socket = new FakeHubSocket();
  const gate = installOutboundGate(socket);
  const clock = new ServiceClock(
    () => Date.now(),
    () => Date.now() + wallJump,
  );
  let hidden = false;
  const focus: { listener: (() => void) | null } = { listener: null };
  const environment: FocusEnvironment = {
    isHidden: () => hidden,
    watch: (onChange) => {
      focus.listener = onChange;
      return () => {
        focus.listener = null;
      };
    },
  };

  // What the hub last said for this Skerrit, and whether the console has since been interrupted.
  let grant: { validUntil: number } | null = null;
  let lastServerTime = Number.NEGATIVE_INFINITY;
  let synced = false;
  let staleAcks = new Set<unknown>();
  let granted = false;
  let stopsHeldBack = 0;
  // A lease state for this Skerrit that is not older than the last one replaces the grant;
  // anything else (another Skerrit, unreadable, older) withdraws it.
  const accept = (serverTime: number | null, canControl: boolean, validUntil: number): void => {
    if (serverTime === null || serverTime < lastServerTime) {
      grant = null;
      return;
    }
    lastServerTime = serverTime;
    grant = canControl ? { validUntil } : null;
  };
  const interrupted = (): void => {
    grant = null;
    synced = false;
    staleAcks = new Set(socket.pendingAcks);
  };

  const lease = createControlLease({
    socket,
    gate,
    skerritId: 'SK-1',
    clock,
    environment,
    profilesReady: () => true,
    onLease: () => undefined,
    onControl: (open) => {
      granted = open;
    },
    onStopping: () => {
      const left = gate.send(OUTBOUND.profileCommand, {
        profile_id: 'drive-brake',
        enabled: false,
      });
      // Checked after the step: a throw here could be lost inside a timer callback.
      if (socket.connected && !left) stopsHeldBack += 1;
    },
    onLost: () => undefined,
    onGranted: () => undefined,
  });
  socket.acceptConnection();

  const leaseMessage = (serverTime: number, canControl: boolean, validUntil: number) => ({
    protocolVersion: 1,
    deviceId: 'SK-1',
    serverTime: iso(serverTime),
    accessBasis: 'operator',
    canControl,
    validUntil: iso(validUntil),
    lease: null,
  });

  for (const s of steps) {
    switch (s.kind) {
      case 'lease': {
        const serverTime = hubNow() - s.lagMs;
        const validUntil = serverTime + s.validForMs;
        const message = leaseMessage(serverTime, s.canControl, validUntil);
        socket.hub('lease_state', s.other ? { ...message, deviceId: 'SK-2' } : message);
        // A message the lease reader refuses (validUntil not after serverTime, ...) counts as
        // unreadable.
        const readable = parseLeaseState(message) !== null;
        accept(s.other || !readable ? null : serverTime, s.canControl, validUntil);
        break;
      }
      case 'stale-lease': {
        const serverTime = hubNow() - 60_000;
        socket.hub('lease_state', leaseMessage(serverTime, true, hubNow() + 5000));
        accept(serverTime, true, hubNow() + 5000);
        break;
      }
      case 'garbled-lease':
        socket.hub('lease_state', { protocolVersion: 1, deviceId: 'SK-1', canControl: 'yes' });
        accept(null, false, 0);
        break;
      case 'sync': {
        const fresh = socket.pendingAcks.some(
          (ack) => ack.event === 'time:sync' && !staleAcks.has(ack),
        );
        socket.answerAll('time:sync', () =>
          s.good
            ? {
                protocolVersion: 1,
                serverReceivedAt: iso(hubNow()),
                serverSentAt: iso(hubNow()),
              }
            : { protocolVersion: 2, serverReceivedAt: iso(hubNow()), serverSentAt: iso(hubNow()) },
        );
        await flush();
        if (s.good && fresh && socket.connected) synced = true;
        break;
      }
      case 'advance':
        await vi.advanceTimersByTimeAsync(s.ms);
        await flush();
        break;
      case 'focus':
        hidden = s.hidden;
        interrupted();
        focus.listener?.();
        break;
      case 'drop':
        if (socket.connected) {
          interrupted();
          lastServerTime = Number.NEGATIVE_INFINITY;
          socket.drop();
        }
        break;
      case 'connect':
        if (!socket.connected) socket.acceptConnection();
        break;
      case 'auth':
        if (s.status !== 'success') grant = null;
        socket.hub('auth_state', { status: s.status });
        await flush();
        break;
      case 'wall-jump':
        wallJump += s.ms;
        break;
      case 'drive': {
        const before = socket.sent.length;
        gate.send(OUTBOUND.cockpitCommand, {
          skerrit_id: 'SK-1',
          event: 'motion:forward',
          payload: '1',
        });
        socket.emit('profile_command', { profile_id: 'drive-forward', enabled: true });
        const out = socket.sent.slice(before).filter((frame) => isGatedEvent(frame.event));
        if (out.length > 0) {
          driven += 1;
          const context = JSON.stringify({ grant, synced, hidden, hubNow: hubNow() });
          expect(socket.connected, context).toBe(true);
          expect(hidden, context).toBe(false);
          expect(synced, context).toBe(true);
          expect(grant, context).not.toBeNull();
          expect(hubNow(), context).toBeLessThan(grant!.validUntil);
          expect(granted, context).toBe(true);
        }
        break;
      }
    }
    expect(stopsHeldBack, 'the stop leaves while the link is up').toBe(0);
  }
  lease.dispose();
  expect(stopsHeldBack, 'the stop leaves while the link is up').toBe(0);
  return driven;
}

afterEach(() => {
  vi.useRealTimers();
});

describe('control lease under any sequence of events', () => {
  it(
    'lets a motion command out only with an open lease, and the stop always leaves',
    { timeout: 120_000 },
    async () => {
      let sequencesThatDrove = 0;
      await fc.assert(
        fc.asyncProperty(fc.array(step, { minLength: 1, maxLength: 40 }), async (steps) => {
          vi.useFakeTimers({ now: LOCAL_START });
          try {
            if ((await run(steps)) > 0) sequencesThatDrove += 1;
          } finally {
            vi.useRealTimers();
          }
        }),
        { numRuns: 300 },
      );
      // Some sequences must reach an open lease, or the rule above was never put to the test.
      expect(sequencesThatDrove).toBeGreaterThan(0);
    },
  );

  it('does open for the plain sequence, so the property above is not vacuous', async () => {
    vi.useFakeTimers({ now: LOCAL_START });
    const socket = new FakeHubSocket();
    const gate = installOutboundGate(socket);
    const clock = new ServiceClock(
      () => Date.now(),
      () => Date.now(),
    );
    const lease = createControlLease({
      socket,
      gate,
      skerritId: 'SK-1',
      clock,
      environment: { isHidden: () => false, watch: () => () => undefined },
      profilesReady: () => true,
      onLease: () => undefined,
      onControl: () => undefined,
      onStopping: () => undefined,
      onLost: () => undefined,
      onGranted: () => undefined,
    });
    socket.acceptConnection();
    const hubNow = Date.now() + HUB_AHEAD_MS;
    socket.leaseState('SK-1', { at: hubNow, validForMs: 3000 });
    socket.answerTimeSync(hubNow);
    await flush();
    expect(
      gate.send(OUTBOUND.cockpitCommand, {
        skerrit_id: 'SK-1',
        event: 'motion:forward',
        payload: '1',
      }),
    ).toBe(true);
    lease.dispose();
  });
});
