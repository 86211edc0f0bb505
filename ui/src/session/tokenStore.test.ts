import { beforeEach, describe, expect, it, vi } from 'vitest';
import { LEGACY_TOKEN_KEY, createTokenStore, type CredentialPort } from './tokenStore';

function memoryCredentials(initial: string | null = null, failWrites = false) {
  const box = { value: initial };
  const port: CredentialPort = {
    read: vi.fn(() => Promise.resolve(box.value)),
    write: vi.fn((token: string) => {
      if (failWrites) return Promise.reject(new Error('locked'));
      box.value = token;
      return Promise.resolve();
    }),
    remove: vi.fn(() => {
      box.value = null;
      return Promise.resolve();
    }),
  };
  return { port, box };
}

beforeEach(() => {
  localStorage.clear();
});

describe('token store', () => {
  it('moves a token left in local storage into the credential storage once', async () => {
    localStorage.setItem(LEGACY_TOKEN_KEY, 'old-token');
    const { port, box } = memoryCredentials();
    const store = createTokenStore(port);
    expect(await store.readToken()).toBe('old-token');
    expect(box.value).toBe('old-token');
    expect(localStorage.getItem(LEGACY_TOKEN_KEY)).toBeNull();
    await store.readToken();
    expect(port.write).toHaveBeenCalledTimes(1);
  });

  it('keeps the protected token when both exist and still removes the clear copy', async () => {
    localStorage.setItem(LEGACY_TOKEN_KEY, 'old-token');
    const { port, box } = memoryCredentials('new-token');
    expect(await createTokenStore(port).readToken()).toBe('new-token');
    expect(box.value).toBe('new-token');
    expect(localStorage.getItem(LEGACY_TOKEN_KEY)).toBeNull();
  });

  it('keeps the old copy when the protected storage refuses it, so nothing is lost', async () => {
    localStorage.setItem(LEGACY_TOKEN_KEY, 'old-token');
    const { port } = memoryCredentials(null, true);
    expect(await createTokenStore(port).readToken()).toBe('old-token');
    expect(localStorage.getItem(LEGACY_TOKEN_KEY)).toBe('old-token');
  });

  it('answers null when the storage cannot be read and swallows write and delete errors', async () => {
    const port: CredentialPort = {
      read: () => Promise.reject(new Error('no secret service')),
      write: () => Promise.reject(new Error('locked')),
      remove: () => Promise.reject(new Error('locked')),
    };
    const store = createTokenStore(port);
    expect(await store.readToken()).toBeNull();
    await expect(store.storeToken('t')).resolves.toBeUndefined();
    await expect(store.clearToken()).resolves.toBeUndefined();
  });

  it('stores and clears through the credential storage, never in local storage', async () => {
    const { port, box } = memoryCredentials();
    const store = createTokenStore(port);
    await store.storeToken('t1');
    expect(box.value).toBe('t1');
    expect(localStorage.length).toBe(0);
    await store.clearToken();
    expect(await store.readToken()).toBeNull();
  });
});
