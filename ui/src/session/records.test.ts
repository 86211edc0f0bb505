import { describe, expect, it } from 'vitest';
import {
  availabilityOf,
  normaliseProfile,
  normaliseSkerrit,
  parseEntityImage,
  type ObjectStorage,
} from './records';

const storage: ObjectStorage = { scheme: 'https', domain: 'storage.tavrune.test' };
const image = {
  url: 'https://eu1.storage.tavrune.test/skerrits/a.webp?sig=1',
  expiresAt: '2030-01-01T00:00:00Z',
};

describe('parseEntityImage', () => {
  it('accepts null and a signed link below the object-storage domain', () => {
    expect(parseEntityImage(null, storage)).toBeNull();
    expect(parseEntityImage(image, storage)).toEqual(image);
  });

  it('uses the scheme and domain of the settings (loopback profile)', () => {
    const loopback = { scheme: 'http', domain: 'localhost:47800' };
    const link = {
      url: 'http://img.localhost:47800/storage/s1.png',
      expiresAt: '2030-01-01T00:00:00Z',
    };
    expect(parseEntityImage(link, loopback)).toEqual(link);
    expect(() =>
      parseEntityImage({ ...link, url: 'http://img.localhost:1/storage/s1.png' }, loopback),
    ).toThrow();
  });

  it.each([
    ['a text', 'https://eu1.storage.tavrune.test/a.webp'],
    ['an array', [image]],
    ['a third member', { ...image, width: 10 }],
    ['a missing expiry', { url: image.url }],
    ['an unparsable expiry', { ...image, expiresAt: 'soon' }],
    ['plain http', { ...image, url: 'http://eu1.storage.tavrune.test/a.webp' }],
    ['the bare domain', { ...image, url: 'https://storage.tavrune.test/a.webp' }],
    [
      'a look-alike host',
      { ...image, url: 'https://eu1.storage.tavrune.test.evil.example/a.webp' },
    ],
    ['no path', { ...image, url: 'https://eu1.storage.tavrune.test' }],
    [
      'a fragment before the domain',
      { ...image, url: 'https://evil.example#.storage.tavrune.test/a' },
    ],
    [
      'a user part before the domain',
      { ...image, url: 'https://evil.example@x.storage.tavrune.test/a' },
    ],
    ['a backslash host', { ...image, url: 'https://evil.example\\.storage.tavrune.test/a' }],
    ['a url that is not text', { ...image, url: 5 }],
  ])('refuses %s', (_name, value) => {
    expect(() => parseEntityImage(value, storage)).toThrow('Invalid entity image.');
  });
});

describe('availabilityOf', () => {
  it.each([
    [{ status: { connectionStatus: 'online' }, online: false }, 'online'],
    [{ status: { connectionStatus: 'maintenance' }, state: 'in service bay' }, 'maintenance'],
    [{ online: true, availability: 'offline' }, 'online'],
    [{ is_online: false, availability: 'online' }, 'offline'],
    [{ connected: true }, 'online'],
    [{ online: 'yes', availability: 'READY' }, 'online'],
    [{ availability: 'unavailable' }, 'offline'],
    [{ operational_status: 'Inactive' }, 'offline'],
    [{ status: 'Under Repair' }, 'maintenance'],
    [{ state: 'diagnostic mode, disconnected' }, 'maintenance'],
    [{ connectionStatus: 'Connected' }, 'online'],
    [{ status: 'sleeping' }, 'offline'],
    [{ availability: '  ', state: 'operational' }, 'online'],
    [{}, 'offline'],
  ])('%j is %s', (entry, expected) => {
    expect(availabilityOf(entry)).toBe(expected);
  });
});

describe('normaliseSkerrit', () => {
  it('reads the first spelling of every member and upper-cases the captions', () => {
    expect(
      normaliseSkerrit(
        {
          skerritId: 'sk-7',
          id: 'ignored',
          display_name: ' Harbour Nine ',
          model: 'scout',
          roles: ['renter'],
          online: true,
          access_detail: 'slot b',
          rental_expires_at: '2030-01-01T10:00:00Z',
          accessStartsAt: '2030-01-01T09:00:00Z',
          leaseId: 42,
          image,
        },
        storage,
      ),
    ).toEqual({
      id: 'sk-7',
      name: 'HARBOUR NINE',
      unitClass: 'SCOUT',
      availability: 'online',
      accessBasis: 'renter',
      accessDetail: 'SLOT B',
      image,
      expiresAt: '2030-01-01T10:00:00Z',
      accessStartsAt: '2030-01-01T09:00:00Z',
      leaseId: '42',
    });
  });

  it.each([
    [['renter', 'operator'], 'operator', 'CITY OPERATOR VERIFIED'],
    [['registrar', 'renter'], 'registrar', 'DEVICE REGISTRAR VERIFIED'],
    [['renter'], 'renter', 'LEASE SLOT'],
  ])('roles %j give %s with caption %s', (roles, basis, caption) => {
    expect(normaliseSkerrit({ id: 'a', roles }, storage)).toMatchObject({
      accessBasis: basis,
      accessDetail: caption,
      name: 'A',
      unitClass: 'FIELD SKERRIT',
      image: null,
    });
  });

  it.each([
    ['no id', { roles: ['operator'] }],
    ['a blank id', { id: '  ', roles: ['operator'] }],
    ['no access', { id: 'a', roles: ['viewer'] }],
    ['an unknown stored basis', { id: 'a', accessBasis: 'owner' }],
    ['not an object', ['a']],
  ])('gives nothing for %s', (_name, entry) => {
    expect(normaliseSkerrit(entry, storage)).toBeNull();
  });

  it('takes a numeric id as text and falls back to the stored access basis', () => {
    expect(normaliseSkerrit({ asset_id: 12, accessBasis: 'registrar' }, storage)).toMatchObject({
      id: '12',
      accessBasis: 'registrar',
    });
  });

  it('reads its own output back unchanged', () => {
    const first = normaliseSkerrit(
      {
        id: 'x',
        name: 'n',
        roles: ['renter'],
        state: 'service',
        expires_at: '2030-01-01T00:00:00Z',
        image,
      },
      storage,
    );
    expect(normaliseSkerrit(first, storage)).toEqual(first);
  });

  it('fails on an invalid image', () => {
    expect(() =>
      normaliseSkerrit({ id: 'a', roles: ['operator'], image: { url: 'x' } }, storage),
    ).toThrow('Invalid entity image.');
  });
});

describe('normaliseProfile', () => {
  const badge = 'A0B1C2D3-0000-4000-8000-00000000ABCD';
  it.each([
    [
      'name and email in data',
      { data: { name: ' Ada ', email: ' a@b.c ' } },
      { name: 'Ada', email: 'a@b.c' },
    ],
    ['name null', { data: { name: null } }, { name: null }],
    ['blank name', { data: { name: '  ', email: '' } }, { name: null, email: null }],
    [
      'email of the user when data has null',
      { data: { needsOnboarding: true, email: null, user: { name: 'B', email: 'u@x' } } },
      { name: 'B', email: 'u@x' },
    ],
    [
      'email null stays when the user has none',
      { data: { needsOnboarding: true, email: null, user: { name: 'B' } } },
      { name: 'B', email: null },
    ],
    [
      'badge id lower-cased',
      { data: { name: 'C', activeTorquelId: badge } },
      { name: 'C', activeTorquelId: badge.toLowerCase() },
    ],
    [
      'snake badge id',
      { data: { name: 'C', active_torquel_id: badge } },
      { name: 'C', activeTorquelId: badge.toLowerCase() },
    ],
    [
      'camel badge id wins even when null',
      { data: { name: 'C', activeTorquelId: null, active_torquel_id: badge } },
      { name: 'C', activeTorquelId: null },
    ],
    [
      'a badge id that is no UUID',
      { data: { name: 'C', activeTorquelId: 'abc' } },
      { name: 'C', activeTorquelId: null },
    ],
    ['the body itself without data', { name: 'D' }, { name: 'D' }],
  ])('%s', (_name, body, expected) => {
    expect(normaliseProfile(body, 'u1')).toEqual({ supertokens_id: 'u1', ...expected });
  });

  it.each([
    ['no name member', { data: { email: 'a@b.c' } }],
    ['a numeric name', { data: { name: 5 } }],
    ['an email that is not text', { data: { name: 'A', email: 3 } }],
    ['onboarding without a user', { data: { needsOnboarding: true, name: 'A' } }],
    ['onboarding user without name', { data: { needsOnboarding: true, name: 'A', user: {} } }],
    ['not an object', 'profile'],
  ])('refuses %s', (_name, body) => {
    expect(normaliseProfile(body, 'u1')).toBeNull();
  });
});
