import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { TavruneApiError } from '../session';
import { browserTimers } from '../shared/timers';
import { BookingStore } from './bookingStore';
import { fakeFocus } from './pageFixtures';
import { LeasePoller } from './leasePoller';
import { deferred } from '../shared/testing/deferred';
import { agreement } from './rentalFixtures';
import type { RentalAgreement } from './rentalRecords';

const NOW = Date.parse('2030-01-02T12:00:00+07:00');
const FREE_TOMORROW = agreement({
  startedAt: '2030-01-03T09:00:00+07:00',
  expiresAt: '2030-01-03T09:30:00+07:00',
});

interface Call {
  token: string;
  signal: AbortSignal;
  answer: ReturnType<typeof deferred<{ leases: readonly RentalAgreement[] }>>;
}

function setup() {
  const calls: Call[] = [];
  const store = new BookingStore();
  const focus = fakeFocus();
  const rejectSession = vi.fn();
  const poller = new LeasePoller({
    fetchLeases: (token, signal) => {
      const answer = deferred<{ leases: readonly RentalAgreement[] }>();
      calls.push({ token, signal, answer });
      return answer.promise;
    },
    store,
    serviceNow: () => NOW,
    timers: browserTimers,
    focus,
  });
  const settle = async () => {
    await vi.advanceTimersByTimeAsync(0);
  };
  return { calls, store, focus, rejectSession, poller, settle };
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('leasePoller', () => {
  it('loads at once for a token, keeps the agreements for it and sets its booking', async () => {
    const { calls, store, poller, rejectSession, settle } = setup();
    poller.setToken('a', rejectSession);
    expect(calls.map((c) => c.token)).toEqual(['a']);
    expect(poller.agreementsFor('a')).toEqual([]);
    calls[0]?.answer.resolve({ leases: [FREE_TOMORROW] });
    await settle();
    expect(poller.agreementsFor('a')).toEqual([FREE_TOMORROW]);
    expect(poller.agreementsFor('b')).toEqual([]);
    expect(store.getBooking('a')?.leaseId).toBe('lease-1');
  });

  it('coalesces requests made during a load into one more, dropping the stale answer', async () => {
    const { calls, store, poller, rejectSession, settle } = setup();
    poller.setToken('a', rejectSession);
    poller.load();
    store.requestLeaseRefresh();
    poller.load();
    expect(calls).toHaveLength(1);
    calls[0]?.answer.resolve({ leases: [FREE_TOMORROW] });
    await settle();
    expect(calls).toHaveLength(2);
    expect(poller.agreementsFor('a')).toEqual([]);
    calls[1]?.answer.resolve({ leases: [] });
    await settle();
    expect(calls).toHaveLength(2);
    expect(store.getBooking('a')).toBeNull();
  });

  it('drops the load of an older token and binds the booking store to the new one', async () => {
    const { calls, store, poller, rejectSession, settle } = setup();
    poller.setToken('a', rejectSession);
    calls[0]?.answer.resolve({ leases: [FREE_TOMORROW] });
    await settle();
    poller.load();
    poller.setToken('b', rejectSession);
    expect(calls[1]?.signal.aborted).toBe(true);
    expect(store.getBooking('a')).toBeNull();
    expect(poller.agreementsFor('a')).toEqual([]);
    calls[1]?.answer.resolve({ leases: [FREE_TOMORROW] });
    calls[2]?.answer.reject(new TavruneApiError('Rental service unavailable. Try again.', 500));
    await settle();
    expect(poller.agreementsFor('b')).toEqual([]);
    expect(store.getBooking('b')).toBeNull();
  });

  it.each([401, 403])('ends the session of its token on %i', async (status) => {
    const { calls, poller, rejectSession, settle } = setup();
    poller.setToken('a', rejectSession);
    calls[0]?.answer.reject(new TavruneApiError('no', status));
    await settle();
    expect(rejectSession).toHaveBeenCalledWith('a');
  });

  it('keeps the previous agreements and booking when a load fails otherwise', async () => {
    const { calls, store, poller, rejectSession, settle } = setup();
    poller.setToken('a', rejectSession);
    calls[0]?.answer.resolve({ leases: [FREE_TOMORROW] });
    await settle();
    poller.load();
    calls[1]?.answer.reject(new TavruneApiError('Rental service unavailable. Try again.', 500));
    await settle();
    calls.length = 0;
    poller.load();
    calls[0]?.answer.reject(new TypeError('Failed to fetch'));
    await settle();
    expect(poller.agreementsFor('a')).toEqual([FREE_TOMORROW]);
    expect(store.getBooking('a')?.leaseId).toBe('lease-1');
    expect(rejectSession).not.toHaveBeenCalled();
  });

  it('polls every 15 s while visible, and loads on focus and when the page shows again', async () => {
    const { calls, focus, poller, rejectSession, settle } = setup();
    poller.setToken('a', rejectSession);
    const finishAll = async () => {
      for (const c of calls) c.answer.resolve({ leases: [] });
      await settle();
    };
    await finishAll();
    await vi.advanceTimersByTimeAsync(14_999);
    expect(calls).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls).toHaveLength(2);
    await finishAll();

    focus.hide();
    await vi.advanceTimersByTimeAsync(30_000);
    expect(calls).toHaveLength(2);
    focus.show();
    expect(calls).toHaveLength(3);
    await finishAll();
    focus.focusWindow();
    expect(calls).toHaveLength(4);
  });

  it('runs nothing without a token, and nothing after disposal', async () => {
    const { calls, store, focus, poller, rejectSession } = setup();
    store.bindToken('old');
    poller.setToken(null, rejectSession);
    expect(store.getBooking('old')).toBeNull();
    store.requestLeaseRefresh();
    focus.focusWindow();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(calls).toHaveLength(0);

    poller.setToken('a', rejectSession);
    poller.dispose();
    expect(calls[0]?.signal.aborted).toBe(true);
    store.requestLeaseRefresh();
    focus.focusWindow();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(calls).toHaveLength(1);
    expect(focus.watchers()).toBe(0);
  });
});
