import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { deferred, type Deferred } from '../shared/testing/deferred';
import { TavruneApiError } from './accountApi';
import * as caches from './caches';
import type { OperatorProfile, Skerrit } from './records';
import { SessionController, type AttemptStore, type SessionDeps } from './sessionController';
import { skerritRecord } from './testSkerrits';
import { makeToken } from './testTokens';
import type { TokenStore } from './tokenStore';

const storage = { scheme: 'https', domain: 'storage.tavrune.test' };
const NONCE_BYTES = (n: number) => new Uint8Array(n).fill(0xab);
const NONCE = 'ab'.repeat(32);
const TOKEN_A = makeToken({ sub: 'u1', name: 'Claim Name', iat: 100 });
const TOKEN_A2 = makeToken({ sub: 'u1', iat: 200 });
const TOKEN_B = makeToken({ sub: 'u2', iat: 300 });

const skerrit = (id: string, extra: Partial<Skerrit> = {}): Skerrit =>
  skerritRecord(id, { availability: 'offline', ...extra });

/** A pending request and the abort signal it was given. */
interface Call<T> extends Deferred<T> {
  signal?: AbortSignal;
}
const call = <T>(): Call<T> => deferred<T>();

function harness(stored: string | null = null) {
  const profileCalls: Call<OperatorProfile>[] = [];
  const listCalls: Call<Skerrit[]>[] = [];
  const probeCalls: (Call<Skerrit[]> & { records: readonly Skerrit[] })[] = [];
  const api: SessionDeps['api'] = {
    fetchProfile: vi.fn((_token: string, signal?: AbortSignal) => {
      const d = call<OperatorProfile>();
      d.signal = signal;
      profileCalls.push(d);
      return d.promise;
    }),
    fetchSkerrits: vi.fn((_token: string, signal?: AbortSignal) => {
      const d = call<Skerrit[]>();
      d.signal = signal;
      listCalls.push(d);
      return d.promise;
    }),
    probeStatus: vi.fn((records: readonly Skerrit[], signal?: AbortSignal) => {
      const d = Object.assign(call<Skerrit[]>(), { records });
      d.signal = signal;
      probeCalls.push(d);
      return d.promise;
    }),
  };
  const box = { token: stored };
  const tokens: TokenStore = {
    readToken: () => Promise.resolve(box.token),
    storeToken: (t) => {
      box.token = t;
      return Promise.resolve();
    },
    clearToken: () => {
      box.token = null;
      return Promise.resolve();
    },
  };
  const attemptBox: { nonce: string | null; lastSignOut: number } = { nonce: null, lastSignOut: 0 };
  const attempts: AttemptStore = {
    readNonce: () => attemptBox.nonce,
    writeNonce: (n) => {
      attemptBox.nonce = n;
    },
    removeNonce: () => {
      attemptBox.nonce = null;
    },
    readLastSignOut: () => attemptBox.lastSignOut,
    writeLastSignOut: (s) => {
      attemptBox.lastSignOut = s;
    },
  };
  const events: string[] = [];
  const log = { warn: vi.fn(), error: vi.fn() };
  const openSignInPage = vi.fn((_nonce: string) => Promise.resolve());
  const controller = new SessionController({
    tokens,
    api,
    caches: {
      readProfile: caches.readProfileCache,
      writeProfile: caches.writeProfileCache,
      clearProfile: caches.clearProfileCache,
      readSkerrits: (t) => caches.readSkerritCache(t, storage),
      writeSkerrits: caches.writeSkerritCache,
      clearSkerrits: caches.clearSkerritCache,
      clearTorquel: caches.clearTorquelCache,
    },
    attempts,
    diagnostic: (event, status) => {
      events.push(status === undefined || status === null ? event : `${event} ${status}`);
    },
    serviceNow: () => 1_893_456_789_999,
    wallNow: () => Date.now(),
    timers: {
      setTimeout: (fn, ms) => setTimeout(fn, ms),
      clearTimeout: (h) => {
        clearTimeout(h as ReturnType<typeof setTimeout>);
      },
      setInterval: (fn, ms) => setInterval(fn, ms),
      clearInterval: (h) => {
        clearInterval(h as ReturnType<typeof setInterval>);
      },
    },
    randomBytes: NONCE_BYTES,
    openSignInPage,
    log,
  });
  return {
    controller,
    api,
    profileCalls,
    listCalls,
    probeCalls,
    box,
    attemptBox,
    events,
    log,
    openSignInPage,
  };
}

const flush = () => vi.advanceTimersByTimeAsync(0);
const link = (token: string, state?: string) =>
  `tavrune-cockpit://auth?token=${token}${state ? `&state=${state}` : ''}`;

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
});

afterEach(() => {
  vi.useRealTimers();
});

describe('start', () => {
  it('shows the cached profile and Skerrits of the stored token, then loads fresh ones', async () => {
    caches.writeProfileCache({ supertokens_id: 'u1', name: 'Cached' }, TOKEN_A);
    caches.writeSkerritCache([skerrit('s1')], TOKEN_A);
    const h = harness(TOKEN_A);
    await h.controller.start();
    expect(h.controller.getSnapshot()).toMatchObject({
      ready: true,
      authToken: TOKEN_A,
      profile: { name: 'Cached' },
      skerrits: [{ id: 's1' }],
      skerritsLoaded: false,
    });
    h.profileCalls[0]!.resolve({ supertokens_id: 'u1', name: 'Fresh', activeTorquelId: null });
    await flush();
    h.listCalls[0]!.resolve([skerrit('s1', { availability: 'online' }), skerrit('s2')]);
    await flush();
    expect(h.controller.getSnapshot()).toMatchObject({
      profile: { name: 'Fresh' },
      skerrits: [{ id: 's1', availability: 'online' }, { id: 's2' }],
      skerritsLoaded: true,
    });
    expect(caches.readProfileCache(TOKEN_A)?.name).toBe('Fresh');
    expect(caches.readSkerritCache(TOKEN_A, storage)).toHaveLength(2);
    expect(h.events).toEqual([
      'profile_request',
      'profile_loaded',
      'roster_request',
      'roster_loaded',
    ]);
  });

  it('judges a callback that arrives during start against the stored token', async () => {
    const h = harness(TOKEN_A2);
    const starting = h.controller.start();
    // Older than the stored token: refused once the stored token is known.
    h.controller.handleCallback(link(TOKEN_A));
    expect(h.events).toEqual([]);
    await starting;
    expect(h.events.filter((e) => e.startsWith('callback_'))).toEqual([
      'callback_received',
      'callback_unmatched_attempt',
    ]);
    expect(h.controller.getSnapshot().authToken).toBe(TOKEN_A2);
  });

  it('counts the list as loaded without a token and requests nothing', async () => {
    const h = harness(null);
    await h.controller.start();
    expect(h.controller.getSnapshot()).toMatchObject({
      ready: true,
      authToken: null,
      skerritsLoaded: true,
    });
    expect(h.api.fetchProfile).not.toHaveBeenCalled();
  });

  it('takes a development page token that answers the stored attempt and strips the address', async () => {
    const h = harness(TOKEN_B);
    h.attemptBox.nonce = NONCE;
    h.attemptBox.lastSignOut = 77;
    const replaceWithPath = vi.fn();
    await h.controller.start({ search: `?token=${TOKEN_A}&state=${NONCE}`, replaceWithPath });
    expect(replaceWithPath).toHaveBeenCalled();
    expect(h.controller.getSnapshot().authToken).toBe(TOKEN_A);
    expect(h.attemptBox).toEqual({ nonce: null, lastSignOut: 0 });
    await h.controller.flushTokenWrites();
    expect(h.box.token).toBe(TOKEN_A);
  });

  it.each([
    ['a state of another attempt', `?token=${TOKEN_A}&state=${'cd'.repeat(32)}`],
    ['two tokens', `?token=${TOKEN_A}&token=${TOKEN_A}&state=${NONCE}`],
  ])('refuses a development page token with %s and keeps the stored one', async (_name, search) => {
    const h = harness(TOKEN_B);
    h.attemptBox.nonce = NONCE;
    const replaceWithPath = vi.fn();
    await h.controller.start({ search, replaceWithPath });
    expect(replaceWithPath).toHaveBeenCalled();
    expect(h.controller.getSnapshot().authToken).toBe(TOKEN_B);
    expect(h.attemptBox.nonce).toBe(NONCE);
  });
});

describe('loads', () => {
  it('signs out on a 401 profile answer and never requests the list', async () => {
    caches.writeProfileCache({ supertokens_id: 'u1', name: 'Cached' }, TOKEN_A);
    const h = harness(TOKEN_A);
    await h.controller.start();
    h.profileCalls[0]!.reject(new TavruneApiError('Tavrune session is no longer authorised.', 401));
    await flush();
    expect(h.api.fetchSkerrits).not.toHaveBeenCalled();
    expect(h.events).toEqual(['profile_request', 'profile_rejected 401', 'session_cleared']);
    expect(h.controller.getSnapshot()).toMatchObject({
      authToken: null,
      profile: null,
      skerrits: [],
      skerritsLoaded: true,
    });
    await h.controller.flushTokenWrites();
    expect(h.box.token).toBeNull();
    expect(localStorage.getItem(caches.PROFILE_CACHE_KEY)).toBeNull();
    expect(h.attemptBox.lastSignOut).toBe(1_893_456_789);
  });

  it('signs out on a 403 list answer', async () => {
    const h = harness(TOKEN_A);
    await h.controller.start();
    h.profileCalls[0]!.resolve({ supertokens_id: 'u1', name: 'A' });
    await flush();
    h.listCalls[0]!.reject(new TavruneApiError('Tavrune Core Engine rejected the session.', 403));
    await flush();
    expect(h.events.slice(-2)).toEqual(['roster_rejected 403', 'session_cleared']);
    expect(h.controller.getSnapshot().authToken).toBeNull();
  });

  it('keeps the cached profile and list on other failures and reports them', async () => {
    caches.writeProfileCache({ supertokens_id: 'u1', name: 'Cached' }, TOKEN_A);
    caches.writeSkerritCache([skerrit('s1')], TOKEN_A);
    const h = harness(TOKEN_A);
    await h.controller.start();
    h.profileCalls[0]!.reject(new TavruneApiError('Profile request failed with HTTP 500.', 500));
    await flush();
    h.listCalls[0]!.reject(new TypeError('Failed to fetch'));
    await flush();
    expect(h.events).toEqual([
      'profile_request',
      'profile_failed 500',
      'roster_request',
      'roster_failed',
    ]);
    expect(h.log.error).toHaveBeenCalledWith(
      'Failed to load the Tavrune operator profile.',
      expect.any(TavruneApiError),
    );
    expect(h.log.error).toHaveBeenCalledWith(
      'Failed to load Operator Skerrits from Tavrune Core Engine.',
      expect.any(TypeError),
    );
    expect(h.controller.getSnapshot()).toMatchObject({
      authToken: TOKEN_A,
      profile: { name: 'Cached' },
      skerrits: [{ id: 's1' }],
      skerritsLoaded: true,
    });
  });

  it('drops the answers of a replaced token and aborts its load', async () => {
    const h = harness(TOKEN_A);
    await h.controller.start();
    const first = h.profileCalls[0]!;
    h.controller.handleCallback(link(TOKEN_A2));
    expect(first.signal?.aborted).toBe(true);
    first.resolve({ supertokens_id: 'u1', name: 'Stale' });
    await flush();
    expect(h.controller.getSnapshot().profile).toBeNull();
    expect(h.api.fetchSkerrits).not.toHaveBeenCalled();

    h.profileCalls[1]!.resolve({ supertokens_id: 'u1', name: 'Current' });
    await flush();
    h.listCalls[0]!.resolve([skerrit('s9')]);
    await flush();
    expect(h.controller.getSnapshot()).toMatchObject({
      authToken: TOKEN_A2,
      profile: { name: 'Current' },
      skerrits: [{ id: 's9' }],
      skerritsLoaded: true,
    });
  });

  it('a late rejection of a replaced load does not sign the new session out', async () => {
    const h = harness(TOKEN_A);
    await h.controller.start();
    h.controller.handleCallback(link(TOKEN_A2));
    h.profileCalls[0]!.reject(new TavruneApiError('gone', 401));
    await flush();
    expect(h.controller.getSnapshot().authToken).toBe(TOKEN_A2);
    expect(h.events).not.toContain('session_cleared');
  });

  it('clears the badge cache when the profile has no badge', async () => {
    localStorage.setItem(caches.TORQUEL_CACHE_KEY, '{}');
    const h = harness(TOKEN_A);
    await h.controller.start();
    h.profileCalls[0]!.resolve({ supertokens_id: 'u1', name: 'A' });
    await flush();
    expect(localStorage.getItem(caches.TORQUEL_CACHE_KEY)).toBeNull();
  });
});

describe('sign-in attempts', () => {
  it('opens one page and stores one nonce for two presses within 3000 ms', async () => {
    const h = harness(null);
    await h.controller.start();
    await h.controller.toggleAuthentication();
    await h.controller.toggleAuthentication();
    expect(h.openSignInPage).toHaveBeenCalledTimes(1);
    expect(h.openSignInPage).toHaveBeenCalledWith(NONCE);
    expect(h.attemptBox.nonce).toBe(NONCE);
    await vi.advanceTimersByTimeAsync(3000);
    await h.controller.toggleAuthentication();
    expect(h.openSignInPage).toHaveBeenCalledTimes(2);
  });

  it('forgets the attempt when the page cannot be opened and passes the error on', async () => {
    const h = harness(null);
    await h.controller.start();
    h.openSignInPage.mockRejectedValueOnce(new Error('no browser'));
    await expect(h.controller.toggleAuthentication()).rejects.toThrow('no browser');
    expect(h.events).toEqual(['browser_launch_failed']);
    expect(h.attemptBox.nonce).toBeNull();
    expect(h.controller.pendingNonce).toBeNull();
  });

  it('accepts the callback of the pending attempt and releases the launch lock', async () => {
    const h = harness(null);
    await h.controller.start();
    await h.controller.toggleAuthentication();
    h.controller.handleCallback(link(TOKEN_A, NONCE));
    expect(h.events).toEqual(['callback_received', 'callback_accepted', 'profile_request']);
    expect(h.controller.getSnapshot()).toMatchObject({ authToken: TOKEN_A, skerritsLoaded: false });
    expect(h.controller.launchLocked).toBe(false);
    expect(h.attemptBox).toEqual({ nonce: null, lastSignOut: 0 });
    await h.controller.flushTokenWrites();
    expect(h.box.token).toBe(TOKEN_A);

    // the same callback again finds the attempt gone
    h.controller.handleCallback(link(TOKEN_A, NONCE));
    expect(h.events.slice(-2)).toEqual(['callback_received', 'callback_unmatched_attempt']);
  });

  it.each([
    ['an invalid link', 'tavrune-cockpit://auth:1?token=x', 'callback_invalid_url'],
    ['a token without subject', link(makeToken({ name: 'x' })), 'callback_invalid_credential'],
    ['a state without attempt', link(TOKEN_A, NONCE), 'callback_unmatched_attempt'],
  ])('refuses %s', async (_name, url, event) => {
    const h = harness(null);
    await h.controller.start();
    h.controller.handleCallback(url);
    expect(h.events).toEqual(['callback_received', event]);
    expect(h.controller.getSnapshot().authToken).toBeNull();
  });

  it('refuses a callback without state while an attempt is pending', async () => {
    const h = harness(null);
    await h.controller.start();
    await h.controller.toggleAuthentication();
    h.controller.handleCallback(link(TOKEN_A));
    expect(h.events.at(-1)).toBe('callback_unmatched_attempt');
  });

  it('calls the same unsolicited token twice a duplicate', async () => {
    const h = harness(null);
    await h.controller.start();
    h.controller.handleCallback(link(TOKEN_A));
    h.controller.handleCallback(link(TOKEN_A));
    expect(h.events.filter((e) => e.startsWith('callback_'))).toEqual([
      'callback_received',
      'callback_accepted',
      'callback_received',
      'callback_duplicate',
    ]);
  });

  it('refuses unsolicited callbacks after an explicit sign-out in this run', async () => {
    const h = harness(TOKEN_A);
    await h.controller.start();
    await h.controller.toggleAuthentication();
    expect(h.controller.getSnapshot().authToken).toBeNull();
    h.controller.handleCallback(link(TOKEN_B));
    expect(h.events.slice(-2)).toEqual(['callback_received', 'callback_unmatched_attempt']);
  });

  it('clears the caches of another account before its loads start', async () => {
    caches.writeProfileCache({ supertokens_id: 'u1', name: 'Old' }, TOKEN_A);
    caches.writeSkerritCache([skerrit('s1')], TOKEN_A);
    localStorage.setItem(caches.TORQUEL_CACHE_KEY, '{}');
    const h = harness(TOKEN_A);
    await h.controller.start();
    h.controller.handleCallback(link(TOKEN_B));
    expect(h.controller.getSnapshot()).toMatchObject({
      authToken: TOKEN_B,
      profile: null,
      skerrits: [],
    });
    for (const key of [
      caches.PROFILE_CACHE_KEY,
      caches.SKERRIT_CACHE_KEY,
      caches.TORQUEL_CACHE_KEY,
    ]) {
      expect(localStorage.getItem(key)).toBeNull();
    }
  });
});

describe('rejectSession', () => {
  it('ends the session only for the latest token', async () => {
    const h = harness(TOKEN_A);
    await h.controller.start();
    h.controller.handleCallback(link(TOKEN_A2));
    h.controller.rejectSession(TOKEN_A);
    expect(h.controller.getSnapshot().authToken).toBe(TOKEN_A2);
    h.controller.rejectSession(TOKEN_A2);
    expect(h.controller.getSnapshot().authToken).toBeNull();
    expect(h.events.at(-1)).toBe('session_cleared');
  });
});

describe('presence refresh', () => {
  async function signedInWith(list: Skerrit[]) {
    const h = harness(TOKEN_A);
    await h.controller.start();
    h.profileCalls[0]!.resolve({ supertokens_id: 'u1', name: 'A' });
    await flush();
    h.listCalls[0]!.resolve(list);
    await flush();
    return h;
  }

  it('probes the current list every 15000 ms and applies the answer', async () => {
    const h = await signedInWith([skerrit('s1'), skerrit('s2')]);
    await vi.advanceTimersByTimeAsync(14_999);
    expect(h.probeCalls).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(h.probeCalls[0]!.records.map((r) => r.id)).toEqual(['s1', 's2']);
    h.probeCalls[0]!.resolve([skerrit('s1', { availability: 'online' }), skerrit('s2')]);
    await flush();
    expect(h.controller.getSnapshot().skerrits[0]!.availability).toBe('online');
    expect(caches.readSkerritCache(TOKEN_A, storage)[0]!.availability).toBe('online');
    await vi.advanceTimersByTimeAsync(15_000);
    expect(h.probeCalls).toHaveLength(2);
  });

  it('skips a tick while the previous refresh runs', async () => {
    const h = await signedInWith([skerrit('s1')]);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(h.probeCalls).toHaveLength(1);
  });

  it('reloads the whole list when a picture link expires within 30 s', async () => {
    const soon = new Date(Date.now() + 15_000 + 20_000).toISOString();
    const h = await signedInWith([
      skerrit('s1', { image: { url: 'https://a.storage.tavrune.test/x', expiresAt: soon } }),
    ]);
    await vi.advanceTimersByTimeAsync(15_000);
    expect(h.probeCalls).toHaveLength(0);
    expect(h.listCalls).toHaveLength(2);
  });

  it('keeps the session on a failed refresh, even a rejection', async () => {
    const h = await signedInWith([skerrit('s1')]);
    await vi.advanceTimersByTimeAsync(15_000);
    h.probeCalls[0]!.reject(new TavruneApiError('no', 401));
    await flush();
    expect(h.controller.getSnapshot().authToken).toBe(TOKEN_A);
    expect(h.log.error).toHaveBeenCalledWith(
      'Failed to refresh device presence.',
      expect.anything(),
    );
    await vi.advanceTimersByTimeAsync(15_000);
    expect(h.probeCalls).toHaveLength(2);
  });

  it('stops and aborts the running refresh on sign-out', async () => {
    const h = await signedInWith([skerrit('s1')]);
    await vi.advanceTimersByTimeAsync(15_000);
    const running = h.probeCalls[0]!;
    h.controller.signOut();
    expect(running.signal?.aborted).toBe(true);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(h.probeCalls).toHaveLength(1);
  });

  it('does not run for an empty list', async () => {
    const h = await signedInWith([]);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(h.probeCalls).toHaveLength(0);
  });
});
