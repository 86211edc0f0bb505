import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { TavruneApiError } from '../session';
import { ServiceClock } from '../settings/clock';
import { BookingStore } from './bookingStore';
import { deferred } from '../shared/testing/deferred';
import type { ScheduleDay, ScheduleSlot, TestDriveBooking, TestDriveUnit } from './rentalRecords';
import { TestDrivePanel } from './TestDrivePanel';
import { TEST_DRIVE_UNITS } from './units';

// Wednesday 2 January 2030, 12:00:00.500 service time.
const NOW = Date.parse('2030-01-02T12:00:00.500+07:00');
const DAY = 86_400_000;
const TODAY = Date.parse('2030-01-02T00:00:00+07:00');

function slot(dayIndex: number, time: string, extra: Partial<ScheduleSlot> = {}): ScheduleSlot {
  const date = new Date(TODAY + dayIndex * DAY + 7 * 3_600_000).toISOString().slice(0, 10);
  const [h = 0, m = 0] = time.split(':').map(Number);
  const start = TODAY + dayIndex * DAY + (h * 60 + m) * 60_000;
  return {
    id: `${date}:slot-${time}`,
    slotId: `slot-${time}`,
    slotDate: date,
    startTime: time,
    endTime: time,
    start: new Date(start).toISOString(),
    end: new Date(start + 30 * 60_000).toISOString(),
    available: true,
    renterName: null,
    ...extra,
  };
}

function week(slots: ScheduleSlot[], windowStart = TODAY): ScheduleDay[] {
  return Array.from({ length: 7 }, (_, n) => {
    const start = windowStart + n * DAY;
    return {
      date: new Date(start).toISOString(),
      slots: slots.filter((s) => Date.parse(s.start) >= start && Date.parse(s.start) < start + DAY),
    };
  });
}

type WeekCall = {
  deviceId: string;
  windowStart: number;
  token: string | null;
  signal: AbortSignal | null;
  answer: ReturnType<typeof deferred<ScheduleDay[]>>;
};
type BookCall = {
  unit: TestDriveUnit;
  slot: ScheduleSlot;
  token: string;
  signal: AbortSignal | null;
  answer: ReturnType<typeof deferred<TestDriveBooking>>;
};

function setup(props: { token?: string | null; isAuthenticated?: boolean } = {}) {
  const weekCalls: WeekCall[] = [];
  const bookCalls: BookCall[] = [];
  const client = {
    fetchWeekSchedule: (
      deviceId: string,
      windowStart: number,
      token: string | null,
      signal: AbortSignal | null,
    ) => {
      const answer = deferred<ScheduleDay[]>();
      weekCalls.push({ deviceId, windowStart, token, signal, answer });
      return answer.promise;
    },
    bookSlot: (unit: TestDriveUnit, s: ScheduleSlot, token: string, signal: AbortSignal | null) => {
      const answer = deferred<TestDriveBooking>();
      bookCalls.push({ unit, slot: s, token, signal, answer });
      return answer.promise;
    },
  };
  const token = props.token === undefined ? 'tok' : props.token;
  const store = new BookingStore();
  store.bindToken(token);
  const refresh = vi.fn();
  store.onLeaseRefresh(refresh);
  const clock = new ServiceClock(() => performance.now(), Date.now);
  const cues = { playClick: vi.fn(), playHover: vi.fn(), playUnhover: vi.fn() };
  const handlers = { onSignIn: vi.fn(), onEnterControl: vi.fn(), onClose: vi.fn() };
  const element = (t: string | null) => (
    <TestDrivePanel
      token={t}
      isAuthenticated={props.isAuthenticated ?? t !== null}
      client={client}
      store={store}
      clock={clock}
      cues={cues}
      {...handlers}
    />
  );
  const view = render(element(token));
  return {
    weekCalls,
    bookCalls,
    store,
    refresh,
    cues,
    ...handlers,
    rerenderWith: (t: string | null) => {
      view.rerender(element(t));
    },
  };
}

const button = (name: string | RegExp) => screen.getByRole('button', { name });
const flush = () => act(() => vi.advanceTimersByTimeAsync(0));

async function openSchedule(ctx: ReturnType<typeof setup>, slots: ScheduleSlot[]) {
  fireEvent.click(button(/RATLAB/));
  fireEvent.click(button('CHOOSE A TIME'));
  const call = ctx.weekCalls.at(-1);
  call?.answer.resolve(week(slots, call.windowStart));
  await flush();
}

beforeEach(() => {
  vi.useFakeTimers({ now: NOW });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllEnvs();
});

describe('test-drive panel: unit choice', () => {
  it('fills the first of four bays with the units; an unavailable unit cannot be chosen', () => {
    const ctx = setup();
    const dialog = screen.getByRole('dialog', { name: 'FREE TEST DRIVE' });
    expect(document.activeElement).toBe(dialog);
    expect(within(dialog).getByText('DEMO STAGE')).toBeTruthy();
    const bays = dialog.querySelectorAll('.td-bays > li');
    expect(bays).toHaveLength(4);
    expect(dialog.querySelectorAll('.td-bay-empty')).toHaveLength(4 - TEST_DRIVE_UNITS.length);
    expect(button(/SANDCROWLER/)).toHaveProperty('disabled', true);
    expect(button(/SANDCROWLER/).textContent).toContain('UNAVAILABLE');
    expect(screen.getByText('NO SKERRIT SELECTED')).toBeTruthy();
    expect(button('CHOOSE A TIME')).toHaveProperty('disabled', true);

    fireEvent.mouseEnter(button(/RATLAB/));
    fireEvent.click(button(/RATLAB/));
    expect(ctx.cues.playHover).toHaveBeenCalledTimes(1);
    expect(ctx.cues.playClick).toHaveBeenCalledTimes(1);
    expect(screen.getByText('SELECTED SKERRIT').parentElement?.textContent).toContain(
      'RATLAB SKR-9651',
    );
    fireEvent.click(button('CHOOSE A TIME'));
    expect(ctx.weekCalls.map((c) => [c.deviceId, c.windowStart, c.token])).toEqual([
      ['SKR-9651', TODAY, 'tok'],
    ]);
  });

  it('closes on Escape before any other handler, and on a press on the backdrop itself', () => {
    const ctx = setup();
    const later = vi.fn();
    window.addEventListener('keydown', later);
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(ctx.onClose).toHaveBeenCalledTimes(1);
    expect(later).not.toHaveBeenCalled();
    window.removeEventListener('keydown', later);

    fireEvent.mouseDown(screen.getByRole('dialog'));
    expect(ctx.onClose).toHaveBeenCalledTimes(1);
    fireEvent.mouseDown(document.querySelector('.td-backdrop')!);
    expect(ctx.onClose).toHaveBeenCalledTimes(2);
  });
});

describe('test-drive panel: schedule', () => {
  it('loads signed out without a token and offers the sign-in instead of booking', async () => {
    const ctx = setup({ token: null });
    await openSchedule(ctx, [slot(0, '13:00')]);
    expect(ctx.weekCalls[0]?.token).toBeNull();
    fireEvent.click(button(/13:00/));
    const action = button('SIGN IN TO BOOK');
    expect(action).toHaveProperty('disabled', false);
    fireEvent.click(action);
    expect(ctx.onSignIn).toHaveBeenCalledTimes(1);
    expect(ctx.onClose).not.toHaveBeenCalled();
  });

  it('shows each day with its open count, FULL or a dash, and opens on the first open day', async () => {
    const ctx = setup();
    fireEvent.click(button(/RATLAB/));
    fireEvent.click(button('CHOOSE A TIME'));
    const days = () => within(screen.getByRole('group', { name: 'Days' })).getAllByRole('button');
    expect(screen.getByText('LOADING SCHEDULE…')).toBeTruthy();
    expect(days().every((d) => (d as HTMLButtonElement).disabled)).toBe(true);
    ctx.weekCalls[0]?.answer.resolve(
      week([
        slot(0, '09:00'),
        slot(1, '10:00', { available: false }),
        slot(2, '09:00'),
        slot(2, '09:30'),
        slot(2, '10:00', { available: false, renterName: ' Field Guest ' }),
      ]),
    );
    await flush();
    expect(days().map((d) => d.textContent)).toEqual([
      'TODAY02 IAN\u2014',
      'THU03 IANFULL',
      'FRI04 IAN2 OPEN',
      'SAT05 IAN\u2014',
      'SUN06 IAN\u2014',
      'MON07 IAN\u2014',
      'TUE08 IAN\u2014',
    ]);
    expect(days()[2]?.getAttribute('aria-pressed')).toBe('true');
    const slots = within(screen.getByRole('list', { name: 'Slots' })).getAllByRole('button');
    expect(slots.map((s) => [s.textContent, (s as HTMLButtonElement).disabled])).toEqual([
      ['09:00OPEN', false],
      ['09:30OPEN', false],
      ['10:00Field Guest', true],
    ]);
    expect(screen.getByText('30-MIN SLOTS')).toBeTruthy();

    fireEvent.click(days()[0]!);
    expect(screen.getByText('NO SLOTS LEFT THIS DAY')).toBeTruthy();
  });

  it('moves between weeks within four, loading each window', async () => {
    const ctx = setup();
    await openSchedule(ctx, []);
    expect(button('Previous week')).toHaveProperty('disabled', true);
    expect(screen.getByText('02 IAN \u2014 08 IAN')).toBeTruthy();
    for (let n = 0; n < 3; n += 1) {
      fireEvent.click(button('Next week'));
    }
    expect(button('Next week')).toHaveProperty('disabled', true);
    expect(ctx.weekCalls.map((c) => (c.windowStart - TODAY) / DAY)).toEqual([0, 7, 14, 21]);
    expect(ctx.weekCalls.slice(0, 3).every((c) => c.signal?.aborted)).toBe(true);
    expect(screen.getByText('23 IAN \u2014 29 IAN')).toBeTruthy();
    expect(screen.getByText('WED')).toBeTruthy();
  });

  it('shows SCHEDULE UNAVAILABLE after a failed load, and RETRY loads again', async () => {
    const ctx = setup();
    fireEvent.click(button(/RATLAB/));
    fireEvent.click(button('CHOOSE A TIME'));
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    ctx.weekCalls[0]?.answer.reject(new TavruneApiError('Invalid slot interval.', 502));
    await flush();
    expect(screen.getByText('SCHEDULE UNAVAILABLE')).toBeTruthy();
    fireEvent.click(button('RETRY'));
    expect(ctx.weekCalls).toHaveLength(2);
  });

  it('drops a selected slot once its start passes, and then allows no booking', async () => {
    const ctx = setup();
    await openSchedule(ctx, [slot(0, '12:00'), slot(0, '12:01'), slot(0, '13:00')]);
    expect(screen.queryByText('12:00')).toBeNull();
    fireEvent.click(button(/12:01/));
    expect(button(/12:01/).textContent).toContain('SELECTED');
    expect(button('BOOK TEST DRIVE')).toHaveProperty('disabled', false);
    await act(() => vi.advanceTimersByTimeAsync(60_000));
    expect(screen.queryByText('12:01')).toBeNull();
    expect(button('BOOK TEST DRIVE')).toHaveProperty('disabled', true);
  });

  it('shows times and the tag in the computer zone when YOUR TIME is chosen', async () => {
    vi.stubEnv('TZ', 'America/St_Johns');
    const ctx = setup();
    await openSchedule(ctx, [slot(1, '09:00')]);
    fireEvent.click(button(/09:00/));
    const footer = document.querySelector('.td-summary')!;
    expect(footer.textContent).toContain('THU 03 IAN · 09:00\u201309:30');
    expect(footer.textContent).toContain('TAVRUNE TIME');

    const local = screen.getByRole('radio', { name: 'YOUR TIME' });
    fireEvent.click(local);
    expect(local.getAttribute('aria-checked')).toBe('true');
    expect(footer.textContent).toContain('WED 02 IAN · 22:30\u201323:00');
    expect(footer.textContent).toContain('YOUR TIME · UTC\u22123:30');
    expect(button(/22:30/)).toBeTruthy();

    fireEvent.keyDown(local, { key: 'ArrowLeft' });
    const tavrune = screen.getByRole('radio', { name: 'TAVRUNE' });
    expect(tavrune.getAttribute('aria-checked')).toBe('true');
    expect(document.activeElement).toBe(tavrune);
  });
});

describe('test-drive panel: booking', () => {
  it('books the selected slot, asks for a lease refresh and shows the booked view', async () => {
    const ctx = setup();
    await openSchedule(ctx, [slot(1, '09:00')]);
    fireEvent.click(button(/09:00/));
    fireEvent.click(button('BOOK TEST DRIVE'));
    expect(button('BOOKING…')).toHaveProperty('disabled', true);
    expect(button(/09:00/)).toHaveProperty('disabled', true);
    const call = ctx.bookCalls[0]!;
    expect([call.unit.id, call.slot.slotId, call.token]).toEqual(['SKR-9651', 'slot-09:00', 'tok']);
    const booking: TestDriveBooking = {
      leaseId: 'l',
      slotId: call.slot.slotId,
      start: call.slot.start,
      end: call.slot.end,
      skerritId: 'SKR-9651',
      skerritName: 'RATLAB',
      image: null,
    };
    call.answer.resolve(booking);
    await flush();
    expect(ctx.store.getBooking('tok')).toBe(booking);
    expect(ctx.refresh).toHaveBeenCalledTimes(1);
    expect(screen.getByRole('dialog', { name: 'TEST DRIVE BOOKED' })).toBeTruthy();
    expect(screen.getByText('ACCESS IN')).toBeTruthy();
    expect(screen.getByText('20:59:59')).toBeTruthy();
    expect(screen.getByText('SKERRIT CONTROL OPENS WHEN YOUR SLOT STARTS')).toBeTruthy();
    fireEvent.click(button('DONE'));
    expect(ctx.onClose).toHaveBeenCalledTimes(1);
  });

  it.each<[string, unknown, string, number]>([
    [
      'a 409',
      new TavruneApiError('The slot is unavailable or you already have a reservation.', 409),
      'The slot is unavailable or you already have a reservation.',
      2,
    ],
    [
      'an unconfirmed booking',
      new TavruneApiError('The reservation was not confirmed.', 502),
      'The reservation was not confirmed.',
      1,
    ],
    ['a network failure', new TypeError('Failed to fetch'), 'Booking failed. Try again.', 1],
  ])('shows %s and asks for a lease refresh', async (_, error, message, loads) => {
    const ctx = setup();
    await openSchedule(ctx, [slot(1, '09:00'), slot(1, '09:30')]);
    fireEvent.click(button(/09:00/));
    fireEvent.click(button('BOOK TEST DRIVE'));
    ctx.bookCalls[0]?.answer.reject(error);
    await flush();
    expect(screen.getByRole('alert').textContent).toBe(message);
    expect(ctx.refresh).toHaveBeenCalledTimes(1);
    expect(ctx.weekCalls).toHaveLength(loads);
    expect(ctx.store.getBooking('tok')).toBeNull();
    if (loads === 1) {
      // The action stays enabled for another try; pressing a slot clears the message.
      expect(button('BOOK TEST DRIVE')).toHaveProperty('disabled', false);
      fireEvent.click(button(/09:30/));
      expect(screen.queryByRole('alert')).toBeNull();
    } else {
      expect(screen.getByText('NO SLOT SELECTED')).toBeTruthy();
    }
  });

  it('drops a booking that was running when the token changed', async () => {
    const ctx = setup();
    await openSchedule(ctx, [slot(1, '09:00')]);
    fireEvent.click(button(/09:00/));
    fireEvent.click(button('BOOK TEST DRIVE'));
    ctx.store.bindToken('other');
    ctx.rerenderWith('other');
    expect(ctx.bookCalls[0]?.signal?.aborted).toBe(true);
    ctx.bookCalls[0]?.answer.resolve({
      leaseId: 'l',
      slotId: 's',
      start: ctx.bookCalls[0].slot.start,
      end: ctx.bookCalls[0].slot.end,
      skerritId: 'SKR-9651',
      skerritName: 'RATLAB',
      image: null,
    });
    await flush();
    expect(ctx.store.getBooking('other')).toBeNull();
    expect(ctx.refresh).not.toHaveBeenCalled();
    expect(screen.queryByText('BOOKING…')).toBeNull();
  });

  it('turns live at the slot start and then enters control', async () => {
    const ctx = setup();
    const start = NOW + 1_500;
    const booking: TestDriveBooking = {
      leaseId: 'l',
      slotId: 's',
      start: new Date(start).toISOString(),
      end: new Date(start + 30 * 60_000).toISOString(),
      skerritId: 'SKR-9651',
      skerritName: 'RATLAB',
      image: null,
    };
    act(() => {
      ctx.store.setBooking(booking, 'tok');
    });
    expect(screen.getByText('00:00:01')).toBeTruthy();
    await act(() => vi.advanceTimersByTimeAsync(500));
    expect(screen.getByText('00:00:01')).toBeTruthy();
    await act(() => vi.advanceTimersByTimeAsync(1_000));
    expect(screen.getByText('YOUR SLOT IS LIVE')).toBeTruthy();
    expect(screen.getByText('OPEN')).toBeTruthy();
    fireEvent.click(button('SKERRIT CONTROL'));
    expect(ctx.cues.playClick).toHaveBeenCalledTimes(1);
    expect(ctx.onEnterControl).toHaveBeenCalledWith(booking);
  });
});
