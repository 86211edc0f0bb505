import { describe, expect, it } from 'vitest';
import { hudFrameRate, litSegments, serviceClockDigits } from './hudRules';

describe('HUD rules', () => {
  it('shows no frame rate in standby, the stream rate on WebRTC, the drawn rate above 0 on JPEG', () => {
    expect(hudFrameRate(true, 12, 30, true)).toBeNull();
    expect(hudFrameRate(false, 0, null, false)).toBeNull();
    expect(hudFrameRate(false, 12, null, false)).toBe(12);
    expect(hudFrameRate(false, 0, 30, true)).toBe(30);
  });
  it('reads the clock in service time, 24-hour', () => {
    expect(serviceClockDigits(Date.parse('2030-01-01T17:05:09Z'))).toEqual({
      hh: '00',
      mm: '05',
      ss: '09',
    });
    expect(serviceClockDigits(Date.parse('2030-01-01T15:59:59Z'))).toEqual({
      hh: '22',
      mm: '59',
      ss: '59',
    });
  });
  it('lights the seven segments of each digit', () => {
    expect(['8', '1', '7', 'x'].map(litSegments)).toEqual(['abcdefg', 'bc', 'abc', '']);
  });
});
