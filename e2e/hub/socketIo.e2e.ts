// The control hub speaks Socket.IO 5 / Engine.IO 4 as the official client expects: both
// transports and the upgrade, acknowledgements, binary attachments, reconnection after the hub
// drops the link, refused authentication, and the CORS answers of a credentialed browser client.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Socket } from 'socket.io-client';
import {
  cockpitSocket,
  connected,
  next,
  nextMatching,
  rawWebSocket,
  simAvailable,
  startHubSim,
  waitFor,
  type HubSim,
  type LeaseState,
} from './hubFixture';

const SKERRIT = 'SKR-2041'; // operated by op-vessa-trane in the demo scenario
const ISO = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/;

describe.skipIf(!simAvailable)('hub protocol with socket.io-client', () => {
  let sim: HubSim;
  let token: string;
  const open: Socket[] = [];
  const track = (s: Socket) => {
    open.push(s);
    return s;
  };

  beforeAll(async () => {
    sim = await startHubSim(['--hub-ping-interval', '400', '--hub-ping-timeout', '1500']);
    token = await sim.token('op-vessa-trane');
  });
  afterAll(async () => {
    for (const s of open) s.disconnect();
    await sim.stop();
  });

  const transports: { name: string; transports: string[]; expected: string }[] = [
    { name: 'websocket', transports: ['websocket'], expected: 'websocket' },
    { name: 'long-polling', transports: ['polling'], expected: 'polling' },
    {
      name: 'polling upgraded to websocket',
      transports: ['polling', 'websocket'],
      expected: 'websocket',
    },
  ];

  it.each(transports)('serves a cockpit over $name', async ({ transports: list, expected }) => {
    const socket = track(cockpitSocket(sim.origin, token, { transports: list }));
    const authState = next<{ status: string }>(socket, 'auth_state');
    const profiles = next<{ skerrit_id: string; board_preset: string; rules: { id: string }[] }>(
      socket,
      'hardware_profiles',
    );
    const status = next<{ skerrit_id: string; status: string }>(socket, 'skerrit_status');
    const lease = nextMatching<LeaseState>(socket, 'lease_state', (l) => l.canControl);
    await connected(socket);
    socket.emit('video:discover');
    socket.emit('auth_cockpit', { skerrit_id: SKERRIT });
    expect(await authState).toEqual({ status: 'success' });
    const p = await profiles;
    expect(p.skerrit_id).toBe(SKERRIT);
    expect(p.board_preset).toBe('skerrit_s3_cam');
    expect(p.rules.map((r) => r.id)).toContain('motion.forward');
    expect(await status).toEqual({ skerrit_id: SKERRIT, status: 'online' });
    const l = await lease;
    expect(l.deviceId).toBe(SKERRIT);
    expect(l.accessBasis).toBe('operator');
    const slice = Date.parse(l.validUntil!) - Date.parse(l.serverTime);
    expect(slice).toBeGreaterThan(0);
    expect(slice).toBeLessThanOrEqual(5000);

    // Several pings pass while we wait for the next lease, so the heartbeat works both ways.
    await next(socket, 'lease_state');
    const ack = (await socket.timeout(2000).emitWithAck('time:sync', {})) as Record<
      string,
      unknown
    >;
    expect(ack.protocolVersion).toBe(1);
    expect(ack.serverReceivedAt).toMatch(ISO);
    expect(ack.serverSentAt).toMatch(ISO);
    expect(Date.parse(ack.serverSentAt as string)).toBeGreaterThanOrEqual(
      Date.parse(ack.serverReceivedAt as string),
    );
    await waitFor(
      () => (socket.io.engine.transport.name === expected ? true : undefined),
      'transport',
    );
    socket.disconnect();
  });

  it('sends JPEG frames as binary attachments with their capture stamp', async () => {
    const socket = track(cockpitSocket(sim.origin, token, { transports: ['polling'] }));
    await connected(socket);
    const granted = nextMatching<LeaseState>(socket, 'lease_state', (l) => l.canControl);
    socket.emit('auth_cockpit', { skerrit_id: SKERRIT });
    await granted;
    const frame = new Promise<[Buffer, Record<string, unknown>]>((resolve) => {
      socket.once('deck:video', (bytes: Buffer, meta: Record<string, unknown>) => {
        resolve([bytes, meta]);
      });
    });
    for (const [event, payload] of [
      ['camera:framesize', '7'],
      ['camera:quality', '18'],
      ['camera:fps', '15'],
      ['camera:stream', '1'],
    ])
      socket.emit('cockpit_command', { skerrit_id: SKERRIT, event, payload });
    const [bytes, meta] = await frame;
    expect(Buffer.isBuffer(bytes)).toBe(true);
    expect(bytes.subarray(0, 2)).toEqual(Buffer.from([0xff, 0xd8]));
    expect(bytes.subarray(-2)).toEqual(Buffer.from([0xff, 0xd9]));
    expect(meta).toMatchObject({ skerrit_id: SKERRIT, width: 480, height: 320 });
    expect(meta.captured_at).toMatch(ISO);
    expect(Math.abs((meta.captured_at_ms as number) - Date.now())).toBeLessThan(2000);

    // Binary from the client is reassembled too: the hub records the event it carried.
    socket.emit('lanyx:blob', { target_id: 'T1', data: Buffer.from([1, 2, 3]) });
    const record = await waitFor(async () => {
      const r = await sim.control<{ entries: { event: string; payload: unknown }[] }>(
        'GET',
        `/hub/skerrits/${SKERRIT}/record`,
      );
      return r.entries.find((e) => e.event === 'lanyx:blob');
    }, 'the binary event in the record');
    expect(record.payload).toMatchObject({ target_id: 'T1' });
    socket.emit('cockpit_command', { skerrit_id: SKERRIT, event: 'camera:stream', payload: '0' });
    socket.disconnect();
  });

  it('reconnects by itself after the hub drops every connection', async () => {
    const socket = track(cockpitSocket(sim.origin, token, { reconnectionDelay: 100 }));
    await connected(socket);
    const firstId = socket.id;
    const lost = next<string>(socket, 'disconnect');
    let reconnectAttempts = 0;
    socket.io.on('reconnect_attempt', () => {
      reconnectAttempts += 1;
    });
    const back = lost.then(() => next(socket, 'connect'));
    await sim.control('POST', '/hub/drop', { mode: 'transport' });
    expect(await lost).toMatch(/^transport (close|error)$/);
    await back;
    expect(socket.connected).toBe(true);
    expect(reconnectAttempts).toBeGreaterThanOrEqual(1);
    expect(socket.id).not.toBe(firstId);
    // The new link works like the first one.
    const authState = next<{ status: string }>(socket, 'auth_state');
    socket.emit('auth_cockpit', { skerrit_id: SKERRIT });
    expect((await authState).status).toBe('success');
    socket.disconnect();
  });

  it.each([['websocket'], ['polling']])(
    'ends a namespace over %s with DISCONNECT when told to, and the client stays down',
    async (transport) => {
      const socket = track(cockpitSocket(sim.origin, token, { transports: [transport] }));
      await connected(socket);
      const lost = next<string>(socket, 'disconnect');
      await sim.control('POST', '/hub/drop', { mode: 'namespace' });
      expect(await lost).toBe('io server disconnect');
      expect(socket.active).toBe(false);
    },
  );

  it.each([
    { name: 'no token', auth: {}, message: 'An access token is required.' },
    {
      name: 'a forged token',
      auth: { accessToken: 'a.b.c' },
      message: 'The session token is not valid.',
    },
  ])('refuses the namespace with $name', async ({ auth, message }) => {
    const socket = track(cockpitSocket(sim.origin, '', { auth, reconnection: false }));
    const error = next<Error>(socket, 'connect_error');
    socket.connect();
    expect((await error).message).toBe(message);
    expect(socket.connected).toBe(false);
  });

  it('refuses an expired token, and a revoked one from then on', async () => {
    const expired = await sim.token('op-vessa-trane', -60);
    const socket = track(cockpitSocket(sim.origin, expired, { reconnection: false }));
    const error = next<Error>(socket, 'connect_error');
    socket.connect();
    expect((await error).message).toBe('The session has expired.');

    const doomed = await sim.token('op-vessa-trane');
    const live = track(cockpitSocket(sim.origin, doomed, { reconnection: false }));
    await connected(live);
    const lost = next<string>(live, 'disconnect');
    await sim.control('POST', '/tokens/revoke', { token: doomed });
    expect(await lost).toBe('io server disconnect');
  });

  it('closes a connection that stops answering pings', async () => {
    const link = await rawWebSocket(sim.origin);
    expect(String(await link.nextFrame())).toMatch(/^0\{/);
    const opened = Date.now();
    expect(await link.nextFrame()).toBe('2'); // the first ping, after pingInterval
    // No pong: the hub gives up pingTimeout later.
    await link.closed;
    const lived = Date.now() - opened;
    expect(lived).toBeGreaterThanOrEqual(400 + 1500 - 100);
    expect(lived).toBeLessThan(400 + 1500 + 3000);
  });

  it('answers a credentialed cross-origin polling client', async () => {
    const origin = 'http://127.0.0.1:1420';
    const preflight = await fetch(`${sim.origin}/socket.io/?EIO=4&transport=polling`, {
      method: 'OPTIONS',
      headers: {
        origin,
        'access-control-request-method': 'POST',
        'access-control-request-headers': 'content-type',
      },
    });
    expect(preflight.status).toBe(204);
    expect(preflight.headers.get('access-control-allow-origin')).toBe(origin);
    expect(preflight.headers.get('access-control-allow-credentials')).toBe('true');
    expect(preflight.headers.get('access-control-allow-methods')).toContain('POST');

    const open = await fetch(`${sim.origin}/socket.io/?EIO=4&transport=polling`, {
      headers: { origin },
    });
    expect(open.headers.get('access-control-allow-origin')).toBe(origin);
    expect(open.headers.get('access-control-allow-credentials')).toBe('true');
    const body = await open.text();
    expect(body.startsWith('0{')).toBe(true);
    const handshake = JSON.parse(body.slice(1)) as Record<string, unknown>;
    expect(handshake).toMatchObject({
      upgrades: ['websocket'],
      pingInterval: 400,
      pingTimeout: 1500,
      maxPayload: 1000000,
    });
    expect(typeof handshake.sid).toBe('string');
  });
});
