import { act, renderHook } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { SessionController, type SessionDeps } from './sessionController';
import { makeToken } from './testTokens';
import { useSessionOf } from './useSession';

function controllerWith(token: string | null, profileName: string | null | undefined) {
  const deps: SessionDeps = {
    tokens: {
      readToken: () => Promise.resolve(token),
      storeToken: () => Promise.resolve(),
      clearToken: () => Promise.resolve(),
    },
    api: {
      fetchProfile: () => new Promise(() => undefined),
      fetchSkerrits: () => new Promise(() => undefined),
      probeStatus: () => new Promise(() => undefined),
    },
    caches: {
      readProfile: () =>
        profileName === undefined ? null : { supertokens_id: 'u1', name: profileName },
      writeProfile: vi.fn(),
      clearProfile: vi.fn(),
      readSkerrits: () => [],
      writeSkerrits: vi.fn(),
      clearSkerrits: vi.fn(),
      clearTorquel: vi.fn(),
    },
    attempts: {
      readNonce: () => null,
      writeNonce: vi.fn(),
      removeNonce: vi.fn(),
      readLastSignOut: () => 0,
      writeLastSignOut: vi.fn(),
    },
    diagnostic: vi.fn(),
    serviceNow: () => 0,
    wallNow: () => 0,
    timers: { setTimeout, clearTimeout, setInterval, clearInterval },
    randomBytes: (n) => new Uint8Array(n),
    openSignInPage: () => Promise.resolve(),
    log: { warn: vi.fn(), error: vi.fn() },
  };
  return new SessionController(deps);
}

describe('useSessionOf', () => {
  it.each([
    [
      'the profile name, trimmed',
      makeToken({ sub: 'u1', name: 'Claim' }),
      '  Profile  ',
      'Profile',
    ],
    [
      'the claims name without a profile',
      makeToken({ sub: 'u1', name: ' Claim ' }),
      undefined,
      'Claim',
    ],
    [
      'the claims name when the profile has none',
      makeToken({ sub: 'u1', name: 'Claim' }),
      null,
      'Claim',
    ],
    ['nothing when both are empty', makeToken({ sub: 'u1' }), '   ', null],
  ])('names the operator by %s', async (_name, token, profileName, expected) => {
    const controller = controllerWith(token, profileName);
    const { result } = renderHook(() => useSessionOf(controller));
    expect(result.current.ready).toBe(false);
    await act(() => controller.start());
    expect(result.current).toMatchObject({
      ready: true,
      authToken: token,
      isAuthenticated: true,
      operatorName: expected,
      skerritsLoading: true,
      skerritsLoaded: false,
    });
    controller.dispose();
  });

  it('is signed out with the list loaded when no token is stored', async () => {
    const controller = controllerWith(null, undefined);
    const { result } = renderHook(() => useSessionOf(controller));
    await act(() => controller.start());
    expect(result.current).toMatchObject({
      authToken: null,
      isAuthenticated: false,
      operatorName: null,
      skerrits: [],
      skerritsLoading: false,
      skerritsLoaded: true,
    });
  });

  it('counts a token without a subject as signed out', async () => {
    const controller = controllerWith(makeToken({ name: 'x' }), undefined);
    const { result } = renderHook(() => useSessionOf(controller));
    await act(() => controller.start());
    expect(result.current.isAuthenticated).toBe(false);
    expect(result.current.skerritsLoaded).toBe(true);
  });
});
