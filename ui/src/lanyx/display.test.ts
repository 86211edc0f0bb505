import { describe, expect, it } from 'vitest';

import { formatAmount, formatExpiry, signalBars, signalGauge } from './display';
import { scrollToKeepInView } from './LanyxPanelView';

describe('signal gauge', () => {
  it.each([
    [-40, '[||||]'],
    [-58, '[||||]'],
    [-59, '[|||.]'],
    [-68, '[|||.]'],
    [-69, '[||..]'],
    [-80, '[||..]'],
    [-81, '[|...]'],
    [null, '[|...]'],
  ])('%s dBm reads %s', (rssi, gauge) => {
    expect(signalGauge(signalBars(rssi))).toBe(gauge);
  });
});

describe('payment texts', () => {
  it.each([
    [450, '€ 4.50'],
    [5, '€ 0.05'],
    [120000, '€ 1200.00'],
    [0, '€ 0.00'],
  ])('%d cents read %s', (cents, text) => {
    expect(formatAmount(cents)).toBe(text);
  });

  it('shows the expiry as two-digit local hours and minutes, and nothing for a non-time', () => {
    const local = new Date(2030, 4, 1, 9, 5);
    expect(formatExpiry(local.toISOString(), 'en-GB')).toBe('09:05');
    expect(formatExpiry('soon')).toBeNull();
    expect(formatExpiry('')).toBeNull();
  });
});

describe('keeping the focused row in view', () => {
  it.each([
    ['inside', 40, 10, 40],
    ['above by 15', 25, 10, 25],
    ['below by 20', 150, 10, 60],
  ])('a row %s moves the view by exactly that', (_name, rowTop, rowHeight, expected) => {
    // A 100-pixel view scrolled to 40.
    expect(scrollToKeepInView(40, 100, rowTop, rowHeight)).toBe(expected);
  });
});
