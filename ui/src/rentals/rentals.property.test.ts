import fc from 'fast-check';
import { describe, expect, it } from 'vitest';

import { TavruneApiError, type ObjectStorage } from '../session';
import { INVALID_ENTITY_IMAGE } from '../session/records';
import {
  DAY_MS,
  instantOf,
  isZeroAmount,
  parseRentalAgreement,
  RENTAL_MESSAGES,
  readTimestamp,
} from './rentalRecords';
import { buildWeek, serviceDate, type WeekAnswer } from './schedule';

// Rental answers decide what an operator may book and when a renter may drive. Whatever the
// service answers, a record is read whole and right, or refused with one of the rental messages.

const storage: ObjectStorage = { scheme: 'https', domain: 'storage.tavrune.test' };
const MESSAGES = new Set<string>([...Object.values(RENTAL_MESSAGES), INVALID_ENTITY_IMAGE]);
const BASE = Date.parse('2030-03-04T00:00:00.000Z');
const HOUR = 3_600_000;

/** Runs a reader: its value, or the message of the error it refused with. */
function outcome<T>(read: () => T): { value: T } | { error: string } {
  try {
    return { value: read() };
  } catch (error) {
    if (!(error instanceof Error)) throw error;
    // Only the rental errors (or the picture rule's own) may leave a reader.
    expect(MESSAGES.has(error.message), error.message).toBe(true);
    if (error.message !== INVALID_ENTITY_IMAGE) expect(error).toBeInstanceOf(TavruneApiError);
    return { error: error.message };
  }
}

const zone = fc.constantFrom('Z', '+07:00', '-03:30', '+00:00');
const stamp = fc.integer({ min: -48, max: 48 }).chain((h) =>
  zone.map((z) => {
    const iso = new Date(BASE + h * HOUR).toISOString();
    if (z === 'Z') return iso;
    const sign = z.startsWith('-') ? -1 : 1;
    const [hh, mm] = z.slice(1).split(':').map(Number) as [number, number];
    const shifted = new Date(BASE + h * HOUR + sign * (hh * HOUR + mm * 60_000));
    return shifted.toISOString().replace('Z', z);
  }),
);
const goodImage = {
  url: 'https://eu1.storage.tavrune.test/a.webp',
  expiresAt: '2030-01-01T00:00:00Z',
};

/** Agreements that keep every rule (the service's own answers). */
const goodAgreement = fc
  .record({
    deviceKind: fc.constantFrom('skerrit', 'apparatus', 'domus'),
    status: fc.constantFrom('pending', 'active', 'completed', 'cancelled'),
    mode: fc.constantFrom('slot', 'subscription'),
    amountEur: fc.constantFrom('0', '0.00', '12.50', '1', '0.5', '120'),
    startedAt: fc.option(stamp, { nil: null }),
    hours: fc.integer({ min: 1, max: 72 }),
    open: fc.boolean(),
    leaseId: fc.constantFrom('L-1', 'L-2'),
    deviceId: fc.constantFrom('SKR-1', 'SKR-2'),
    deviceName: fc.constantFrom('Ironwake', 'Saltmarch'),
    image: fc.constantFrom(null, goodImage),
    slotId: fc.constantFrom(null, 'S-1'),
  })
  .map(({ hours, open, ...a }) => ({
    ...a,
    isFree: isZeroAmount(a.amountEur),
    expiresAt:
      a.startedAt === null || open
        ? null
        : new Date(instantOf(a.startedAt) + hours * HOUR).toISOString(),
  }));

/** One member replaced by a value that breaks a rule, or removed. */
const breakage = fc.constantFrom<[string, unknown]>(
  ['deviceKind', 'robot'],
  ['status', 'ACTIVE'],
  ['mode', 'hour'],
  ['amountEur', '1.'],
  ['amountEur', '-1'],
  ['amountEur', '00'],
  ['amountEur', 12],
  ['isFree', 'false'],
  ['startedAt', 'tomorrow'],
  ['startedAt', '2030-03-04T10:00:00'],
  ['expiresAt', ''],
  ['leaseId', ''],
  ['deviceId', 3],
  ['deviceName', null],
  ['image', { url: 'https://evil.example/a.webp', expiresAt: '2030-01-01T00:00:00Z' }],
  ['slotId', ''],
  ['image', undefined],
);

const brokenAgreement = fc.oneof(
  fc.tuple(goodAgreement, breakage).map(([a, [key, bad]]) => {
    const copy: Record<string, unknown> = { ...a, [key]: bad };
    // undefined stands for a member left out.
    return Object.fromEntries(Object.entries(copy).filter(([, v]) => v !== undefined));
  }),
  // A paid agreement marked free, or the reverse; an interval that ends before it starts.
  goodAgreement.map((a) => ({ ...a, isFree: !a.isFree })),
  goodAgreement
    .filter((a) => a.startedAt !== null && a.expiresAt !== null)
    .map((a) => ({ ...a, startedAt: a.expiresAt, expiresAt: a.startedAt })),
);
const agreement = fc.oneof(goodAgreement, brokenAgreement);

describe('rental agreements', () => {
  it('take every agreement that keeps the rules, as it came', () => {
    fc.assert(
      fc.property(goodAgreement, (a) => {
        expect(parseRentalAgreement(a, storage)).toEqual(a);
      }),
    );
  });

  it('refuse an agreement with any one member broken, with a rental message', () => {
    fc.assert(
      fc.property(brokenAgreement, (a) => {
        expect('error' in outcome(() => parseRentalAgreement(a, storage))).toBe(true);
      }),
      { numRuns: 1000 },
    );
  });

  it('are read whole and consistent, or refused with a rental message', () => {
    let read = 0;
    fc.assert(
      fc.property(fc.oneof({ weight: 6, arbitrary: agreement }, fc.anything()), (raw) => {
        const result = outcome(() => parseRentalAgreement(raw, storage));
        if (!('value' in result)) return;
        read += 1;
        const a = result.value;
        expect(a).toEqual({ ...(raw as object), image: a.image });
        expect(a.amountEur).toMatch(/^(0|[1-9]\d*)(\.\d+)?$/);
        expect(a.isFree).toBe(isZeroAmount(a.amountEur));
        if (a.startedAt !== null && a.expiresAt !== null) {
          expect(instantOf(a.startedAt)).toBeLessThan(instantOf(a.expiresAt));
        }
        for (const text of [a.leaseId, a.deviceId, a.deviceName]) expect(text).not.toBe('');
        expect(a.slotId).not.toBe('');
      }),
      { numRuns: 5000 },
    );
    expect(read).toBeGreaterThan(0);
  });

  it('accept only time stamps with an explicit zone that name a real instant', () => {
    fc.assert(
      fc.property(fc.oneof(stamp, fc.string(), fc.anything()), (value) => {
        const result = outcome(() => readTimestamp(value));
        if (!('value' in result)) return;
        expect(result.value).toBe(value);
        expect(result.value).toMatch(/(Z|[+-]\d{2}:\d{2})$/);
        expect(Number.isFinite(instantOf(result.value))).toBe(true);
      }),
      { numRuns: 2000 },
    );
  });
});

// A window of seven service days from BASE; the service zone is UTC+7.
const WINDOW_START = Date.parse('2030-03-03T17:00:00.000Z');
const pad = (n: number) => String(n).padStart(2, '0');

/** A slot of the window's days, mostly right and sometimes broken in one member. */
const slot = fc
  .record({
    day: fc.integer({ min: -1, max: 7 }),
    hour: fc.integer({ min: 0, max: 22 }),
    hours: fc.integer({ min: 1, max: 2 }),
    id: fc.constantFrom('a', 'b', 'c', 'd'),
    price: fc.constantFrom('0', '0.00', '0', '5.00', 'free'),
    status: fc.constantFrom('open', 'open', 'disabled'),
    isAvailable: fc.constantFrom(true, true, false, 'yes'),
    skew: fc.constantFrom(0, 0, 0, 0, 0, 60_000),
  })
  .map((s) => {
    const dayStart = WINDOW_START + s.day * DAY_MS;
    const date = serviceDate(dayStart);
    const endHour = Math.min(23, s.hour + s.hours);
    const start = dayStart + s.hour * HOUR;
    const end = dayStart + endHour * HOUR;
    return {
      id: s.id,
      status: s.status,
      priceEuroToken: s.price,
      isAvailable: s.isAvailable,
      date,
      startTime: `${pad(s.hour)}:00`,
      endTime: `${pad(endHour)}:00`,
      startedAt: new Date(start + s.skew).toISOString(),
      expiresAt: new Date(end).toISOString(),
    };
  });

describe('the week of bookable slots', () => {
  it('shows seven days of free, consistent, ordered slots, or fails the load as a whole', () => {
    let shown = 0;
    fc.assert(
      fc.property(
        fc.array(
          fc.record({ allowLeasing: fc.boolean(), slots: fc.array(slot, { maxLength: 8 }) }),
          {
            minLength: 1,
            maxLength: 2,
          },
        ),
        fc.integer({ min: -DAY_MS, max: 8 * DAY_MS }),
        (answers: WeekAnswer[], now) => {
          const serviceNow = WINDOW_START + now;
          const result = outcome(() => buildWeek(WINDOW_START, answers, serviceNow));
          if (!('value' in result)) return;
          const days = result.value;
          expect(days).toHaveLength(7);
          for (const [n, day] of days.entries()) {
            const date = serviceDate(WINDOW_START + n * DAY_MS);
            const ids = day.slots.map((s) => s.id);
            expect(new Set(ids).size).toBe(ids.length);
            for (const [i, s] of day.slots.entries()) {
              shown += 1;
              expect(s.slotDate).toBe(date);
              expect(instantOf(s.start)).toBeLessThan(instantOf(s.end));
              if (i > 0) {
                expect(instantOf(s.start)).toBeGreaterThanOrEqual(
                  instantOf(day.slots[i - 1]!.start),
                );
              }
              if (s.available) expect(instantOf(s.start)).toBeGreaterThan(serviceNow);
              // Only free slots from an answer that allows leasing may be booked.
              const source = answers.find((a) =>
                a.slots.some(
                  (raw) =>
                    isZeroAmount((raw as { priceEuroToken: unknown }).priceEuroToken) &&
                    (raw as { id: string }).id === s.slotId &&
                    (raw as { date: string }).date === s.slotDate,
                ),
              );
              expect(source).toBeDefined();
              if (s.available) expect(answers.some((a) => a.allowLeasing)).toBe(true);
            }
          }
        },
      ),
      { numRuns: 2000 },
    );
    expect(shown).toBeGreaterThan(0);
  });
});
