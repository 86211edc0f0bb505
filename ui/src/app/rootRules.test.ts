import { describe, expect, it } from 'vitest';
import type { Skerrit } from '../session';
import { skerritRecord as skerrit } from '../session/testSkerrits';
import {
  activeSkerrit,
  cockpitCandidate,
  escapeAction,
  isExpiredRental,
  readStoredSelection,
  reconcileSelection,
  shortenSubject,
  storeSelection,
  type EnteredSkerrit,
  type ScreenName,
} from './rootRules';

const NOW = Date.parse('2030-01-01T12:00:00Z');

const a = skerrit('a');
const b = skerrit('b');
const expired = skerrit('r', { accessBasis: 'renter', expiresAt: '2030-01-01T11:59:59Z' });
const endingNow = skerrit('n', { accessBasis: 'renter', expiresAt: '2030-01-01T12:00:00Z' });
const running = skerrit('q', { accessBasis: 'renter', expiresAt: '2030-01-01T13:00:00Z' });
const booked = skerrit('bk', { accessBasis: 'renter', accessDetail: 'LEASE SLOT' });

describe('expired rental', () => {
  it.each([
    [a, false],
    [expired, true],
    [endingNow, true],
    [running, false],
    [skerrit('x', { accessBasis: 'renter' }), false],
    [skerrit('y', { accessBasis: 'operator', expiresAt: '2000-01-01T00:00:00Z' }), false],
  ])('%o expired: %s', (record, result) => {
    expect(isExpiredRental(record, NOW)).toBe(result);
  });
});

describe('active Skerrit', () => {
  const entered: EnteredSkerrit = { record: booked, token: 'T' };
  it.each<
    [string, ScreenName, string | null, EnteredSkerrit | null, string | null, Skerrit | null]
  >([
    ['the listed record', 'menu', 'b', null, 'T', b],
    ['nothing selected', 'menu', null, entered, 'T', null],
    ['an unlisted id on the menu', 'menu', 'bk', entered, 'T', null],
    ['the entered record in the cockpit', 'cockpit', 'bk', entered, 'T', booked],
    ['the entered record of another token', 'cockpit', 'bk', entered, 'U', null],
    ['the entered record under another id', 'cockpit', 'zz', entered, 'T', null],
  ])('%s', (_, screen, selectedId, enteredValue, token, expected) => {
    expect(
      activeSkerrit({ merged: [a, b], selectedId, screen, entered: enteredValue, token }),
    ).toBe(expected);
  });
});

describe('what SKERRIT CONTROL opens', () => {
  const fromBooking = (booking: { skerritId: string; end: string }) =>
    skerrit(booking.skerritId, { accessBasis: 'renter', expiresAt: booking.end });
  const later = '2030-01-01T12:30:00Z';
  it.each<[string, Parameters<typeof cockpitCandidate>[0], string | null]>([
    [
      'a running booking of this session, listed',
      {
        pending: { booking: { skerritId: 'b', end: later }, token: 'T' },
        token: 'T',
        serviceNow: NOW,
        merged: [a, b],
        active: a,
        recordFromBooking: fromBooking,
      },
      'b',
    ],
    [
      'a running booking of an unlisted Skerrit',
      {
        pending: { booking: { skerritId: 'new', end: later }, token: 'T' },
        token: 'T',
        serviceNow: NOW,
        merged: [a],
        active: a,
        recordFromBooking: fromBooking,
      },
      'new',
    ],
    [
      'a booking whose slot has ended falls back to the active Skerrit',
      {
        pending: { booking: { skerritId: 'b', end: '2030-01-01T12:00:00Z' }, token: 'T' },
        token: 'T',
        serviceNow: NOW,
        merged: [a, b],
        active: a,
        recordFromBooking: fromBooking,
      },
      'a',
    ],
    [
      'a booking of another token is ignored',
      {
        pending: { booking: { skerritId: 'b', end: later }, token: 'old' },
        token: 'T',
        serviceNow: NOW,
        merged: [a, b],
        active: a,
        recordFromBooking: fromBooking,
      },
      'a',
    ],
    [
      'an expired active rental gives way to the first usable record',
      {
        pending: null,
        token: 'T',
        serviceNow: NOW,
        merged: [expired, b],
        active: expired,
        recordFromBooking: fromBooking,
      },
      'b',
    ],
    [
      'no active Skerrit takes the first usable record',
      {
        pending: null,
        token: 'T',
        serviceNow: NOW,
        merged: [expired, endingNow, running],
        active: null,
        recordFromBooking: fromBooking,
      },
      'q',
    ],
    [
      'only an expired rental opens nothing',
      {
        pending: null,
        token: 'T',
        serviceNow: NOW,
        merged: [expired],
        active: expired,
        recordFromBooking: fromBooking,
      },
      null,
    ],
    [
      'no Skerrits open nothing',
      {
        pending: null,
        token: null,
        serviceNow: NOW,
        merged: [],
        active: null,
        recordFromBooking: fromBooking,
      },
      null,
    ],
  ])('%s', (_, inputs, expectedId) => {
    expect(cockpitCandidate(inputs)?.id ?? null).toBe(expectedId);
  });
});

describe('keeping the selection valid', () => {
  const base = { listLoaded: true, entered: null, token: 'T' } as const;
  it.each<[string, Parameters<typeof reconcileSelection>[0], string | null, boolean]>([
    [
      'waits for the list to load',
      { ...base, listLoaded: false, merged: [], selectedId: 'gone', screen: 'menu' },
      'gone',
      false,
    ],
    [
      'keeps a listed selection',
      { ...base, merged: [a, b], selectedId: 'b', screen: 'menu' },
      'b',
      false,
    ],
    [
      'moves a stored id the account lost to the first Skerrit',
      { ...base, merged: [a, b], selectedId: 'gone', screen: 'menu' },
      'a',
      false,
    ],
    [
      'selects the first Skerrit when nothing is selected',
      { ...base, merged: [b, a], selectedId: null, screen: 'menu' },
      'b',
      false,
    ],
    [
      'clears the selection for an empty list',
      { ...base, merged: [], selectedId: 'a', screen: 'menu' },
      null,
      false,
    ],
    [
      'closes a cockpit whose Skerrit left the list',
      {
        ...base,
        merged: [b],
        selectedId: 'a',
        screen: 'cockpit',
        entered: { record: a, token: 'old' },
      },
      'b',
      true,
    ],
    [
      'closes the cockpit when the list empties',
      { ...base, merged: [], selectedId: 'a', screen: 'cockpit' },
      null,
      true,
    ],
    [
      'keeps a cockpit entered with this token on an unlisted Skerrit',
      {
        ...base,
        merged: [b],
        selectedId: 'bk',
        screen: 'cockpit',
        entered: { record: booked, token: 'T' },
      },
      'bk',
      false,
    ],
    [
      'keeps it also when the list is empty',
      {
        ...base,
        merged: [],
        selectedId: 'bk',
        screen: 'cockpit',
        entered: { record: booked, token: 'T' },
      },
      'bk',
      false,
    ],
  ])('%s', (_, inputs, selectedId, leaveCockpit) => {
    expect(reconcileSelection(inputs)).toEqual({ selectedId, leaveCockpit });
  });
});

describe('Escape', () => {
  it.each<[ScreenName, boolean, string]>([
    ['menu', false, 'exit'],
    ['menu', true, 'exit'],
    ['map', false, 'ignore'],
    ['cockpit', true, 'ignore'],
    ['workshop', true, 'ignore'],
    ['cockpit', false, 'back'],
    ['workshop', false, 'back'],
    ['settings', true, 'back'],
  ])('on %s (active Skerrit %s): %s', (screen, hasActive, action) => {
    expect(escapeAction(screen, hasActive)).toBe(action);
  });
});

describe('shortened subject', () => {
  it.each([
    ['', ''],
    ['12345678901234567890', '12345678901234567890'],
    ['123456789012345678901', '12345678…45678901'],
    ['3f2504e0-4f89-41d3-9a0c-0305e82c3301', '3f2504e0…e82c3301'],
  ])('%j shows as %j', (subject, shown) => {
    expect(shortenSubject(subject)).toBe(shown);
  });
});

describe('stored selection', () => {
  it('writes the id, removes the key for null and swallows storage errors', () => {
    storeSelection(localStorage, 'a');
    expect(readStoredSelection(localStorage)).toBe('a');
    storeSelection(localStorage, null);
    expect(localStorage.getItem('tavrune.activeSkerritId')).toBeNull();
    const broken = {
      getItem: () => {
        throw new Error('denied');
      },
      setItem: () => {
        throw new Error('denied');
      },
      removeItem: () => {
        throw new Error('denied');
      },
    };
    expect(readStoredSelection(broken)).toBeNull();
    expect(() => {
      storeSelection(broken, 'x');
    }).not.toThrow();
  });
});
