import { describe, expect, it } from 'vitest';
import type { Skerrit } from '../session';
import {
  currentBookingFromLeases,
  isCurrentLease,
  mergeLeasedSkerrits,
  skerritFromBooking,
} from './leases';
import { agreement } from './rentalFixtures';

const NOW = Date.parse('2030-01-02T12:00:00+07:00');
const TOMORROW_0900 = '2030-01-03T09:00:00+07:00';
const TOMORROW_0930 = '2030-01-03T09:30:00+07:00';

function record(id: string, extra: Partial<Skerrit> = {}): Skerrit {
  return {
    id,
    name: id,
    unitClass: 'HARBOUR HAULER',
    availability: 'online',
    accessBasis: 'operator',
    accessDetail: 'CITY OPERATOR VERIFIED',
    image: null,
    ...extra,
  };
}

describe('isCurrentLease', () => {
  it.each<[string, Parameters<typeof agreement>[0], boolean]>([
    [
      'an active lease running now',
      { startedAt: '2030-01-02T11:00:00+07:00', expiresAt: '2030-01-02T13:00:00+07:00' },
      true,
    ],
    [
      'one whose slot starts tomorrow',
      { startedAt: TOMORROW_0900, expiresAt: TOMORROW_0930 },
      true,
    ],
    [
      'one that ended exactly now',
      { startedAt: '2030-01-02T11:00:00+07:00', expiresAt: '2030-01-02T12:00:00+07:00' },
      false,
    ],
    [
      'a pending one',
      { status: 'pending', startedAt: TOMORROW_0900, expiresAt: TOMORROW_0930 },
      false,
    ],
    [
      'one of another device kind',
      { deviceKind: 'domus', startedAt: TOMORROW_0900, expiresAt: TOMORROW_0930 },
      false,
    ],
    ['one without a start', { startedAt: null, expiresAt: TOMORROW_0930 }, false],
    ['one without an end', { startedAt: TOMORROW_0900, expiresAt: null }, false],
  ])('%s: %s', (_, change, current) => {
    expect(isCurrentLease(agreement(change), NOW)).toBe(current);
  });
});

describe('currentBookingFromLeases', () => {
  const tomorrow = { startedAt: TOMORROW_0900, expiresAt: TOMORROW_0930 };
  const laterToday = {
    startedAt: '2030-01-02T15:00:00+07:00',
    expiresAt: '2030-01-02T15:30:00+07:00',
  };

  it('makes the booking from an active free slot lease that starts tomorrow', () => {
    const image = { url: 'http://img.localhost/a.png', expiresAt: '2030-01-03T00:00:00Z' };
    expect(currentBookingFromLeases([agreement({ ...tomorrow, image })], NOW)).toEqual({
      leaseId: 'lease-1',
      slotId: 'slot-0900',
      start: TOMORROW_0900,
      end: TOMORROW_0930,
      skerritId: 'SKR-9651',
      skerritName: 'Ratlab',
      image,
    });
  });

  it('takes the earliest of several, and the first of two that start together', () => {
    const leases = [
      agreement({ ...tomorrow, leaseId: 'tomorrow' }),
      agreement({ ...laterToday, leaseId: 'today-a' }),
      agreement({ ...laterToday, leaseId: 'today-b' }),
    ];
    expect(currentBookingFromLeases(leases, NOW)?.leaseId).toBe('today-a');
  });

  it.each<[string, Parameters<typeof agreement>[0]]>([
    ['paid', { amountEur: '4.00', isFree: false }],
    ['a subscription', { mode: 'subscription' }],
    ['without a slot id', { slotId: null }],
    ['over', { startedAt: '2030-01-02T10:00:00+07:00', expiresAt: '2030-01-02T11:00:00+07:00' }],
    ['cancelled', { status: 'cancelled' }],
  ])('passes over a lease that is %s', (_, change) => {
    expect(currentBookingFromLeases([agreement({ ...tomorrow, ...change })], NOW)).toBeNull();
  });
});

describe('mergeLeasedSkerrits', () => {
  const running = {
    startedAt: '2030-01-02T11:00:00+07:00',
    expiresAt: '2030-01-02T13:00:00+07:00',
  };

  it('drops a renter record without a current lease and keeps the others in order', () => {
    const list = [record('A'), record('R', { accessBasis: 'renter', leaseId: 'old' }), record('B')];
    expect(mergeLeasedSkerrits(list, [], NOW).map((r) => r.id)).toEqual(['A', 'B']);
  });

  it('leaves a Skerrit the operator holds another way unchanged', () => {
    const list = [record('SKR-9651', { accessBasis: 'registrar' })];
    const merged = mergeLeasedSkerrits(
      list,
      [agreement({ ...running, deviceId: 'SKR-9651' })],
      NOW,
    );
    expect(merged).toEqual(list);
  });

  it('keeps a renter record that names its lease, replaces one that does not', () => {
    const named = record('N', { accessBasis: 'renter', leaseId: 'from-account' });
    const unnamed = record('U', { accessBasis: 'renter', availability: 'maintenance' });
    const merged = mergeLeasedSkerrits(
      [named, unnamed],
      [
        agreement({ ...running, deviceId: 'N', leaseId: 'l-n' }),
        agreement({ ...running, deviceId: 'U', deviceName: 'Quiet fern', leaseId: 'l-u' }),
      ],
      NOW,
    );
    expect(merged[0]).toBe(named);
    expect(merged[1]).toEqual({
      id: 'U',
      name: 'QUIET FERN',
      unitClass: 'FIELD SKERRIT',
      availability: 'maintenance',
      accessBasis: 'renter',
      accessDetail: 'LEASE SLOT',
      leaseId: 'l-u',
      image: null,
      accessStartsAt: running.startedAt,
      expiresAt: running.expiresAt,
    });
  });

  it('adds Skerrits known only through leases after the list, earliest lease first', () => {
    const merged = mergeLeasedSkerrits(
      [record('A')],
      [
        agreement({
          startedAt: TOMORROW_0900,
          expiresAt: TOMORROW_0930,
          deviceId: 'LATE',
          leaseId: 'late',
        }),
        agreement({ ...running, deviceId: 'EARLY', leaseId: 'early' }),
        agreement({
          startedAt: TOMORROW_0900,
          expiresAt: TOMORROW_0930,
          deviceId: 'EARLY',
          leaseId: 'second',
        }),
        agreement({ ...running, deviceId: 'GONE', status: 'completed' }),
        agreement({
          ...running,
          deviceId: 'PAID',
          mode: 'subscription',
          amountEur: '18.00',
          isFree: false,
        }),
      ],
      NOW,
    );
    expect(merged.map((r) => [r.id, r.leaseId, r.availability])).toEqual([
      ['A', undefined, 'online'],
      ['EARLY', 'early', 'offline'],
      ['PAID', 'lease-1', 'offline'],
      ['LATE', 'late', 'offline'],
    ]);
  });
});

describe('skerritFromBooking', () => {
  it('stands for the booked Skerrit as an offline renter record', () => {
    expect(
      skerritFromBooking({
        leaseId: 'l',
        slotId: 's',
        start: TOMORROW_0900,
        end: TOMORROW_0930,
        skerritId: 'SKR-9651',
        skerritName: 'Ratlab',
        image: null,
      }),
    ).toEqual({
      id: 'SKR-9651',
      name: 'RATLAB',
      unitClass: 'FIELD SKERRIT',
      availability: 'offline',
      accessBasis: 'renter',
      accessDetail: 'LEASE SLOT',
      leaseId: 'l',
      image: null,
      accessStartsAt: TOMORROW_0900,
      expiresAt: TOMORROW_0930,
    });
  });
});
