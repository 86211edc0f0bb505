import { describe, expect, it } from 'vitest';
import {
  formatClockTag,
  formatCountdown,
  formatDate,
  formatSlotLength,
  formatSlotText,
  formatWeekLabel,
  formatWeekday,
} from './formats';
import { zoneLabelFromOffset } from '../settings/clock';
import type { ScheduleDay, ScheduleSlot } from './rentalRecords';

describe('countdown', () => {
  it.each([
    [0, '00:00:00'],
    [-5_000, '00:00:00'],
    [999, '00:00:00'],
    [61_999, '00:01:01'],
    [86_399_999, '23:59:59'],
    [86_400_000, '01D 00:00:00'],
    [((26 * 60 + 3) * 60 + 4) * 1000, '01D 02:03:04'],
    [12 * 86_400_000 + 1000, '12D 00:00:01'],
  ])('%i ms reads %s', (ms, text) => {
    expect(formatCountdown(ms)).toBe(text);
  });
});

describe('service-time texts', () => {
  // Monday 6 May 2030, 23:30 UTC is Tuesday 7 May 06:30 in service time.
  const instant = Date.parse('2030-05-06T23:30:00Z');

  it('reads weekday and date in service time, with the Latin month', () => {
    expect(formatWeekday(instant)).toBe('TUE');
    expect(formatDate(instant)).toBe('07 MAI');
    expect(formatDate(Date.parse('2030-01-01T00:00:00Z'))).toBe('01 IAN');
    expect(formatDate(Date.parse('2030-07-15T00:00:00Z'))).toBe('15 IUL');
  });

  it('joins the slot text with a middle dot and an en dash', () => {
    expect(formatSlotText(instant, instant + 30 * 60_000, 'tavrune')).toBe(
      'TUE 07 MAI · 06:30\u201307:00',
    );
  });

  it('labels the week with its first and seventh day and an em dash', () => {
    const days = Array.from({ length: 7 }, (_, n) => instant + n * 86_400_000);
    expect(formatWeekLabel(days)).toBe('07 MAI \u2014 13 MAI');
  });
});

describe('clock tag', () => {
  it.each([
    [-210, 'YOUR TIME · UTC\u22123:30'],
    [0, 'YOUR TIME · UTC+0'],
    [345, 'YOUR TIME · UTC+5:45'],
  ])('for a zone %i minutes east reads %s', (offset, tag) => {
    expect(formatClockTag('local', 0, () => zoneLabelFromOffset(offset))).toBe(tag);
  });

  it('names service time as TAVRUNE TIME', () => {
    expect(formatClockTag('tavrune', 0)).toBe('TAVRUNE TIME');
  });

  it('takes the zone offset at the slot start', () => {
    const asked: number[] = [];
    formatClockTag('local', 1234, (ms) => {
      asked.push(ms);
      return 'UTC+1';
    });
    expect(asked).toEqual([1234]);
  });
});

describe('slot length', () => {
  const slot = (start: string, end: string) => ({ start, end }) as ScheduleSlot;
  const day = (slots: ScheduleSlot[]): ScheduleDay => ({ date: '', slots });

  it('comes from the first slot of the first day that has one', () => {
    expect(
      formatSlotLength([
        day([]),
        day([slot('2030-01-01T09:00:00+07:00', '2030-01-01T09:29:40+07:00')]),
        day([slot('2030-01-02T09:00:00+07:00', '2030-01-02T10:00:00+07:00')]),
      ]),
    ).toBe('30-MIN SLOTS');
    expect(formatSlotLength([day([]), day([])])).toBe('SLOTS');
  });
});
