import { describe, expect, it } from 'vitest';
import type { ScheduleDay, ScheduleSlot } from './rentalRecords';
import { canBook, dayStatus, firstOpenDay, takenLabel } from './scheduleView';

const NOW = Date.parse('2030-01-02T12:00:00+07:00');

function slot(start: string, available = true, renterName: string | null = null): ScheduleSlot {
  const s = `2030-01-02T${start}:00+07:00`;
  return {
    id: `2030-01-02:${start}`,
    slotId: start,
    slotDate: '2030-01-02',
    startTime: start,
    endTime: start,
    start: s,
    end: s,
    available,
    renterName,
  };
}

const day = (...slots: ScheduleSlot[]): ScheduleDay => ({ date: '', slots });

describe('day status', () => {
  it.each<[string, ScheduleDay, string]>([
    ['upcoming open slots', day(slot('13:00'), slot('14:00'), slot('15:00', false)), '2 OPEN'],
    ['upcoming slots all taken', day(slot('13:00', false), slot('14:00', false)), 'FULL'],
    ['only slots that have started', day(slot('11:00'), slot('12:00')), '\u2014'],
    ['no slots', day(), '\u2014'],
  ])('%s: %s', (_, d, status) => {
    expect(dayStatus(d, 'ready', NOW)).toBe(status);
  });

  it('shows a dash while the week is not ready', () => {
    expect(dayStatus(day(slot('13:00')), 'loading', NOW)).toBe('\u2014');
    expect(dayStatus(day(slot('13:00')), 'error', NOW)).toBe('\u2014');
  });
});

describe('first open day', () => {
  it('is the first day with an available upcoming slot, else the first day', () => {
    expect(
      firstOpenDay([day(slot('11:00')), day(slot('13:00', false)), day(slot('13:00'))], NOW),
    ).toBe(2);
    expect(firstOpenDay([day(), day(slot('13:00', false))], NOW)).toBe(0);
  });
});

describe('canBook', () => {
  it.each<[string, ScheduleSlot | null, 'idle' | 'booking' | 'failed', boolean]>([
    ['an open slot ahead', slot('13:00'), 'idle', true],
    ['again after a failure', slot('13:00'), 'failed', true],
    ['while a booking runs', slot('13:00'), 'booking', false],
    ['a slot that starts now', slot('12:00'), 'idle', false],
    ['a taken slot', slot('13:00', false), 'idle', false],
    ['no slot', null, 'idle', false],
  ])('%s: %s', (_, s, state, allowed) => {
    expect(canBook(s, NOW, state)).toBe(allowed);
  });
});

describe('taken label', () => {
  it.each([
    ['  Field Guest ', 'Field Guest'],
    ['   ', 'BOOKED'],
    [null, 'BOOKED'],
  ])('%j reads %s', (name, label) => {
    expect(takenLabel(slot('13:00', false, name))).toBe(label);
  });
});
