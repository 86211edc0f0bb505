import { describe, expect, it } from 'vitest';
import {
  READINGS,
  SOLAR,
  SOLAR_ELAPSED_SHARE,
  clockParts,
  countUpValue,
  formatReading,
  formatWindow,
  handAngles,
  serviceDateLine,
  solarHourTicks,
  sweepOffsetSeconds,
  tickInnerRadius,
} from './conditions';

describe('conditions panel values', () => {
  it('reads the service date and clock at the day change of the service zone', () => {
    const ms = Date.parse('2030-01-01T17:00:00Z');
    expect(serviceDateLine(ms)).toBe('02 IANUARIUS 3152');
    const { hh, mm, ss } = clockParts(ms);
    expect(`${hh}:${mm}:${ss}`).toBe('00:00:00');
    expect(serviceDateLine(Date.parse('2026-05-04T18:00:00Z'))).toBe('05 MAIUS 3148');
  });

  it.each([
    // position, elapsed ms, expected share of the target
    [0, 0, 0],
    [0, 720, 0],
    [0, 720 + 550, 1 - 0.5 ** 3],
    [0, 720 + 1100, 1],
    [3, 720 + 270, 0],
    [3, 720 + 270 + 1100, 1],
    [3, 10_000, 1],
  ])('reading %i at %i ms shows %f of its value', (position, elapsed, share) => {
    expect(countUpValue(10, position, elapsed)).toBeCloseTo(10 * share, 10);
  });

  it('shows the readings with their decimals and units', () => {
    expect(READINGS.map((r) => `${formatReading(r.value, r.decimals)} ${r.unit}`)).toEqual([
      '31.4 °C',
      '18 %',
      '12 KM/H',
      '6.2 INDEX',
    ]);
  });

  it('has the fixed solar window', () => {
    expect(formatWindow(SOLAR.remainingMinutes)).toBe('03H 24M');
    expect(SOLAR_ELAPSED_SHARE).toBeCloseTo(599 / 803);
    const ticks = solarHourTicks();
    expect(ticks.map((t) => t.hour)).toEqual([7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19]);
    expect(ticks.filter((t) => t.long).map((t) => t.hour)).toEqual([9, 12, 15, 18]);
    expect(ticks[0]!.share).toBeCloseTo(42 / 803);
  });

  it('turns the hands with the service time', () => {
    // 15:30:30 service time
    expect(handAngles(Date.parse('2030-01-01T08:30:30Z'))).toEqual({
      hour: 3.5 * 30,
      minute: 30.5 * 6,
      second: 180,
    });
    expect(sweepOffsetSeconds(Date.parse('2030-01-01T08:30:30.560Z'))).toBe(30.5);
    expect(sweepOffsetSeconds(Date.parse('2030-01-01T08:30:59.990Z'))).toBe(0);
    expect([0, 5, 7, 15, 30].map(tickInnerRadius)).toEqual([38, 40.5, 43.5, 38, 38]);
  });
});
