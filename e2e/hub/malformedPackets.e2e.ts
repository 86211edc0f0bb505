// Broken Engine.IO and Socket.IO input closes the connection that sent it, and only that one:
// a well-behaved cockpit on the same hub keeps its acknowledgements and telemetry.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Socket } from 'socket.io-client';
import {
  cockpitSocket,
  rawWebSocket,
  withTimeout,
  connected,
  next,
  rawHttpRequest,
  serverCaughtUp,
  simAvailable,
  startHubSim,
  type HubSim,
} from './hubFixture';

describe.skipIf(!simAvailable)('malformed packets', () => {
  let sim: HubSim;
  let token: string;
  let witness: Socket;
  let telemetry = 0;

  beforeAll(async () => {
    sim = await startHubSim();
    token = await sim.token('op-vessa-trane');
    witness = cockpitSocket(sim.origin, token);
    witness.on('skerrit_telemetry', () => (telemetry += 1));
    await connected(witness);
    const auth = next<{ status: string }>(witness, 'auth_state');
    witness.emit('auth_cockpit', { skerrit_id: 'SKR-2041' });
    expect((await auth).status).toBe('success');
  });
  afterAll(async () => {
    witness.disconnect();
    await sim.stop();
  });

  async function witnessStillServed(): Promise<void> {
    const before = telemetry;
    const ack = (await witness.timeout(2000).emitWithAck('time:sync', {})) as {
      protocolVersion: number;
    };
    expect(ack.protocolVersion).toBe(1);
    await new Promise<void>((resolve) =>
      witness.once('skerrit_telemetry', () => {
        resolve();
      }),
    );
    expect(telemetry).toBeGreaterThan(before);
    expect(witness.connected).toBe(true);
  }

  const webSocketCases: { name: string; namespace: boolean; send: (string | Buffer)[] }[] = [
    { name: 'an unknown Engine.IO packet type', namespace: false, send: ['9hello'] },
    { name: 'an Engine.IO open packet from the client', namespace: false, send: ['0{}'] },
    {
      name: 'Socket.IO JSON cut off',
      namespace: true,
      send: ['42["profile_command",{"profile_id":'],
    },
    { name: 'an event with a reserved name', namespace: true, send: ['42["connect"]'] },
    { name: 'an event that is not an array', namespace: true, send: ['42{"event":"x"}'] },
    {
      name: 'a binary attachment nobody announced',
      namespace: true,
      send: [Buffer.from([1, 2, 3])],
    },
    {
      name: 'a text packet while attachments are awaited',
      namespace: true,
      send: ['451-["blob",{"_placeholder":true,"num":0}]', '42["time:sync",{}]'],
    },
    {
      name: 'a placeholder beyond the announced attachments',
      namespace: true,
      send: ['451-["blob",{"_placeholder":true,"num":4}]'],
    },
    { name: 'an attachment count beyond the limit', namespace: true, send: ['4599-["blob"]'] },
  ];

  it.each(webSocketCases)('closes a WebSocket that sends $name', async ({ namespace, send }) => {
    const link = await rawWebSocket(sim.origin);
    const open = await link.nextFrame();
    expect(String(open)).toMatch(/^0\{"/);
    if (namespace) {
      link.ws.send(`40${JSON.stringify({ accessToken: token })}`);
      expect(String(await link.nextFrame())).toMatch(/^40\{"sid":/);
    }
    for (const frame of send) link.ws.send(frame);
    await withTimeout(link.closed, 5000, 'closing the connection');
    await witnessStillServed();
  });

  it('closes a polling connection that posts a malformed body', async () => {
    const base = `${sim.origin}/socket.io/?EIO=4&transport=polling`;
    for (const body of ['zzz', '4a\x1e\x1e3', 'b!!!!', '']) {
      const open = await (await fetch(base)).text();
      const sid = (JSON.parse(open.slice(1)) as { sid: string }).sid;
      const post = await fetch(`${base}&sid=${sid}`, { method: 'POST', body });
      expect(post.status).toBe(400);
      const after = await fetch(`${base}&sid=${sid}`);
      expect(after.status).toBe(400);
      expect(await after.json()).toEqual({ code: 1, message: 'Session ID unknown' });
    }
    await witnessStillServed();
  });

  async function openPolling(): Promise<{ base: string; sid: string }> {
    const base = '/socket.io/?EIO=4&transport=polling';
    const open = await (await fetch(`${sim.origin}${base}`)).text();
    return { base, sid: (JSON.parse(open.slice(1)) as { sid: string }).sid };
  }

  it('closes a polling connection that holds two polls at once: the first gets a close packet, the second 400', async () => {
    const { base, sid } = await openPolling();
    const first = rawHttpRequest(sim.origin, 'GET', `${base}&sid=${sid}`);
    await first.sent;
    await serverCaughtUp(sim.origin);
    const second = await fetch(`${sim.origin}${base}&sid=${sid}`);
    expect(second.status).toBe(400);
    expect(await second.json()).toEqual({ code: 3, message: 'Bad request' });
    expect(await first.answer).toEqual({ status: 200, body: '1' });
    expect((await fetch(`${sim.origin}${base}&sid=${sid}`)).status).toBe(400);
    await witnessStillServed();
  });

  it('answers a waiting poll with a noop when the client posts a close packet, and ends the session', async () => {
    const { base, sid } = await openPolling();
    const poll = rawHttpRequest(sim.origin, 'GET', `${base}&sid=${sid}`);
    await poll.sent;
    await serverCaughtUp(sim.origin);
    const close = await fetch(`${sim.origin}${base}&sid=${sid}`, { method: 'POST', body: '1' });
    expect(close.status).toBe(200);
    expect(await close.text()).toBe('ok');
    expect(await poll.answer).toEqual({ status: 200, body: '6' });
    const after = await fetch(`${sim.origin}${base}&sid=${sid}`);
    expect(after.status).toBe(400);
    expect(await after.json()).toEqual({ code: 1, message: 'Session ID unknown' });
    await witnessStillServed();
  });

  it('refuses requests of another protocol version or transport without touching sessions', async () => {
    const cases = [
      { query: 'EIO=3&transport=polling', code: 5 },
      { query: 'EIO=4&transport=carrier-pigeon', code: 0 },
      { query: 'EIO=4&transport=polling&sid=nope', code: 1 },
    ];
    for (const { query, code } of cases) {
      const r = await fetch(`${sim.origin}/socket.io/?${query}`);
      expect(r.status).toBe(400);
      expect(((await r.json()) as { code: number }).code).toBe(code);
    }
    await witnessStillServed();
  });
});
