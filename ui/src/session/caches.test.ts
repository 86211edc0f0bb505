import { beforeEach, describe, expect, it } from 'vitest';
import {
  PROFILE_CACHE_KEY,
  PROFILE_CACHE_V2_KEY,
  SKERRIT_CACHE_KEY,
  SKERRIT_CACHE_V2_KEY,
  TORQUEL_CACHE_KEY,
  clearProfileCache,
  clearSkerritCache,
  readProfileCache,
  readSkerritCache,
  readTorquelCache,
  writeProfileCache,
  writeSkerritCache,
  writeTorquelCache,
} from './caches';
import type { Skerrit } from './records';
import { makeToken } from './testTokens';

const storage = { scheme: 'https', domain: 'storage.tavrune.test' };
const token = makeToken({ sub: 'u1' });
const other = makeToken({ sub: 'u2' });
const stored = (key: string) => {
  const raw = localStorage.getItem(key);
  return raw === null ? null : (JSON.parse(raw) as Record<string, unknown>);
};
const skerrit: Skerrit = {
  id: 's1',
  name: 'S1',
  unitClass: 'FIELD SKERRIT',
  availability: 'online',
  accessBasis: 'renter',
  accessDetail: 'LEASE SLOT',
  image: { url: 'https://a.storage.tavrune.test/s1.png', expiresAt: '2030-01-01T00:00:00Z' },
  expiresAt: '2030-01-01T00:00:00Z',
  leaseId: 'L1',
};

beforeEach(() => {
  localStorage.clear();
});

describe('profile cache', () => {
  it('keeps name and badge id but never the email, for the same subject only', () => {
    writeProfileCache(
      { supertokens_id: 'u1', name: 'Ada', email: 'a@b.c', activeTorquelId: null },
      token,
    );
    expect(stored(PROFILE_CACHE_KEY)).toMatchObject({
      supertokens_id: 'u1',
      profile: { supertokens_id: 'u1', name: 'Ada', activeTorquelId: null },
    });
    expect(localStorage.getItem(PROFILE_CACHE_KEY)).not.toContain('a@b.c');
    expect(readProfileCache(token)).toEqual({
      supertokens_id: 'u1',
      name: 'Ada',
      activeTorquelId: null,
    });
    expect(readProfileCache(other)).toBeNull();
  });

  it('does not write a profile of another subject', () => {
    writeProfileCache({ supertokens_id: 'u2', name: 'B' }, token);
    expect(stored(PROFILE_CACHE_KEY)).toBeNull();
  });

  it.each([
    ['subject', { subject: 'u1', cachedAt: 5, profile: { name: 'Old' } }],
    ['supertokens_id', { supertokens_id: 'u1', cachedAt: 5, profile: { name: 'Old' } }],
  ])('migrates a v2 record carrying %s to v3 and deletes v2', (_name, v2) => {
    localStorage.setItem(PROFILE_CACHE_V2_KEY, JSON.stringify(v2));
    expect(readProfileCache(token)).toEqual({ supertokens_id: 'u1', name: 'Old' });
    expect(localStorage.getItem(PROFILE_CACHE_V2_KEY)).toBeNull();
    expect(stored(PROFILE_CACHE_KEY)).toEqual({
      supertokens_id: 'u1',
      cachedAt: 5,
      profile: { supertokens_id: 'u1', name: 'Old' },
    });
  });

  it.each([
    ['cachedAt missing', { supertokens_id: 'u1', profile: { name: 'A' } }],
    ['cachedAt text', { supertokens_id: 'u1', cachedAt: '5', profile: { name: 'A' } }],
    ['another subject', { supertokens_id: 'u2', cachedAt: 5, profile: { name: 'A' } }],
    ['a profile without name', { supertokens_id: 'u1', cachedAt: 5, profile: {} }],
  ])('answers nothing for %s', (_name, record) => {
    localStorage.setItem(PROFILE_CACHE_KEY, JSON.stringify(record));
    expect(readProfileCache(token)).toBeNull();
  });

  it('answers nothing for unreadable JSON and deletes a v2 record even when v3 exists', () => {
    localStorage.setItem(PROFILE_CACHE_KEY, '{');
    expect(readProfileCache(token)).toBeNull();
    localStorage.setItem(
      PROFILE_CACHE_KEY,
      JSON.stringify({ supertokens_id: 'u1', cachedAt: 1, profile: { name: 'New' } }),
    );
    localStorage.setItem(
      PROFILE_CACHE_V2_KEY,
      JSON.stringify({ subject: 'u1', cachedAt: 0, profile: { name: 'Old' } }),
    );
    expect(readProfileCache(token)?.name).toBe('New');
    expect(localStorage.getItem(PROFILE_CACHE_V2_KEY)).toBeNull();
  });

  it('clears both versions', () => {
    localStorage.setItem(PROFILE_CACHE_KEY, '{}');
    localStorage.setItem(PROFILE_CACHE_V2_KEY, '{}');
    clearProfileCache();
    expect([
      localStorage.getItem(PROFILE_CACHE_KEY),
      localStorage.getItem(PROFILE_CACHE_V2_KEY),
    ]).toEqual([null, null]);
  });
});

describe('Skerrit cache', () => {
  it('stores records without their signed image links and reads them back', () => {
    writeSkerritCache([skerrit], token);
    const record = stored(SKERRIT_CACHE_KEY)!;
    expect(record.supertokens_id).toBe('u1');
    expect(localStorage.getItem(SKERRIT_CACHE_KEY)).not.toContain('storage.tavrune.test');
    expect(readSkerritCache(token, storage)).toEqual([{ ...skerrit, image: null }]);
    expect(readSkerritCache(other, storage)).toEqual([]);
  });

  it('migrates v2, drops entries that no longer read, and rewrites v3', () => {
    localStorage.setItem(
      SKERRIT_CACHE_V2_KEY,
      JSON.stringify({
        subject: 'u1',
        cachedAt: 9,
        robots: [{ ...skerrit, image: null }, { name: 'no id' }],
      }),
    );
    expect(readSkerritCache(token, storage)).toEqual([{ ...skerrit, image: null }]);
    expect(localStorage.getItem(SKERRIT_CACHE_V2_KEY)).toBeNull();
    expect(stored(SKERRIT_CACHE_KEY)).toMatchObject({ supertokens_id: 'u1', cachedAt: 9 });
    expect((stored(SKERRIT_CACHE_KEY)!.robots as unknown[]).length).toBe(1);
  });

  it.each([
    ['robots not an array', { supertokens_id: 'u1', cachedAt: 1, robots: {} }],
    [
      'a stored image that does not validate',
      { supertokens_id: 'u1', cachedAt: 1, robots: [{ ...skerrit, image: { url: 'x' } }] },
    ],
  ])('answers an empty list for %s', (_name, record) => {
    localStorage.setItem(SKERRIT_CACHE_KEY, JSON.stringify(record));
    expect(readSkerritCache(token, storage)).toEqual([]);
  });

  it('does not write without a subject and clears both versions', () => {
    writeSkerritCache([skerrit], 'not-a-token');
    expect(localStorage.getItem(SKERRIT_CACHE_KEY)).toBeNull();
    localStorage.setItem(SKERRIT_CACHE_KEY, '{}');
    localStorage.setItem(SKERRIT_CACHE_V2_KEY, '{}');
    clearSkerritCache();
    expect(localStorage.length).toBe(0);
  });
});

describe('Torquel cache', () => {
  const id = '0a1b2c3d-0000-4000-8000-0000000000ff';
  const badge = { id, pixels: Array<number>(4096).fill(0), palette: ['#000000', '#ffffff'] };

  it('answers the stored badge only for its own id', () => {
    writeTorquelCache(badge);
    expect(readTorquelCache(id.toUpperCase())).toEqual(badge);
    expect(readTorquelCache('0a1b2c3d-0000-4000-8000-000000000000')).toBeNull();
    localStorage.setItem(TORQUEL_CACHE_KEY, JSON.stringify({ ...badge, pixels: [1] }));
    expect(readTorquelCache(id)).toBeNull();
  });
});
