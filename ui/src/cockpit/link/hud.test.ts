import { describe, expect, it } from 'vitest';

import {
  batteryCells,
  batteryTone,
  currentText,
  currentTone,
  frameRateText,
  frameRateTone,
  linkBars,
  linkTone,
  loadShare,
  powerAlert,
  signalText,
  thermalFill,
  thermalText,
  thermalTone,
  voltageText,
} from './hud';

describe('link instrument', () => {
  it.each<[boolean | null, number | null, number, string, string]>([
    [true, -50, 5, 'ok', '-50'],
    [true, -50.1, 4, 'ok', '-50'],
    [null, -60, 4, 'ok', '-60'],
    [true, -70, 3, 'warn', '-70'],
    [true, -80, 2, 'warn', '-80'],
    [true, -80.6, 1, 'crit', '-81'],
    [true, null, 0, 'crit', '--'],
    [false, -40, 0, 'crit', '--'],
  ])('connected %s at %s dBm: %i bars, %s, "%s"', (connected, rssi, bars, tone, text) => {
    expect(linkBars(connected, rssi)).toBe(bars);
    expect(linkTone(linkBars(connected, rssi))).toBe(tone);
    expect(signalText(connected, rssi)).toBe(text);
  });

  it.each([
    [null, '--', 'idle'],
    [24.6, '25', 'ok'],
    [20, '20', 'ok'],
    [19.9, '20', 'warn'],
    [16, '16', 'warn'],
    [15.9, '16', 'crit'],
  ])('frame rate %s reads "%s" (%s)', (fps, text, tone) => {
    expect(frameRateText(fps)).toBe(text);
    expect(frameRateTone(fps)).toBe(tone);
  });
});

describe('power instrument', () => {
  it.each([
    [null, '--', 'idle', 0],
    [0.5, '0.50', 'ok', 0.25],
    [0.9, '0.90', 'warn', 0.45],
    [1.6, '1.60', 'crit', 0.8],
    [3, '3.00', 'crit', 1],
  ])('current %s A reads "%s" (%s), load %s', (a, text, tone, load) => {
    expect(currentText(a)).toBe(text);
    expect(currentTone(a)).toBe(tone);
    expect(loadShare(a)).toBe(load);
  });

  it.each<[number | null, boolean | null, number, string]>([
    [null, null, 0, 'idle'],
    [null, true, 0, 'ok'],
    [6, false, 6, 'ok'],
    [5, null, 5, 'warn'],
    [3, null, 3, 'warn'],
    [2, null, 2, 'crit'],
    [2, true, 2, 'ok'],
    [14, null, 10, 'ok'],
  ])('battery %s charging %s: %i cells, %s', (segments, charging, cells, tone) => {
    expect(batteryCells(segments)).toBe(cells);
    expect(batteryTone(segments, charging)).toBe(tone);
  });

  it('raises the alert on a crit current or battery', () => {
    expect(powerAlert(1.7, 8, false)).toBe(true);
    expect(powerAlert(0.2, 1, false)).toBe(true);
    expect(powerAlert(0.2, 1, true)).toBe(false);
  });

  it('shows the voltage with one decimal', () => {
    expect(voltageText(12.26)).toBe('12.3');
    expect(voltageText(null)).toBe('--');
  });
});

describe('thermal instrument', () => {
  it.each<[number | null, number, number, string, string]>([
    [null, 0, 0, '--', 'idle'],
    [21.5, 21.5, 21.5 / 60, '21.5', 'ok'],
    [40, 40, 40 / 60, '40.0', 'warn'],
    [50, 50, 50 / 60, '50.0', 'crit'],
    [75, 75, 1, '75.0', 'crit'],
    [-5, -5, 0, '-5.0', 'ok'],
  ])('%s °C shown as %s', (temperature, display, fill, text, tone) => {
    expect(thermalFill(display)).toBeCloseTo(fill);
    expect(thermalText(temperature, display)).toBe(text);
    expect(thermalTone(temperature, display)).toBe(tone);
  });
});
