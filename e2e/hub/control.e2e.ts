// What the hub does with cockpits: the lease_state stream and exclusive control, renter windows,
// the Skerrit's dead man, the record of received commands, and the injected faults.
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import type { Socket } from 'socket.io-client';
import {
  cockpitSocket,
  connected,
  next,
  nextMatching,
  simAvailable,
  startHubSim,
  waitFor,
  type HubSim,
  type LeaseState,
  type RecordEntry,
} from './hubFixture';

const OPERATED = 'SKR-2041'; // vessa: operator, orrin: registrar
const RENTED = 'SKR-5120'; // vessa: renter with a lease from two days ago to five days ahead

interface SkerritView {
  speed: number;
  inputs: { forward: number; brake: boolean };
  controller: string | null;
  lights: { headlight1: number };
}

describe.skipIf(!simAvailable)('hub behaviour', () => {
  let sim: HubSim;
  const tokens: Record<string, string> = {};
  const open: Socket[] = [];

  beforeAll(async () => {
    sim = await startHubSim(['--hub-lease-slice', '1500', '--hub-lease-interval', '500']);
    for (const subject of ['op-vessa-trane', 'op-orrin-kade'])
      tokens[subject] = await sim.token(subject);
  });
  afterEach(async () => {
    for (const s of open.splice(0)) s.disconnect();
    await sim.control('DELETE', '/hub/faults');
    await sim.control('POST', '/clock', { shift_ms: 0 });
  });
  afterAll(async () => {
    await sim.stop();
  });

  async function cockpit(
    subject: string,
    skerritId: string,
    token = tokens[subject],
  ): Promise<Socket> {
    const socket = cockpitSocket(sim.origin, token);
    open.push(socket);
    await connected(socket);
    const auth = next<{ status: string }>(socket, 'auth_state');
    socket.emit('auth_cockpit', { skerrit_id: skerritId });
    await auth;
    return socket;
  }
  const granted = (s: Socket) => nextMatching<LeaseState>(s, 'lease_state', (l) => l.canControl);
  const skerrit = async (id: string) =>
    (await sim.control<{ skerrit: SkerritView }>('GET', `/hub/skerrits/${id}`)).skerrit;
  const stops = async (id: string) =>
    (
      await sim.control<{ stops: { cause: string; cockpit: string }[] }>(
        'GET',
        `/hub/skerrits/${id}/stops`,
      )
    ).stops;

  it('streams lease_state about twice per lease slice and gives control to one cockpit at a time', async () => {
    const first = await cockpit('op-vessa-trane', OPERATED);
    const lease = await granted(first);
    expect(lease.accessBasis).toBe('operator');
    const slice = Date.parse(lease.validUntil!) - Date.parse(lease.serverTime);
    expect(slice).toBe(1500);
    expect(lease.lease).toBeNull();

    const second = await cockpit('op-orrin-kade', OPERATED);
    const refused = await next<LeaseState>(second, 'lease_state');
    expect(refused).toMatchObject({
      accessBasis: 'registrar',
      canControl: false,
      validUntil: null,
    });

    // The stream keeps coming while the first cockpit holds control.
    const times: number[] = [];
    await new Promise<void>((resolve) => {
      const on = (l: LeaseState) => {
        expect(l.canControl).toBe(true);
        times.push(Date.parse(l.serverTime));
        if (times.length === 3) {
          first.off('lease_state', on);
          resolve();
        }
      };
      first.on('lease_state', on);
    });
    // Each renewal comes before the previous grant (1500 ms) runs out.
    for (let i = 1; i < times.length; i++) expect(times[i] - times[i - 1]).toBeLessThan(1500);

    const firstId = first.id;
    const takeOver = granted(second);
    first.disconnect();
    expect((await takeOver).accessBasis).toBe('registrar');
    const stopped = await waitFor(
      async () => (await stops(OPERATED)).find((s) => s.cockpit === firstId),
      'the dead-man stop of the first cockpit',
    );
    expect(stopped.cause).toBe('link dropped');
  });

  it('lets a renter drive only inside the lease', async () => {
    // A token that outlives the clock shift below (the hub ends links whose token expires).
    const longLived = await sim.token('op-vessa-trane', 8 * 24 * 3600);
    const socket = await cockpit('op-vessa-trane', RENTED, longLived);
    const inside = await granted(socket);
    expect(inside.accessBasis).toBe('renter');
    expect(inside.lease).not.toBeNull();
    expect(Date.parse(inside.validUntil!)).toBeLessThanOrEqual(Date.parse(inside.lease!.expiresAt));
    expect(Date.parse(inside.serverTime)).toBeGreaterThanOrEqual(
      Date.parse(inside.lease!.startedAt),
    );

    // Six days on, the lease is over: the hub says pending and withholds control.
    const pending = nextMatching<{ status: string }>(
      socket,
      'auth_state',
      (a) => a.status === 'pending',
    );
    const outside = nextMatching<LeaseState>(socket, 'lease_state', (l) => !l.canControl);
    await sim.control('POST', '/clock', { shift_ms: 6 * 24 * 3600 * 1000 });
    await pending;
    expect(await outside).toMatchObject({ accessBasis: 'renter', validUntil: null });

    const back = nextMatching<{ status: string }>(
      socket,
      'auth_state',
      (a) => a.status === 'success',
    );
    await sim.control('POST', '/clock', { shift_ms: 0 });
    await back;
    await granted(socket);
  });

  it('stops a driving Skerrit when the lease_state stream stops, and logs why', async () => {
    const socket = await cockpit('op-vessa-trane', OPERATED);
    await granted(socket);
    await sim.control('DELETE', `/hub/skerrits/${OPERATED}/stops`);
    const result = next<{ success: boolean }>(socket, 'hardware_profile_result');
    socket.emit('profile_command', { profile_id: 'motion.forward', enabled: true, value: 80 });
    expect((await result).success).toBe(true);
    await waitFor(
      async () => ((await skerrit(OPERATED)).speed > 0.5 ? true : undefined),
      'driving',
    );

    await sim.control('POST', '/hub/faults', { lease: 'withhold' });
    const stop = await waitFor(async () => (await stops(OPERATED))[0], 'a dead-man stop', 5000);
    expect(stop).toMatchObject({ cause: 'lease lapsed', cockpit: socket.id });
    await waitFor(
      async () => ((await skerrit(OPERATED)).speed === 0 ? true : undefined),
      'standing still',
    );
    expect((await skerrit(OPERATED)).inputs.forward).toBe(0);

    // Without a live lease the Skerrit refuses to move again.
    const refused = next<{ success: boolean; error: string }>(socket, 'hardware_profile_result');
    socket.emit('profile_command', { profile_id: 'motion.forward', enabled: true, value: 80 });
    expect(await refused).toMatchObject({ success: false, error: 'NO CONTROL' });
  });

  it('stops on the stop sequence and records exactly what the cockpit sent', async () => {
    await sim.control('DELETE', `/hub/skerrits/${OPERATED}/record`);
    await sim.control('DELETE', `/hub/skerrits/${OPERATED}/stops`);
    const socket = cockpitSocket(sim.origin, tokens['op-vessa-trane']);
    open.push(socket);
    await connected(socket);
    const lease = granted(socket);
    socket.emit('video:discover');
    socket.emit('auth_cockpit', { skerrit_id: OPERATED });
    socket.emit('video:discover');
    await lease;
    const sent: [string, unknown][] = [
      ['profile_command', { profile_id: 'motion.forward', enabled: true, value: 60 }],
      ['profile_command', { profile_id: 'light.low.100', enabled: true }],
      ['profile_command', { profile_id: 'motion.brake', enabled: false }],
      ['profile_command', { profile_id: 'motion.forward', enabled: false }],
      ['profile_command', { profile_id: 'motion.reverse', enabled: false }],
      ['profile_command', { profile_id: 'motion.left', enabled: false }],
      ['profile_command', { profile_id: 'motion.right', enabled: false }],
      ['cockpit_command', { skerrit_id: OPERATED, event: 'camera:stream', payload: '0' }],
      ['profile_command', { profile_id: 'no.such.profile', enabled: true }],
    ];
    for (const [event, payload] of sent) socket.emit(event, payload);

    const entries = await waitFor(async () => {
      const r = await sim.control<{ entries: RecordEntry[] }>(
        'GET',
        `/hub/skerrits/${OPERATED}/record`,
      );
      const mine = r.entries.filter((e) => e.cockpit === socket.id && e.event !== 'time:sync');
      return mine.length >= 3 + sent.length ? mine : undefined;
    }, 'the record');
    expect(entries.map((e) => [e.event, e.payload])).toEqual([
      ['video:discover', null],
      ['auth_cockpit', { skerrit_id: OPERATED }],
      ['video:discover', null],
      ...sent,
    ]);
    expect(entries.map((e) => e.result ?? '')).toEqual([
      '',
      'success',
      '',
      'ok',
      'ok',
      'ok',
      'ok',
      'ok',
      'ok',
      'ok',
      'ok',
      'UNKNOWN PROFILE',
    ]);
    for (let i = 1; i < entries.length; i++)
      expect(entries[i].seq).toBeGreaterThan(entries[i - 1].seq);
    expect((await stops(OPERATED)).map((s) => s.cause)).toEqual(['stop sequence']);
    expect((await skerrit(OPERATED)).lights.headlight1).toBe(100);
  });

  it('sends telemetry with an integer seq in the Skerrit firmware spelling', async () => {
    const socket = await cockpit('op-vessa-trane', OPERATED);
    const a = await next<Record<string, unknown>>(socket, 'skerrit_telemetry');
    const b = await next<Record<string, unknown>>(socket, 'skerrit_telemetry');
    expect(Number.isInteger(a.seq)).toBe(true);
    expect(b.seq).toBe((a.seq as number) + 1);
    expect(a).toMatchObject({ skerrit_id: OPERATED, network_connected: true });
    expect(typeof a.voltage_v).toBe('number');

    await sim.control('POST', `/hub/skerrits/${OPERATED}/telemetry-style`, { style: 'strings' });
    const text = await nextMatching<Record<string, unknown>>(
      socket,
      'skerrit_telemetry',
      (t) => 'data' in t,
    );
    expect(text.robot_id).toBe(OPERATED);
    expect(typeof (text.data as Record<string, unknown>).battery_voltage).toBe('string');
    await sim.control('POST', `/hub/skerrits/${OPERATED}/telemetry-style`, { style: 'flat' });
  });

  it('shows the injected faults', async () => {
    const socket = await cockpit('op-vessa-trane', OPERATED);
    await granted(socket);

    await sim.control('POST', '/hub/faults', { time_sync: 'backwards' });
    const backwards = (await socket.timeout(2000).emitWithAck('time:sync', {})) as Record<
      string,
      string
    >;
    expect(Date.parse(backwards.serverSentAt)).toBeLessThan(Date.parse(backwards.serverReceivedAt));

    await sim.control('POST', '/hub/faults', { time_sync: 'delay:400' });
    const asked = Date.now();
    await socket.timeout(2000).emitWithAck('time:sync', {});
    expect(Date.now() - asked).toBeGreaterThanOrEqual(390);

    await sim.control('POST', '/hub/faults', { time_sync: 'silent' });
    await expect(socket.timeout(600).emitWithAck('time:sync', {})).rejects.toThrow();

    // A stale lease state goes back behind the newest one already delivered (states sent
    // before the fault took effect may still be on their way, so wait for the one that does).
    const newest = await next<LeaseState>(socket, 'lease_state');
    await sim.control('POST', '/hub/faults', { time_sync: 'normal', lease: 'stale' });
    await nextMatching<LeaseState>(
      socket,
      'lease_state',
      (state) => Date.parse(state.serverTime) < Date.parse(newest.serverTime),
    );

    await sim.control('POST', '/hub/faults', { lease: 'invalid:window' });
    const invalid = await next<LeaseState>(socket, 'lease_state');
    expect(Date.parse(invalid.validUntil!) - Date.parse(invalid.serverTime)).toBeGreaterThan(5000);

    await sim.control('POST', '/hub/faults', { lease: 'normal', telemetry: 'malformed' });
    const broken = await next<Record<string, unknown>>(socket, 'skerrit_telemetry');
    expect(Number.isInteger(broken.seq)).toBe(false);

    await sim.control('POST', '/hub/faults', { telemetry: 'stop' });
    // A round trip on the same connection: every message sent before the fault arrives first.
    await socket.timeout(5000).emitWithAck('time:sync', {});
    let quiet = true;
    const onTelemetry = () => (quiet = false);
    socket.on('skerrit_telemetry', onTelemetry);
    await new Promise((r) => setTimeout(r, 600));
    socket.off('skerrit_telemetry', onTelemetry);
    expect(quiet).toBe(true);

    await sim.control('POST', '/hub/faults', { telemetry: 'normal', auth: 'refuse' });
    const refused = next<{ status: string }>(socket, 'auth_state');
    socket.emit('auth_cockpit', { skerrit_id: OPERATED });
    expect((await refused).status).toBe('refused');

    await expect(sim.control('POST', '/hub/faults', { lease: 'sometimes' })).rejects.toThrow(
      /lease/,
    );
    await expect(sim.control('POST', '/hub/faults', { weather: 'rain' })).rejects.toThrow(
      /unknown fault/,
    );
  });

  it('a malformed frame makes the client drop the link and come back', async () => {
    const socket = await cockpit('op-vessa-trane', OPERATED);
    const lost = next<string>(socket, 'disconnect');
    await sim.control('POST', '/hub/malformed', { kind: 'frame' });
    expect(await lost).toBe('parse error');
    await next(socket, 'connect');
  });
});

describe.skipIf(!simAvailable)('hub faults from the command line', () => {
  let sim: HubSim;
  beforeAll(async () => {
    sim = await startHubSim(['--hub-fault', 'auth=refuse', '--hub-fault', 'time_sync=version']);
  });
  afterAll(async () => {
    await sim.stop();
  });

  it('starts with the faults it was given', async () => {
    const socket = cockpitSocket(sim.origin, await sim.token('op-vessa-trane'));
    await connected(socket);
    const refused = next<{ status: string; reason: string }>(socket, 'auth_state');
    socket.emit('auth_cockpit', { skerrit_id: OPERATED });
    expect(await refused).toEqual({ status: 'refused', reason: 'REFUSED' });
    const ack = (await socket.timeout(2000).emitWithAck('time:sync', {})) as {
      protocolVersion: number;
    };
    expect(ack.protocolVersion).toBe(2);
    socket.disconnect();
    const faults = await sim.control<{ faults: Record<string, string> }>('GET', '/hub/faults');
    expect(faults.faults).toMatchObject({ auth: 'refuse', time_sync: 'version', lease: 'normal' });
  });
});
