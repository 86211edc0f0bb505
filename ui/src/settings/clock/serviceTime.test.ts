import { describe, expect, it } from 'vitest';
import {
  calendar,
  formatServiceClock,
  formatServiceHHMM,
  quenmorYear,
  serviceDayStart,
  serviceMonthName,
  zoneLabelFromOffset,
  localZoneLabel,
} from './serviceTime';

describe('service calendar', () => {
  it.each([
    // instant, year, month, date, weekday, hours, minutes
    ['2030-01-01T17:00:00Z', 2030, 0, 2, 3, 0, 0],
    ['2030-01-01T16:59:59Z', 2030, 0, 1, 2, 23, 59],
    ['2029-12-31T17:00:00Z', 2030, 0, 1, 2, 0, 0],
    ['2028-02-28T17:30:00Z', 2028, 1, 29, 2, 0, 30],
    ['2030-05-10T03:15:00Z', 2030, 4, 10, 5, 10, 15],
  ])('%s reads as %i-%i-%i in service time', (iso, year, month, date, weekday, hours, minutes) => {
    expect(calendar(Date.parse(iso), 'tavrune')).toMatchObject({
      year,
      month,
      date,
      weekday,
      hours,
      minutes,
    });
  });

  it('counts the Quenmor year from the service year', () => {
    const { year } = calendar(Date.parse('2030-01-01T17:00:00Z'));
    expect(quenmorYear(year)).toBe(3152);
  });

  it.each([
    [0, 'IANUARIUS'],
    [4, 'MAIUS'],
    [8, 'SEPTEMBER'],
    [11, 'DECEMBER'],
    [12, ''],
  ])('month %i is %s', (month, name) => {
    expect(serviceMonthName(month)).toBe(name);
  });

  it.each([
    ['2030-01-01T17:00:00Z', '2030-01-01T17:00:00Z'],
    ['2030-01-02T16:59:59.999Z', '2030-01-01T17:00:00Z'],
    ['2030-01-01T16:59:59.999Z', '2029-12-31T17:00:00Z'],
    ['2030-03-01T05:00:00Z', '2030-02-28T17:00:00Z'],
  ])('service day of %s starts at %s', (iso, start) => {
    expect(serviceDayStart(Date.parse(iso))).toBe(Date.parse(start));
  });

  it('reads the local zone with the computer offset', () => {
    const ms = Date.parse('2030-06-01T12:34:00Z');
    const local = new Date(ms);
    expect(calendar(ms, 'local')).toMatchObject({
      hours: local.getHours(),
      minutes: local.getMinutes(),
      date: local.getDate(),
    });
  });
});

describe('zone labels', () => {
  it.each([
    [420, 'UTC+7'],
    [0, 'UTC+0'],
    [-210, 'UTC\u22123:30'],
    [345, 'UTC+5:45'],
    [-600, 'UTC\u221210'],
    [30, 'UTC+0:30'],
  ])('offset %i minutes is %s', (offset, label) => {
    expect(zoneLabelFromOffset(offset)).toBe(label);
  });

  it('labels the computer zone from its offset at that instant', () => {
    const ms = Date.parse('2030-06-01T00:00:00Z');
    expect(localZoneLabel(ms)).toBe(zoneLabelFromOffset(-new Date(ms).getTimezoneOffset()));
  });
});

describe('service-time texts', () => {
  it.each([
    ['2030-01-01T17:05:00Z', '00:05'],
    ['2030-01-01T09:59:30Z', '16:59'],
    ['garbage', '--:--'],
  ])('HH:MM of %s is %s', (iso, text) => {
    expect(formatServiceHHMM(iso)).toBe(text);
  });

  it('formats the HUD clock with seconds', () => {
    expect(formatServiceClock(Date.parse('2030-01-01T17:00:09Z'))).toBe('00:00:09');
    expect(formatServiceClock(Number.NaN)).toBe('--:--:--');
  });
});
