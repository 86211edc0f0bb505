import { describe, expect, it } from 'vitest';
import { serviceDate, windowStartFor, windowWeeks } from './schedule';

const at = (text: string) => Date.parse(text);

describe('the schedule window', () => {
  it.each([
    // service now, week offset, window start
    ['2030-01-06T16:59:59Z', 0, '2030-01-05T17:00:00.000Z'],
    ['2030-01-06T17:00:00Z', 0, '2030-01-06T17:00:00.000Z'],
    ['2030-01-06T17:00:00Z', 3, '2030-01-27T17:00:00.000Z'],
  ])('at %s, week %i starts at %s', (now, offset, start) => {
    expect(new Date(windowStartFor(at(now), offset)).toISOString()).toBe(start);
  });

  it.each([
    ['a Monday', '2030-01-06T17:00:00Z', ['2030-01-07']],
    ['a Sunday', '2030-01-05T17:00:00Z', ['2029-12-31', '2030-01-07']],
    ['a Tuesday', '2030-01-07T17:00:00Z', ['2030-01-07', '2030-01-14']],
  ])('starting on %s touches the service weeks %j', (_, start, mondays) => {
    expect(windowWeeks(at(start))).toEqual(mondays);
  });

  it('dates days by the service calendar, not by UTC', () => {
    expect(serviceDate(at('2030-01-06T16:59:59Z'))).toBe('2030-01-06');
    expect(serviceDate(at('2030-01-06T17:00:00Z'))).toBe('2030-01-07');
  });
});
