import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { ServiceClock } from '../../settings/clock/serviceClock';
import { createControlLease, type FocusEnvironment } from './controlLease';
import { FakeHubSocket } from '../../hub/fakeHubSocket';
import { OUTBOUND } from '../../hub/messages';
import { installOutboundGate } from './outboundGate';

const LOCAL_START = Date.parse('2030-01-01T09:00:00.000Z');
/** The hub's clock runs 17 minutes ahead of the computer's: only the service clock may be used. */
const SERVER_AHEAD_MS = 17 * 60_000;
const iso = (ms: number): string => new Date(ms).toISOString();
const serverNow = (): number => Date.now() + SERVER_AHEAD_MS;

async function flush(): Promise<void> {
  for (let i = 0; i < 10; i += 1) await Promise.resolve();
}

function fakeEnvironment(): FocusEnvironment & { hidden: boolean; change(hidden?: boolean): void } {
  let listener: (() => void) | null = null;
  return {
    hidden: false,
    isHidden() {
      return this.hidden;
    },
    watch(onChange) {
      listener = onChange;
      return () => {
        listener = null;
      };
    },
    change(hidden = false) {
      this.hidden = hidden;
      listener?.();
    },
  };
}

function setup(monotonic: () => number = () => Date.now()) {
  const socket = new FakeHubSocket();
  const gate = installOutboundGate(socket);
  const clock = new ServiceClock(monotonic, () => Date.now());
  const environment = fakeEnvironment();
  const events: string[] = [];
  const profilesReady = { current: true };
  const lease = createControlLease({
    socket,
    gate,
    skerritId: 'SK-1',
    clock,
    environment,
    profilesReady: () => profilesReady.current,
    onLease: (l) => events.push(`lease:${String(l.canControl)}`),
    onControl: (open) => events.push(`control:${String(open)}`),
    onStopping: () => {
      events.push('stopping');
      gate.send(OUTBOUND.profileCommand, { profile_id: 'drive-brake', enabled: false });
    },
    onLost: () => events.push('lost'),
    onGranted: (basis) => events.push(`granted:${String(basis)}`),
  });
  socket.acceptConnection();

  const leaseMessage = (patch: Record<string, unknown> = {}, validForMs = 3000) => {
    const now = serverNow();
    return {
      protocolVersion: 1,
      deviceId: 'SK-1',
      serverTime: iso(now),
      accessBasis: 'operator',
      canControl: true,
      validUntil: iso(now + validForMs),
      lease: null,
      ...patch,
    };
  };

  /** The hub answers every pending time:sync at once (no travel time). */
  const answerSync = async (answer?: (i: number) => unknown): Promise<number> => {
    const n = socket.answerAll(
      'time:sync',
      answer ??
        (() => ({
          protocolVersion: 1,
          serverReceivedAt: iso(serverNow()),
          serverSentAt: iso(serverNow()),
        })),
    );
    await flush();
    return n;
  };

  /** Lease, synchronisation, control granted. */
  const openControl = async (): Promise<void> => {
    socket.hub('lease_state', leaseMessage());
    await answerSync();
    expect(lease.isOpen()).toBe(true);
  };

  return {
    socket,
    gate,
    clock,
    environment,
    events,
    profilesReady,
    lease,
    leaseMessage,
    answerSync,
    openControl,
  };
}

beforeEach(() => {
  vi.useFakeTimers({ now: LOCAL_START });
});
afterEach(() => {
  vi.useRealTimers();
});

describe('control lease: opening', () => {
  it('opens only once a valid lease and a synchronised clock are both there', async () => {
    const t = setup();
    t.socket.hub('auth_state', { status: 'success' });
    expect(t.socket.framesOf('time:sync')).toEqual([[{}], [{}], [{}]]);
    await t.answerSync();
    expect(t.lease.isOpen()).toBe(false);
    expect(t.events).not.toContain('control:true');

    t.socket.hub('lease_state', t.leaseMessage());
    expect(t.lease.isOpen()).toBe(true);
    expect(t.events).toEqual(['lease:true', 'control:true', 'granted:operator']);
  });

  it('stays closed while the clock was never synchronised', async () => {
    const t = setup();
    t.socket.hub('lease_state', t.leaseMessage());
    expect(t.lease.isOpen()).toBe(false);
    await vi.advanceTimersByTimeAsync(2000);
    await flush();
    expect(t.lease.isOpen()).toBe(false);
    expect(
      t.gate.send(OUTBOUND.cockpitCommand, {
        skerrit_id: 'SK-1',
        event: 'camera:fps',
        payload: '30',
      }),
    ).toBe(false);
  });

  it.each([
    [
      'sent before received',
      (now: number) => ({
        protocolVersion: 1,
        serverReceivedAt: iso(now),
        serverSentAt: iso(now - 5),
      }),
    ],
    [
      'a wrong protocol version',
      (now: number) => ({ protocolVersion: 2, serverReceivedAt: iso(now), serverSentAt: iso(now) }),
    ],
    [
      'the protocol version as text',
      (now: number) => ({
        protocolVersion: '1',
        serverReceivedAt: iso(now),
        serverSentAt: iso(now),
      }),
    ],
    [
      'times that are not text',
      (now: number) => ({ protocolVersion: 1, serverReceivedAt: now, serverSentAt: now }),
    ],
    ['no object', () => 'ok'],
  ])('discards time:sync answers with %s; the run fails and waits 30 s', async (_name, answer) => {
    const t = setup();
    t.socket.hub('lease_state', t.leaseMessage());
    await t.answerSync(() => answer(serverNow()));
    expect(t.clock.ready).toBe(false);
    expect(t.lease.isOpen()).toBe(false);

    // A fresh lease state within 30 s does not start another run.
    await vi.advanceTimersByTimeAsync(10_000);
    t.socket.hub('lease_state', t.leaseMessage());
    expect(t.socket.pendingAcks).toHaveLength(0);
    // The 30 s re-synchronisation does.
    await vi.advanceTimersByTimeAsync(20_000);
    expect(t.socket.pendingAcks).toHaveLength(3);
  });

  it('gives up on time:sync answers after 2000 ms', async () => {
    const t = setup();
    t.socket.hub('lease_state', t.leaseMessage());
    await vi.advanceTimersByTimeAsync(2000);
    await flush();
    expect(t.lease.snapshot().syncInFlight).toBe(false);
    expect(t.lease.snapshot().needsSync).toBe(true);
    expect(await t.answerSync()).toBe(3); // late answers change nothing
    expect(t.clock.ready).toBe(false);
  });

  it('keeps the best of three samples', async () => {
    const t = setup();
    t.socket.hub('auth_state', { status: 'success' });
    const now = serverNow();
    // Processing times 0, 30 and 10 ms on an instant round trip: travel 0 is impossible
    // (rtt < 0 is rejected), so the test lets 40 ms pass first.
    await vi.advanceTimersByTimeAsync(40);
    await t.answerSync((i) => {
      const processing = [0, 30, 10][i]!;
      return {
        protocolVersion: 1,
        serverReceivedAt: iso(now),
        serverSentAt: iso(now + processing),
      };
    });
    expect(t.clock.uncertaintyMs).toBe(5);
  });
});

describe('control lease: closing', () => {
  it('stops gated commands the margin before validUntil and sends the stop sequence', async () => {
    const t = setup();
    await t.openControl();
    expect(t.gate.send(OUTBOUND.profileCommand, { profile_id: 'lamp', enabled: true })).toBe(true);
    t.socket.clearSent();

    await vi.advanceTimersByTimeAsync(2749);
    expect(t.lease.isOpen()).toBe(true);
    expect(t.gate.allows('cockpit_command')).toBe(true);
    await vi.advanceTimersByTimeAsync(1);
    expect(t.lease.isOpen()).toBe(false);
    expect(t.socket.sent).toEqual([
      { event: 'profile_command', args: [{ profile_id: 'drive-brake', enabled: false }] },
      { event: 'profile_command', args: [{ profile_id: 'lamp', enabled: false }] },
    ]);
    expect(t.gate.activatedProfiles.size).toBe(0);
    expect(t.gate.send(OUTBOUND.profileCommand, { profile_id: 'lamp', enabled: true })).toBe(false);
    expect(t.events.slice(-3)).toEqual(['stopping', 'control:false', 'lost']);
  });

  it('widens the margin to 450 ms when the clock is 200 ms uncertain', async () => {
    const t = setup();
    t.socket.hub('auth_state', { status: 'success' });
    await vi.advanceTimersByTimeAsync(400);
    // 400 ms round trip, no processing: uncertainty 200 ms, estimate exact.
    await t.answerSync(() => ({
      protocolVersion: 1,
      serverReceivedAt: iso(serverNow() - 200),
      serverSentAt: iso(serverNow() - 200),
    }));
    expect(t.clock.uncertaintyMs).toBe(200);
    t.socket.hub('lease_state', t.leaseMessage());
    expect(t.lease.isOpen()).toBe(true);
    await vi.advanceTimersByTimeAsync(2549);
    expect(t.lease.isOpen()).toBe(true);
    await vi.advanceTimersByTimeAsync(1);
    expect(t.lease.isOpen()).toBe(false);
  });

  // The computer's clock is set an hour on or back while control is open (Date.now jumps, the
  // monotonic clock and the hub's clock run on): the lease ends exactly when it did before, and
  // a fresh lease state from the hub still extends it.
  it.each([
    ['forward', 3_600_000],
    ['back', -3_600_000],
  ])('a jump of the computer clock %s neither stretches nor cuts the lease', async (_, jumpMs) => {
    const monoStart = performance.now();
    const hubNow = (): number => LOCAL_START + SERVER_AHEAD_MS + (performance.now() - monoStart);
    const t = setup(() => performance.now());
    const grant = (validForMs: number) => ({
      ...t.leaseMessage(),
      serverTime: iso(hubNow()),
      validUntil: iso(hubNow() + validForMs),
    });
    t.socket.hub('lease_state', grant(3000));
    await t.answerSync(() => ({
      protocolVersion: 1,
      serverReceivedAt: iso(hubNow()),
      serverSentAt: iso(hubNow()),
    }));
    expect(t.lease.isOpen()).toBe(true);

    vi.setSystemTime(Date.now() + jumpMs);
    await vi.advanceTimersByTimeAsync(1000);
    t.socket.hub('lease_state', grant(3000));
    expect(t.lease.isOpen()).toBe(true);
    t.socket.clearSent();
    await vi.advanceTimersByTimeAsync(2749);
    expect(t.gate.send(OUTBOUND.profileCommand, { profile_id: 'lamp', enabled: true })).toBe(true);
    await vi.advanceTimersByTimeAsync(1);
    expect(t.lease.isOpen()).toBe(false);
    expect(t.gate.send(OUTBOUND.profileCommand, { profile_id: 'lamp', enabled: true })).toBe(false);
    expect(t.socket.sent.map((s) => s.args[0])).toEqual([
      { profile_id: 'lamp', enabled: true },
      { profile_id: 'drive-brake', enabled: false },
      { profile_id: 'lamp', enabled: false },
    ]);
  });

  it('keeps control while fresh lease states keep coming', async () => {
    const t = setup();
    await t.openControl();
    for (let i = 0; i < 5; i += 1) {
      await vi.advanceTimersByTimeAsync(1000);
      t.socket.hub('lease_state', t.leaseMessage());
    }
    expect(t.lease.isOpen()).toBe(true);
    expect(t.events.filter((e) => e === 'control:true')).toHaveLength(1);
  });

  it('accepts a repeated serverTime but closes on an older one', async () => {
    const t = setup();
    await t.openControl();
    const msg = t.leaseMessage();
    t.socket.hub('lease_state', msg);
    t.socket.hub('lease_state', msg);
    expect(t.lease.isOpen()).toBe(true);

    const older = { ...msg, serverTime: iso(Date.parse(msg.serverTime) - 1) };
    t.socket.hub('lease_state', older);
    expect(t.lease.isOpen()).toBe(false);
    expect(t.lease.snapshot()).toMatchObject({ lease: null, awaitingLease: true, granted: false });
    expect(t.events).toContain('stopping');
  });

  it('closes on an invalid message and reopens on the next valid one', async () => {
    const t = setup();
    await t.openControl();
    t.socket.hub('lease_state', t.leaseMessage({}, 5001));
    expect(t.lease.isOpen()).toBe(false);
    t.socket.hub('lease_state', t.leaseMessage());
    expect(t.lease.isOpen()).toBe(true);
  });

  it('ends control on a lease state that withdraws it', async () => {
    const t = setup();
    await t.openControl();
    t.socket.hub('lease_state', t.leaseMessage({ canControl: false, validUntil: null }));
    expect(t.lease.isOpen()).toBe(false);
    expect(t.events.slice(-4)).toEqual(['stopping', 'control:false', 'lost', 'lease:false']);
  });

  it('ends control on auth_state pending but lets the clock synchronise', async () => {
    const t = setup();
    t.socket.hub('auth_state', { status: 'pending' });
    expect(t.socket.framesOf('time:sync')).toHaveLength(3);
    await t.answerSync();
    t.socket.hub('lease_state', t.leaseMessage());
    expect(t.lease.isOpen()).toBe(true);

    t.socket.hub('auth_state', { status: 'pending' });
    expect(t.lease.isOpen()).toBe(false);
    expect(t.lease.snapshot().lease).toMatchObject({ canControl: false, validUntil: null });
    expect(t.events).toContain('stopping');
  });

  it('ends control on any other auth_state', async () => {
    const t = setup();
    await t.openControl();
    t.socket.hub('auth_state', { status: 'refused' });
    expect(t.lease.isOpen()).toBe(false);
    expect(t.socket.pendingAcks).toHaveLength(0);
  });

  it('ends control on a focus change until a fresh sync and lease state', async () => {
    const t = setup();
    await t.openControl();
    t.socket.clearSent();
    t.environment.change();
    // The stop sequence went out while the gate was still open; a new sync started at once.
    expect(t.socket.sent.map((f) => f.event)).toEqual([
      'profile_command',
      'time:sync',
      'time:sync',
      'time:sync',
    ]);
    expect(t.lease.isOpen()).toBe(false);
    await t.answerSync();
    expect(t.lease.isOpen()).toBe(false);
    t.socket.hub('lease_state', t.leaseMessage());
    expect(t.lease.isOpen()).toBe(true);
  });

  it('drops an answer from before the focus change', async () => {
    const t = setup();
    t.socket.hub('lease_state', t.leaseMessage());
    t.environment.change();
    // The old run is still in flight, so no second one starts; its answers now belong to an
    // older epoch and teach nothing.
    expect(t.socket.pendingAcks).toHaveLength(3);
    await t.answerSync();
    expect(t.clock.ready).toBe(false);
    t.socket.hub('lease_state', t.leaseMessage());
    expect(t.lease.isOpen()).toBe(false);
    // That lease state starts a fresh run, which opens control.
    await t.answerSync();
    expect(t.lease.isOpen()).toBe(true);
  });

  it('does not synchronise or open while hidden', async () => {
    const t = setup();
    t.environment.change(true);
    t.socket.hub('lease_state', t.leaseMessage());
    expect(t.socket.pendingAcks).toHaveLength(0);
    expect(t.lease.isOpen()).toBe(false);
    t.environment.change(false);
    await t.answerSync();
    t.socket.hub('lease_state', t.leaseMessage());
    expect(t.lease.isOpen()).toBe(true);
  });

  it('forgets activated profiles on disconnect without sending', async () => {
    const t = setup();
    await t.openControl();
    t.gate.send(OUTBOUND.profileCommand, { profile_id: 'lamp', enabled: true });
    t.socket.clearSent();
    t.socket.drop();
    expect(t.socket.sent).toEqual([]);
    expect(t.gate.activatedProfiles.size).toBe(0);
    expect(t.lease.snapshot()).toMatchObject({
      lease: null,
      authReady: false,
      needsSync: true,
      awaitingLease: true,
      epoch: 1,
    });
    // Back online: nothing is replayed.
    t.socket.acceptConnection();
    expect(t.socket.sent).toEqual([]);
  });

  it('lets profile commands pass only with a saved setup, except the stop sequence', async () => {
    const t = setup();
    t.profilesReady.current = false;
    await t.openControl();
    expect(t.gate.send(OUTBOUND.profileCommand, { profile_id: 'lamp', enabled: true })).toBe(false);
    expect(
      t.gate.send(OUTBOUND.cockpitCommand, {
        skerrit_id: 'SK-1',
        event: 'camera:fps',
        payload: '30',
      }),
    ).toBe(true);
    t.socket.clearSent();
    t.lease.dispose();
    expect(t.socket.sent).toEqual([
      { event: 'profile_command', args: [{ profile_id: 'drive-brake', enabled: false }] },
    ]);
  });

  it('refuses everything after disposal and stops listening', async () => {
    const t = setup();
    await t.openControl();
    t.lease.dispose();
    expect(t.gate.allows('lanyx:menu.get')).toBe(false);
    expect(t.gate.allows('video:discover')).toBe(true);
    expect(t.socket.listenerCount('lease_state')).toBe(0);
    expect(t.socket.listenerCount('disconnect')).toBe(0);
    t.socket.hub('lease_state', t.leaseMessage());
    expect(t.lease.isOpen()).toBe(false);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(t.socket.pendingAcks).toHaveLength(0);
  });
});
