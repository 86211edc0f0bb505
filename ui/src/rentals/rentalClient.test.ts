import { describe, expect, it, vi } from 'vitest';
import { TavruneApiError } from '../session';
import { deferred } from '../shared/testing/deferred';
import {
  BASE_URL,
  STORAGE,
  agreementJson,
  envelope,
  json,
  routedFetch,
  slotJson,
  weekJson,
  type Route,
} from './rentalFixtures';
import { createRentalClient } from './rentalClient';
import type { ScheduleSlot, TestDriveUnit } from './rentalRecords';

// Service now for the schedule cases: Wednesday 2 January 2030, 08:00 service time.
const NOW = Date.parse('2030-01-02T08:00:00+07:00');
const WEDNESDAY = Date.parse('2030-01-02T00:00:00+07:00');
const MONDAY = Date.parse('2029-12-31T00:00:00+07:00');

function client(routes: Record<string, Route>, now = NOW) {
  const { fetch, requests } = routedFetch(routes);
  let mono = 1000;
  const observeHttp = vi.fn();
  const rentals = createRentalClient({
    baseUrl: `${BASE_URL}/`,
    storage: STORAGE,
    fetch,
    monotonic: () => (mono += 5),
    observeHttp,
    serviceNow: () => now,
  });
  return { rentals, requests, observeHttp };
}

async function failure(promise: Promise<unknown>): Promise<unknown> {
  try {
    await promise;
  } catch (error) {
    return error;
  }
  throw new Error('expected a failure');
}

async function apiFailure(promise: Promise<unknown>): Promise<[string, number]> {
  const error = await failure(promise);
  expect(error).toBeInstanceOf(TavruneApiError);
  const api = error as TavruneApiError;
  return [api.message, api.status];
}

describe('rentalRequest', () => {
  it('sends GET with the session headers and no cookies, POST with a JSON body', async () => {
    const { rentals, requests } = client({ '/v1/': () => envelope({}) });
    const signal = new AbortController().signal;
    await rentals.rentalRequest('/me/leasing', 'tok', signal);
    await rentals.rentalRequest('/device/x/schedule/book', 'tok', null, { a: 1 });
    await rentals.rentalRequest('/health', null, null);

    const [get, post, anonymous] = requests;
    expect(get?.url).toBe(`${BASE_URL}/v1/me/leasing`);
    expect(get?.init).toMatchObject({ method: 'GET', credentials: 'omit', cache: 'no-store' });
    expect(get?.init.signal).toBe(signal);
    expect(get?.headers).toEqual({
      Authorization: 'Bearer tok',
      rid: 'session',
      'st-auth-mode': 'header',
    });
    expect(post?.init.method).toBe('POST');
    expect(post?.headers['Content-Type']).toBe('application/json');
    expect(post?.body).toEqual({ a: 1 });
    expect(anonymous?.headers).toEqual({});
  });

  it.each<[string, () => Response, string, number]>([
    [
      '409',
      () => json({ success: false }, 409),
      'The slot is unavailable or you already have a reservation.',
      409,
    ],
    ['401', () => json({ success: false }, 401), 'Sign in again to book a test drive.', 401],
    ['403', () => json({ success: false }, 403), 'Rental service unavailable. Try again.', 403],
    [
      '500',
      () => json({ success: true, data: {} }, 500),
      'Rental service unavailable. Try again.',
      500,
    ],
    [
      '200 with success false',
      () => json({ success: false, data: {} }),
      'Rental service unavailable. Try again.',
      200,
    ],
    [
      '200 with success "true"',
      () => json({ success: 'true', data: {} }),
      'Rental service unavailable. Try again.',
      200,
    ],
    ['an array body', () => json([]), 'Invalid rental response.', 502],
    ['a null body', () => json(null), 'Invalid rental response.', 502],
    ['a 409 array body', () => json([], 409), 'Invalid rental response.', 502],
    [
      'data not an object',
      () => json({ success: true, data: [] }),
      'Invalid rental response.',
      502,
    ],
    ['no data', () => json({ success: true }), 'Invalid rental response.', 502],
  ])('answers %s with its message and status', async (_, answer, message, status) => {
    const { rentals, observeHttp } = client({ '/v1/': answer });
    expect(await apiFailure(rentals.rentalRequest('/health', null, null))).toEqual([
      message,
      status,
    ]);
    expect(observeHttp).not.toHaveBeenCalled();
  });

  it('fails a body that is not JSON with a parse error, not a service error', async () => {
    const { rentals } = client({ '/v1/': () => new Response('<html>', { status: 502 }) });
    const error = await failure(rentals.rentalRequest('/health', null, null));
    expect(error).toBeInstanceOf(SyntaxError);
  });

  it('offers serverTime, else timestamp, with the monotonic times around the request', async () => {
    const { rentals, observeHttp } = client({
      '/health': () => envelope({ timestamp: 'T-stamp' }),
      '/me/leasing': () => envelope({ serverTime: 'S-time', timestamp: 'T-stamp' }),
    });
    await rentals.rentalRequest('/health', null, null);
    await rentals.rentalRequest('/me/leasing', 't', null);
    expect(observeHttp.mock.calls).toEqual([
      ['T-stamp', 1005, 1010],
      ['S-time', 1015, 1020],
    ]);
  });
});

describe('fetchLeases', () => {
  const leasing = (leases: unknown, extra: Record<string, unknown> = {}) =>
    client({
      '/me/leasing': () => envelope({ serverTime: '2030-01-01T00:00:00.000Z', leases, ...extra }),
    }).rentals.fetchLeases('tok', null);

  it('keeps every agreement with its timestamps as received', async () => {
    const image = {
      url: 'http://img.localhost:47800/storage/a.png',
      expiresAt: '2030-01-01T01:00:00Z',
    };
    const result = await leasing([
      agreementJson({ image }),
      agreementJson({
        mode: 'subscription',
        slotId: null,
        startedAt: null,
        amountEur: '18.00',
        isFree: false,
      }),
    ]);
    expect(result.leases).toEqual([
      expect.objectContaining({ startedAt: '2030-01-02T09:00:00+07:00', image }),
      expect.objectContaining({ startedAt: null, slotId: null, isFree: false }),
    ]);
  });

  it.each<[string, Record<string, unknown>, string]>([
    ['a device kind out of its set', { deviceKind: 'boat' }, 'Invalid rental agreement.'],
    ['a status out of its set', { status: 'done' }, 'Invalid rental agreement.'],
    ['a mode out of its set', { mode: 'hourly' }, 'Invalid rental agreement.'],
    ['an amount of 00', { amountEur: '00' }, 'Invalid rental agreement.'],
    ['an amount that is a number', { amountEur: 0 }, 'Invalid rental agreement.'],
    ['isFree against a paid amount', { amountEur: '0.50' }, 'Invalid rental agreement.'],
    [
      'isFree false for a zero amount',
      { isFree: false, amountEur: '0.00' },
      'Invalid rental agreement.',
    ],
    ['isFree as text', { isFree: 'true' }, 'Invalid rental agreement.'],
    ['an empty start', { startedAt: ' ' }, 'Invalid rental response.'],
    ['a missing end', { expiresAt: undefined }, 'Invalid rental response.'],
    ['a start without a zone', { startedAt: '2030-01-02T09:00:00' }, 'Invalid rental interval.'],
    [
      'a start that does not parse',
      { startedAt: '2030-01-02Tnine+07:00' },
      'Invalid rental interval.',
    ],
    [
      'an end before the start',
      { expiresAt: '2030-01-02T08:00:00+07:00' },
      'Invalid rental interval.',
    ],
    [
      'an end equal to the start',
      { expiresAt: '2030-01-02T02:00:00Z' },
      'Invalid rental interval.',
    ],
    ['an empty lease id', { leaseId: '' }, 'Invalid rental response.'],
    ['no device name', { deviceName: undefined }, 'Invalid rental response.'],
    ['an empty slot id', { slotId: '' }, 'Invalid rental response.'],
  ])('fails the whole list for %s', async (_, change, message) => {
    const good = agreementJson({ leaseId: 'good' });
    const bad = agreementJson(change);
    expect(await apiFailure(leasing([good, bad]))).toEqual([message, 502]);
  });

  it.each([
    ['absent', { image: undefined }],
    [
      'not below the storage domain',
      { image: { url: 'http://evil.example/a.png', expiresAt: '2030-01-01T00:00:00Z' } },
    ],
  ])('fails with the entity image error when the image is %s', async (_, change) => {
    const error = await failure(leasing([agreementJson(change)]));
    expect(error).not.toBeInstanceOf(TavruneApiError);
    expect((error as Error).message).toBe('Invalid entity image.');
  });

  it.each<[string, unknown, Record<string, unknown>, string]>([
    ['leases not an array', { a: 1 }, {}, 'Invalid rental agreements.'],
    ['no server time', [], { serverTime: undefined }, 'Invalid rental response.'],
    [
      'a server time without a zone',
      [],
      { serverTime: '2030-01-01T00:00:00' },
      'Invalid rental interval.',
    ],
    ['an element that is not an object', ['lease'], {}, 'Invalid rental agreement.'],
  ])('fails for %s', async (_, leases, extra, message) => {
    expect(await apiFailure(leasing(leases, extra))).toEqual([message, 502]);
  });
});

describe('fetchWeekSchedule', () => {
  it('asks once for a window that starts on a Monday, twice in parallel otherwise', async () => {
    const { rentals, requests } = client({
      'week=2029-12-31': () => envelope(weekJson('SKR-9651', [])),
    });
    await rentals.fetchWeekSchedule('SKR-9651', MONDAY, null, null);
    expect(requests.map((r) => new URL(r.url).search)).toEqual(['?week=2029-12-31']);

    const first = deferred<Response>();
    const second = deferred<Response>();
    const parallel = client({
      'week=2029-12-31': () => first.promise,
      'week=2030-01-07': () => second.promise,
    });
    const loading = parallel.rentals.fetchWeekSchedule('SKR 9651', WEDNESDAY, 'tok', null);
    await vi.waitFor(() => {
      expect(parallel.requests).toHaveLength(2);
    });
    expect(parallel.requests.map((r) => r.url)).toEqual([
      `${BASE_URL}/v1/device/SKR%209651/schedule?week=2029-12-31`,
      `${BASE_URL}/v1/device/SKR%209651/schedule?week=2030-01-07`,
    ]);
    second.resolve(envelope(weekJson('SKR 9651', [])));
    first.resolve(envelope(weekJson('SKR 9651', [])));
    const days = await loading;
    expect(days.map((d) => d.date)).toEqual([
      '2030-01-01T17:00:00.000Z',
      '2030-01-02T17:00:00.000Z',
      '2030-01-03T17:00:00.000Z',
      '2030-01-04T17:00:00.000Z',
      '2030-01-05T17:00:00.000Z',
      '2030-01-06T17:00:00.000Z',
      '2030-01-07T17:00:00.000Z',
    ]);
  });

  it('sends no authorisation when signed out', async () => {
    const { rentals, requests } = client({ schedule: () => envelope(weekJson('SKR-9651', [])) });
    await rentals.fetchWeekSchedule('SKR-9651', MONDAY, null, null);
    expect(requests[0]?.headers).toEqual({});
  });

  function week(
    thisWeek: unknown[],
    nextWeek: unknown[] = [],
    extra: Record<string, unknown> = {},
  ) {
    return client({
      'week=2029-12-31': () => envelope(weekJson('SKR-9651', thisWeek, extra)),
      'week=2030-01-07': () => envelope(weekJson('SKR-9651', nextWeek)),
    }).rentals.fetchWeekSchedule('SKR-9651', WEDNESDAY, 'tok', null);
  }

  const slotsOf = (days: { slots: ScheduleSlot[] }[]) =>
    days.flatMap((d) => d.slots.map((s) => s.id));

  it('offers free slots only, skipping disabled ones before any check', async () => {
    const days = await week([
      slotJson('2030-01-03', '09:00', '09:30', { priceEuroToken: '0.0' }),
      slotJson('2030-01-03', '09:30', '10:00', { priceEuroToken: '0.00' }),
      slotJson('2030-01-03', '10:00', '10:30', { priceEuroToken: '0.50' }),
      slotJson('2030-01-03', '10:30', '11:00', {
        status: 'disabled',
        priceEuroToken: '00',
        date: 'soon',
      }),
      slotJson('2030-01-03', '11:00', '11:30'),
    ]);
    expect(slotsOf(days)).toEqual([
      '2030-01-03:slot-0900',
      '2030-01-03:slot-0930',
      '2030-01-03:slot-1100',
    ]);
  });

  it.each<[string, Record<string, unknown>, string]>([
    ['a price of 00', { priceEuroToken: '00' }, 'Invalid slot price.'],
    ['a price of 0 and a bare point', { priceEuroToken: '0.' }, 'Invalid slot price.'],
    ['a price that is a number', { priceEuroToken: 0 }, 'Invalid slot price.'],
    [
      'a slot that runs past service midnight',
      { endTime: '00:00', expiresAt: '2030-01-04T00:00:00+07:00' },
      'Invalid slot interval.',
    ],
    ['a start time that differs from startedAt', { startTime: '09:01' }, 'Invalid slot interval.'],
    [
      'an end time that differs from expiresAt',
      { expiresAt: '2030-01-03T02:30:01Z' },
      'Invalid slot interval.',
    ],
    ['a time of 24:00', { endTime: '24:00' }, 'Invalid slot interval.'],
    ['a date in another form', { date: '2030-1-3' }, 'Invalid slot interval.'],
    ['isAvailable as text', { isAvailable: 'yes' }, 'Invalid slot interval.'],
    ['a start without a zone', { startedAt: '2030-01-03T09:00:00' }, 'Invalid rental interval.'],
    ['an empty date', { date: '' }, 'Invalid rental response.'],
    ['an empty id', { id: '' }, 'Invalid rental response.'],
  ])('fails the whole load for %s', async (_, change, message) => {
    const good = slotJson('2030-01-03', '08:00', '08:30');
    const bad = slotJson('2030-01-03', '09:00', '09:30', change);
    expect(await apiFailure(week([good], [bad]))).toEqual([message, 502]);
  });

  it.each<[string, Record<string, unknown>, string]>([
    ['another device', { deviceId: 'SKR-1851' }, 'Invalid device schedule.'],
    ['slots not an array', { slots: {} }, 'Invalid device schedule.'],
    ['allowLeasing as text', { allowLeasing: 'true' }, 'Invalid device schedule.'],
    ['no server time', { serverTime: undefined }, 'Invalid rental response.'],
  ])('fails an answer for %s', async (_, extra, message) => {
    expect(await apiFailure(week([], [], extra))).toEqual([message, 502]);
  });

  it('fails the whole window when one week fails', async () => {
    const { rentals } = client({
      'week=2029-12-31': () =>
        envelope(weekJson('SKR-9651', [slotJson('2030-01-03', '09:00', '09:30')])),
      'week=2030-01-07': () => json({ success: false }, 503),
    });
    expect(await apiFailure(rentals.fetchWeekSchedule('SKR-9651', WEDNESDAY, null, null))).toEqual([
      'Rental service unavailable. Try again.',
      503,
    ]);
  });

  it('fails a slot that is not an object', async () => {
    expect(await apiFailure(week(['slot']))).toEqual(['Invalid rental response.', 502]);
  });

  it('places slots on their day in start order, once per key, and skips those outside', async () => {
    const days = await week(
      [
        slotJson('2030-01-01', '09:00', '09:30'),
        slotJson('2030-01-03', '10:00', '10:30'),
        slotJson('2030-01-03', '09:00', '09:30'),
        slotJson('2030-01-06', '09:00', '09:30', { isAvailable: false, renterName: 'Field Guest' }),
      ],
      [
        slotJson('2030-01-06', '09:00', '09:30', { renterName: 'Second copy' }),
        slotJson('2030-01-08', '12:00', '12:30'),
        slotJson('2030-01-09', '12:00', '12:30'),
      ],
    );
    expect(days.map((d) => d.slots.map((s) => s.id))).toEqual([
      [],
      ['2030-01-03:slot-0900', '2030-01-03:slot-1000'],
      [],
      [],
      ['2030-01-06:slot-0900'],
      [],
      ['2030-01-08:slot-1200'],
    ]);
    expect(days[4]?.slots[0]).toEqual({
      id: '2030-01-06:slot-0900',
      slotId: 'slot-0900',
      slotDate: '2030-01-06',
      startTime: '09:00',
      endTime: '09:30',
      start: '2030-01-06T09:00:00+07:00',
      end: '2030-01-06T09:30:00+07:00',
      available: false,
      renterName: 'Field Guest',
    });
  });

  it('marks slots unavailable when leasing is closed, the slot is taken or has begun', async () => {
    const slots = [
      slotJson('2030-01-02', '07:30', '08:30'),
      slotJson('2030-01-02', '08:00', '08:30', { id: 'at-now' }),
      slotJson('2030-01-02', '08:30', '09:00', { renterName: 42 }),
      slotJson('2030-01-02', '09:00', '09:30', { isAvailable: false }),
    ];
    const open = await week(slots);
    expect(open[0]?.slots.map((s) => [s.slotId, s.available, s.renterName])).toEqual([
      ['slot-0730', false, null],
      ['at-now', false, null],
      ['slot-0830', true, null],
      ['slot-0900', false, null],
    ]);
    const closed = await week(slots, [], { allowLeasing: false });
    expect(closed[0]?.slots.some((s) => s.available)).toBe(false);
  });
});

describe('bookSlot', () => {
  const unit: TestDriveUnit = { id: 'SKR-9651', name: 'RATLAB', image: null, available: true };
  const slot: ScheduleSlot = {
    id: '2030-01-03:slot-0900',
    slotId: 'slot-0900',
    slotDate: '2030-01-03',
    startTime: '09:00',
    endTime: '09:30',
    start: '2030-01-03T09:00:00+07:00',
    end: '2030-01-03T09:30:00+07:00',
    available: true,
    renterName: null,
  };
  const intent = (extra: Record<string, unknown> = {}) => ({
    leaseId: 'lease-9',
    deviceId: 'SKR-9651',
    slotId: 'slot-0900',
    status: 'active',
    isFree: true,
    amountEur: '0.00',
    startedAt: '2030-01-03T02:00:00.000Z',
    expiresAt: '2030-01-03T02:30:00.000Z',
    ...extra,
  });
  const book = (answer: unknown) => {
    const c = client({ '/schedule/book': () => envelope(answer) });
    return { result: c.rentals.bookSlot(unit, slot, 'tok', null), requests: c.requests };
  };

  it('posts the slot with a price of "0" and answers the booking', async () => {
    const { result, requests } = book({ intent: intent(), serverTime: '2030-01-01T00:00:00Z' });
    expect(await result).toEqual({
      leaseId: 'lease-9',
      slotId: 'slot-0900',
      start: '2030-01-03T02:00:00.000Z',
      end: '2030-01-03T02:30:00.000Z',
      skerritId: 'SKR-9651',
      skerritName: 'RATLAB',
      image: null,
    });
    expect(requests[0]?.url).toBe(`${BASE_URL}/v1/device/SKR-9651/schedule/book`);
    expect(requests[0]?.body).toEqual({
      slotId: 'slot-0900',
      slotDate: '2030-01-03',
      startTime: '09:00',
      endTime: '09:30',
      priceEur: '0',
    });
  });

  it.each<[string, Record<string, unknown>]>([
    ['another slot', { slotId: 'slot-0930' }],
    ['another Skerrit', { deviceId: 'SKR-1851' }],
    ['isFree false', { isFree: false }],
    ['a price', { amountEur: '0.50' }],
    ['a pending lease', { status: 'pending' }],
    ['a start one second late', { startedAt: '2030-01-03T02:00:01.000Z' }],
    ['an end one second late', { expiresAt: '2030-01-03T02:30:01.000Z' }],
  ])('refuses a confirmation for %s', async (_, change) => {
    expect(await apiFailure(book({ intent: intent(change) }).result)).toEqual([
      'The reservation was not confirmed.',
      502,
    ]);
  });

  it.each<[string, unknown, string]>([
    ['no intent', {}, 'Invalid rental response.'],
    ['an intent that is a list', { intent: [] }, 'Invalid rental response.'],
    ['an empty lease id', { intent: intent({ leaseId: '' }) }, 'Invalid rental response.'],
    ['no start', { intent: intent({ startedAt: undefined }) }, 'Invalid rental response.'],
    [
      'a start without a zone',
      { intent: intent({ startedAt: '2030-01-03T09:00:00' }) },
      'Invalid rental interval.',
    ],
  ])('fails an answer with %s', async (_, answer, message) => {
    expect(await apiFailure(book(answer).result)).toEqual([message, 502]);
  });
});
