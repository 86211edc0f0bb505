// What the head-up display shows for the readings: bars, tones and texts. Pure functions.

export type Tone = 'ok' | 'warn' | 'crit' | 'idle';

export const LINK_BAR_HEIGHTS = [10, 19, 28, 37, 46] as const;

/** Signal bars 0..5; 0 whenever the Skerrit's network is down or no signal is known. */
export function linkBars(networkConnected: boolean | null, rssiDbm: number | null): number {
  if (networkConnected === false || rssiDbm === null) return 0;
  if (rssiDbm >= -50) return 5;
  if (rssiDbm >= -60) return 4;
  if (rssiDbm >= -70) return 3;
  if (rssiDbm >= -80) return 2;
  return 1;
}

/** A missing signal is an alert too: no bars reads as crit. */
export function linkTone(bars: number): Tone {
  if (bars >= 4) return 'ok';
  if (bars >= 2) return 'warn';
  return 'crit';
}

export function signalText(networkConnected: boolean | null, rssiDbm: number | null): string {
  if (networkConnected === false || rssiDbm === null) return '--';
  return String(Math.round(rssiDbm));
}

export function frameRateText(fps: number | null): string {
  return fps === null ? '--' : String(Math.round(fps));
}

export function frameRateTone(fps: number | null): Tone {
  if (fps === null) return 'idle';
  if (fps >= 20) return 'ok';
  if (fps >= 16) return 'warn';
  return 'crit';
}

export const CURRENT_WARN_A = 0.9;
export const CURRENT_CRIT_A = 1.6;
export const CURRENT_SCALE_A = 2;

export function currentText(currentA: number | null): string {
  return currentA === null ? '--' : currentA.toFixed(2);
}

export function currentTone(currentA: number | null): Tone {
  if (currentA === null) return 'idle';
  if (currentA < CURRENT_WARN_A) return 'ok';
  if (currentA < CURRENT_CRIT_A) return 'warn';
  return 'crit';
}

/** Share of the load bar, 0..1 (2 A fills it). */
export function loadShare(currentA: number | null): number {
  if (currentA === null) return 0;
  return Math.min(1, Math.max(0, currentA / CURRENT_SCALE_A));
}

export function voltageText(voltageV: number | null): string {
  return voltageV === null ? '--' : voltageV.toFixed(1);
}

/** Lit battery cells, 0..10. */
export function batteryCells(segments: number | null): number {
  if (segments === null) return 0;
  return Math.min(10, Math.max(0, Math.round(segments)));
}

export function batteryTone(segments: number | null, charging: boolean | null): Tone {
  if (charging === true) return 'ok';
  if (segments === null) return 'idle';
  const cells = batteryCells(segments);
  if (cells >= 6) return 'ok';
  if (cells >= 3) return 'warn';
  return 'crit';
}

export function powerAlert(
  currentA: number | null,
  segments: number | null,
  charging: boolean | null,
): boolean {
  return currentTone(currentA) === 'crit' || batteryTone(segments, charging) === 'crit';
}

export const THERMAL_MAX_C = 60;
/** The gauge turns amber from this temperature and red from the next. */
export const THERMAL_WARN_C = 40;
export const THERMAL_CRIT_C = 50;

/** Share of the 300° ring, from the displayed value clamped to 0..60 °C. */
export function thermalFill(displayTemperature: number): number {
  return Math.min(THERMAL_MAX_C, Math.max(0, displayTemperature)) / THERMAL_MAX_C;
}

export function thermalText(temperature: number | null, displayTemperature: number): string {
  return temperature === null ? '--' : displayTemperature.toFixed(1);
}

export function thermalTone(temperature: number | null, displayTemperature: number): Tone {
  if (temperature === null) return 'idle';
  const clamped = Math.min(THERMAL_MAX_C, Math.max(0, displayTemperature));
  if (clamped < THERMAL_WARN_C) return 'ok';
  if (clamped < THERMAL_CRIT_C) return 'warn';
  return 'crit';
}

/** The colour of an instrument in alert. */
export const ALERT_COLOUR = '#ff4757';
