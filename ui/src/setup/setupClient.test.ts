import { describe, expect, it } from 'vitest';

import { EMPTY_DECK_SETUP } from './deckSetup';
import {
  createSetupClient,
  SetupServiceError,
  setupResourceUrl,
  type FetchLike,
} from './setupClient';

interface Call {
  url: string;
  init: RequestInit;
}

function client(answer: (call: Call) => Response | Promise<Response>) {
  const calls: Call[] = [];
  const fetch: FetchLike = (url, init) => {
    const call = { url, init };
    calls.push(call);
    return Promise.resolve(answer(call));
  };
  return {
    calls,
    client: createSetupClient({ baseUrl: () => 'http://127.0.0.1:9/setup/', fetch }),
  };
}

const json = (status: number, body: unknown): Response =>
  new Response(typeof body === 'string' ? body : JSON.stringify(body), { status });

async function failure(promise: Promise<unknown>): Promise<SetupServiceError> {
  try {
    await promise;
  } catch (error) {
    if (error instanceof SetupServiceError) return error;
    throw error;
  }
  throw new Error('expected a failure');
}

describe('setup service client', () => {
  it('encodes the Skerrit id into the resource', () => {
    expect(setupResourceUrl('https://w.example/base', 'SK 1/2')).toBe(
      'https://w.example/base/api/device/SK%201%2F2/control-deck',
    );
  });

  it('loads with the session headers, no cookies and no cache', async () => {
    const t = client(() =>
      json(200, {
        success: true,
        can_edit: true,
        board_preset: 'skerrit_v05',
        control_deck: { revision: 4, bindings: { 'motion.brake': 'brake' } },
        profiles: [{ id: 'brake' }, { id: 'brake' }, 7],
      }),
    );
    const snapshot = await t.client.load('SK-1', 'tok');
    expect(t.calls[0]!.url).toBe('http://127.0.0.1:9/setup/api/device/SK-1/control-deck');
    expect(t.calls[0]!.init).toMatchObject({
      method: 'GET',
      credentials: 'omit',
      cache: 'no-store',
      headers: {
        Accept: 'application/json',
        Authorization: 'Bearer tok',
        rid: 'session',
        'st-auth-mode': 'header',
      },
    });
    expect(t.calls[0]!.init.headers).not.toHaveProperty('Content-Type');
    expect(snapshot).toEqual({
      setup: { ...EMPTY_DECK_SETUP, revision: 4, bindings: { 'motion.brake': 'brake' } },
      canEdit: true,
      boardPreset: 'skerrit_v05',
      profiles: [{ id: 'brake' }],
    });
  });

  it.each([
    [
      { success: true, control_deck: null, can_edit: 'yes' },
      { setup: null, canEdit: false, boardPreset: null },
    ],
    [
      { success: true, control_deck: [], board_preset: '' },
      { setup: null, canEdit: false, boardPreset: null },
    ],
  ])('reads %j as nothing saved', async (body, expected) => {
    const t = client(() => json(200, body));
    expect(await t.client.load('SK-1', 'tok')).toMatchObject(expected);
  });

  it.each<[string, number, unknown, string, string]>([
    ['401', 401, {}, 'unauthorized', 'Your session has expired. Sign in again.'],
    ['403', 403, { error: { message: '  Renters only.  ' } }, 'forbidden', 'Renters only.'],
    [
      '404',
      404,
      'not json',
      'not-found',
      'Welkard has no Control Deck setup service for this Skerrit.',
    ],
    ['413', 413, { error: { message: ' ' } }, 'rejected', 'Welkard rejected this setup.'],
    ['409 on a load', 409, {}, 'unavailable', 'Welkard is unavailable. Try again.'],
    ['500', 500, { error: 'boom' }, 'unavailable', 'Welkard is unavailable. Try again.'],
    [
      '200 without success',
      200,
      { success: false },
      'unavailable',
      'Welkard is unavailable. Try again.',
    ],
    ['200 with an array', 200, [1], 'unavailable', 'Welkard is unavailable. Try again.'],
    [
      'a long message',
      502,
      { error: { message: 'x'.repeat(300) } },
      'unavailable',
      'x'.repeat(160),
    ],
  ])('fails a load on %s', async (_name, status, body, reason, message) => {
    const t = client(() => json(status, body));
    const error = await failure(t.client.load('SK-1', 'tok'));
    expect([error.reason, error.message]).toEqual([reason, message]);
  });

  it('reports a network error as unavailable and passes an abort through', async () => {
    const down = createSetupClient({
      baseUrl: () => 'http://127.0.0.1:9',
      fetch: () => Promise.reject(new TypeError('Failed to fetch')),
    });
    expect((await failure(down.load('SK-1', 'tok'))).reason).toBe('unavailable');

    const controller = new AbortController();
    controller.abort();
    const aborting = createSetupClient({
      baseUrl: () => 'http://127.0.0.1:9',
      fetch: () => Promise.reject(new DOMException('aborted', 'AbortError')),
    });
    await expect(aborting.load('SK-1', 'tok', controller.signal)).rejects.toMatchObject({
      name: 'AbortError',
    });
  });

  it('saves the working copy in wire form with its base revision', async () => {
    const t = client(() =>
      json(200, {
        success: true,
        control_deck: { revision: 6, widgets: { servo: 'servo-slider' } },
      }),
    );
    const stored = await t.client.save('SK-1', 'tok', 5, { ...EMPTY_DECK_SETUP, revision: 5 });
    expect(t.calls[0]!.init.method).toBe('PUT');
    expect(t.calls[0]!.init.headers).toMatchObject({ 'Content-Type': 'application/json' });
    expect(t.calls[0]!.init.body).toBe(
      JSON.stringify({
        base_revision: 5,
        config: { widgets: { servo: 'native' }, bindings: {}, control_keys: {}, shortcuts: [] },
      }),
    );
    expect(stored).toMatchObject({ revision: 6, servoWidget: 'servo-slider' });
  });

  it('carries the latest setup of a conflict, and fails an unreadable save answer', async () => {
    const conflict = client(() => json(409, { success: false, control_deck: { revision: 9 } }));
    const error = await failure(conflict.client.save('SK-1', 'tok', 5, EMPTY_DECK_SETUP));
    expect(error.reason).toBe('conflict');
    expect(error.latest?.revision).toBe(9);

    const unreadable = client(() => json(200, { success: true, control_deck: 'ok' }));
    const bad = await failure(unreadable.client.save('SK-1', 'tok', 5, EMPTY_DECK_SETUP));
    expect([bad.reason, bad.message]).toEqual([
      'unavailable',
      'Welkard returned an unreadable setup.',
    ]);
  });
});
