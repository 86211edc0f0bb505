import { describe, expect, it, vi } from 'vitest';
import { TavruneApiError, createAccountClient, isAbort, isAuthRejection } from './accountApi';
import type { Skerrit } from './records';
import type { FetchLike } from './serviceFetch';
import { skerritRecord } from './testSkerrits';
import { makeToken } from './testTokens';

const BASE = 'https://api.tavrune.test/';
const storage = { scheme: 'https', domain: 'storage.tavrune.test' };
const token = makeToken({ sub: 'u1' });
const BADGE_ID = '0a1b2c3d-0000-4000-8000-0000000000ff';

type Route = (url: string, init: RequestInit) => Response | Promise<Response>;

function json(body: unknown, status = 200) {
  return new Response(JSON.stringify(body), {
    status,
    headers: { 'content-type': 'application/json' },
  });
}

function client(routes: Record<string, Route>) {
  const calls: { url: string; init: RequestInit }[] = [];
  const fetch = vi.fn<FetchLike>((url, init) => {
    calls.push({ url, init });
    const path = url.slice(BASE.length - 1);
    const route = routes[path];
    if (!route) return Promise.reject(new TypeError(`no route ${path}`));
    return Promise.resolve(route(url, init));
  });
  return { api: createAccountClient({ baseUrl: BASE, storage, fetch }), calls };
}

const online = (id: string) => () =>
  json({ success: true, data: { id, connectionStatus: 'online' } });

describe('fetchProfile', () => {
  it('sends the bearer token and session headers without cookies or cache', async () => {
    const { api, calls } = client({
      '/v1/auth/profile': () => json({ success: true, data: { name: 'Ada' } }),
    });
    await expect(api.fetchProfile(token)).resolves.toEqual({ supertokens_id: 'u1', name: 'Ada' });
    expect(calls[0]!.url).toBe('https://api.tavrune.test/v1/auth/profile');
    expect(calls[0]!.init).toMatchObject({
      method: 'GET',
      credentials: 'omit',
      cache: 'no-store',
      headers: { Authorization: `Bearer ${token}`, rid: 'session', 'st-auth-mode': 'header' },
    });
  });

  it.each([
    [401, json({}, 401), 'Tavrune session is no longer authorised.', 401],
    [403, json({}, 403), 'Tavrune session is no longer authorised.', 403],
    [500, json({}, 500), 'Profile request failed with HTTP 500.', 500],
    [
      'success false',
      json({ success: false, data: { name: 'A' } }),
      'Profile response did not contain a valid profile.',
      502,
    ],
    [
      'not JSON',
      new Response('<html>', { status: 200 }),
      'Profile response did not contain a valid profile.',
      502,
    ],
    [
      'no name member',
      json({ success: true, data: {} }),
      'Profile response did not contain a valid profile.',
      502,
    ],
  ])('%s fails with its message and status', async (_name, response, message, status) => {
    const { api } = client({ '/v1/auth/profile': () => response });
    const error = await api.fetchProfile(token).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(TavruneApiError);
    expect(error).toMatchObject({ message, status });
  });

  it('refuses a profile for a token without a subject', async () => {
    const { api } = client({
      '/v1/auth/profile': () => json({ success: true, data: { name: 'A' } }),
    });
    await expect(
      api.fetchProfile(makeToken({ supertokens_id: null, sub: 'u1' })),
    ).rejects.toMatchObject({
      status: 502,
    });
  });

  it('passes a network failure on as it is', async () => {
    const { api } = client({});
    const error = await api.fetchProfile(token).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(TypeError);
  });
});

describe('fetchSkerrits', () => {
  const entry = (id: string, extra: Record<string, unknown> = {}) => ({
    id,
    kind: 'skerrit',
    roles: ['operator'],
    ...extra,
  });

  it.each([
    ['a bare array', [entry('a')]],
    ['devices', { devices: [entry('a')] }],
    ['assets', { assets: [entry('a')] }],
    ['skerrits inside data', { data: { skerrits: [entry('a')] } }],
    ['the first array member in order', { skerrits: [], devices: 'x', assets: [entry('a')] }],
  ])('finds the list in %s', async (_name, body) => {
    const { api } = client({
      '/v1/me/devices': () => json(body),
      '/v1/device/a/status': online('a'),
    });
    await expect(api.fetchSkerrits(token)).resolves.toMatchObject([
      { id: 'a', availability: 'online' },
    ]);
  });

  it.each([
    ['items only', { data: { items: [entry('a')] } }],
    ['an object', { data: {} }],
    ['not JSON', 'nope'],
  ])('refuses %s as an invalid devices list', async (_name, body) => {
    const { api } = client({
      '/v1/me/devices': () => (typeof body === 'string' ? new Response(body) : json(body)),
    });
    await expect(api.fetchSkerrits(token)).rejects.toMatchObject({
      message: 'Tavrune Core Engine returned an invalid devices list.',
      status: 502,
    });
  });

  it.each([
    [401, 'Tavrune Core Engine rejected the session.'],
    [403, 'Tavrune Core Engine rejected the session.'],
    [503, 'Tavrune Core Engine devices request failed with HTTP 503.'],
  ])('status %i fails with "%s"', async (status, message) => {
    const { api } = client({ '/v1/me/devices': () => json({}, status) });
    await expect(api.fetchSkerrits(token)).rejects.toMatchObject({ message, status });
  });

  it('keeps only Skerrits with an access role and probes each of them', async () => {
    const body = {
      devices: [
        entry('keep', { kind: 'SKERRIT', roles: ['renter', 'operator'] }),
        entry('dock', { kind: 'dock' }),
        entry('viewer', { roles: ['viewer'] }),
        entry('noroles', { roles: 'operator' }),
        { kind: 'skerrit', roles: ['operator'] },
        'junk',
        entry('odd/id', { roles: ['registrar'], status: { connectionStatus: 'online' } }),
      ],
    };
    const { api, calls } = client({
      '/v1/me/devices': () => json(body),
      '/v1/device/keep/status': online('keep'),
      '/v1/device/odd%2Fid/status': () => json({}, 500),
    });
    const list = await api.fetchSkerrits(token);
    expect(list.map((s) => [s.id, s.accessBasis, s.accessDetail, s.availability])).toEqual([
      ['keep', 'operator', 'CITY OPERATOR VERIFIED', 'online'],
      ['odd/id', 'registrar', 'DEVICE REGISTRAR VERIFIED', 'offline'],
    ]);
    expect(calls.map((c) => c.url.slice(BASE.length - 1))).toEqual([
      '/v1/me/devices',
      '/v1/device/keep/status',
      '/v1/device/odd%2Fid/status',
    ]);
  });

  it.each([
    ['extra members', { url: 'x', expiresAt: 'y', z: 1 }],
    [
      'a link outside the object storage',
      { url: 'https://elsewhere.example/a.png', expiresAt: '2030-01-01T00:00:00Z' },
    ],
    ['a text', 'https://bucket.storage.tavrune.test/a.png'],
  ])('fails the whole list as an unusable answer on one image with %s', async (_, image) => {
    const { api, calls } = client({
      '/v1/me/devices': () => json([entry('a'), entry('b', { image })]),
      '/v1/device/a/status': online('a'),
    });
    const error: unknown = await api.fetchSkerrits(token).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(TavruneApiError);
    expect((error as TavruneApiError).message).toBe('Invalid entity image.');
    expect((error as TavruneApiError).status).toBe(502);
    expect(calls.map((c) => c.url.slice(BASE.length - 1))).toEqual(['/v1/me/devices']);
  });
});

describe('probeStatus', () => {
  const record = (id: string): Skerrit => skerritRecord(id, { availability: 'maintenance' });

  it.each([
    ['online', json({ success: true, data: { id: 's', connectionStatus: 'online' } }), 'online'],
    ['another id', json({ data: { id: 'other', connectionStatus: 'online' } }), 'offline'],
    ['offline', json({ data: { id: 's', connectionStatus: 'offline' } }), 'offline'],
    ['status text not exact', json({ data: { id: 's', connectionStatus: 'ONLINE' } }), 'offline'],
    ['no data', json({ id: 's', connectionStatus: 'online' }), 'offline'],
    ['an error status', json({ data: { id: 's', connectionStatus: 'online' } }, 500), 'offline'],
    ['a body that is not JSON', new Response('??'), 'offline'],
  ])(
    'a probe answer with %s (maintenance never survives)',
    async (_name, response, availability) => {
      const { api, calls } = client({ '/v1/device/s/status': () => response });
      await expect(api.probeStatus([record('s')])).resolves.toMatchObject([{ availability }]);
      expect(calls[0]!.init).toEqual({ method: 'GET', cache: 'no-store', signal: null });
    },
  );

  it('marks a failed request offline and keeps the order of the list', async () => {
    let release!: () => void;
    const slow = new Promise<void>((r) => (release = r));
    const { api } = client({
      '/v1/device/a/status': async () => {
        await slow;
        return json({ data: { id: 'a', connectionStatus: 'online' } });
      },
      '/v1/device/c/status': online('c'),
    });
    const answer = api.probeStatus([record('a'), record('b'), record('c')]);
    release();
    expect((await answer).map((s) => [s.id, s.availability])).toEqual([
      ['a', 'online'],
      ['b', 'offline'],
      ['c', 'online'],
    ]);
  });

  it('passes an abort on instead of answering offline', async () => {
    const controller = new AbortController();
    const { api } = client({
      '/v1/device/a/status': () => {
        controller.abort();
        throw new DOMException('aborted', 'AbortError');
      },
    });
    const error = await api.probeStatus([record('a')], controller.signal).catch((e: unknown) => e);
    expect(isAbort(error)).toBe(true);
  });
});

describe('fetchTorquel', () => {
  const badge = {
    id: BADGE_ID.toUpperCase(),
    pixels: Array<number>(4096).fill(1),
    palette: ['#000000', { hex: '#FFffFF' }],
  };

  it('answers null without a request for an id that is no UUID', async () => {
    const { api, calls } = client({});
    await expect(api.fetchTorquel('not-a-uuid')).resolves.toBeNull();
    expect(calls).toHaveLength(0);
  });

  it('reads a badge with colour objects and lower-cases its id', async () => {
    const { api, calls } = client({
      [`/v1/torquel/${BADGE_ID}`]: () => json({ success: true, data: { torquel: badge } }),
    });
    await expect(api.fetchTorquel(BADGE_ID)).resolves.toEqual({
      id: BADGE_ID,
      pixels: badge.pixels,
      palette: ['#000000', '#FFffFF'],
    });
    expect(calls[0]!.init).toMatchObject({ credentials: 'omit', cache: 'no-store' });
    expect(calls[0]!.init.headers).toBeUndefined();
  });

  it.each([
    [404, json({}, 404), null],
    [500, json({}, 500), 'Torquel request failed with HTTP 500.'],
    [
      'success missing',
      json({ data: { torquel: badge } }),
      'Torquel response did not contain a valid torquel.',
    ],
    [
      'one colour',
      json({ success: true, data: { torquel: { ...badge, palette: ['#000000'] } } }),
      'Torquel response did not contain a valid torquel.',
    ],
    [
      'pixel 16',
      json({
        success: true,
        data: { torquel: { ...badge, pixels: [...badge.pixels.slice(1), 16] } },
      }),
      'Torquel response did not contain a valid torquel.',
    ],
    [
      'another id',
      json({ success: true, data: { torquel: { ...badge, id: 'x' } } }),
      'Torquel response did not contain a valid torquel.',
    ],
  ])('torquel answer %s', async (_name, response, expected) => {
    const { api } = client({ [`/v1/torquel/${BADGE_ID}`]: () => response });
    const result = await api.fetchTorquel(BADGE_ID).catch((e: unknown) => e);
    if (expected === null) expect(result).toBeNull();
    else
      expect(result).toMatchObject({
        message: expected,
        status: typeof _name === 'number' ? _name : 502,
      });
  });
});

describe('error kinds', () => {
  it.each([
    [new TavruneApiError('x', 401), true, false],
    [new TavruneApiError('x', 403), true, false],
    [new TavruneApiError('x', 502), false, false],
    [new DOMException('stop', 'AbortError'), false, true],
    [new Error('plain'), false, false],
    ['AbortError', false, false],
  ])('%s: rejection %s, abort %s', (error, rejection, abort) => {
    expect(isAuthRejection(error)).toBe(rejection);
    expect(isAbort(error)).toBe(abort);
  });
});
