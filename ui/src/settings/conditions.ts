// Values of the main menu's conditions panel: fixed readings with their count-up, the solar
// window, the service date line and the analog clock's hand angles.

import { calendar, quenmorYear, serviceMonthName } from './clock';

export interface Reading {
  label: string;
  value: number;
  decimals: number;
  unit: string;
}

export const READINGS: readonly Reading[] = [
  { label: 'AIR TEMPERATURE', value: 31.4, decimals: 1, unit: '°C' },
  { label: 'RELATIVE HUMIDITY', value: 18, decimals: 0, unit: '%' },
  { label: 'WIND VECTOR', value: 12, decimals: 0, unit: 'KM/H' },
  { label: 'UV EXPOSURE', value: 6.2, decimals: 1, unit: 'INDEX' },
];

export const COUNT_UP_MS = 1100;
export const COUNT_UP_DELAY_MS = 720;
export const COUNT_UP_STAGGER_MS = 90;
/** When the last reading has finished counting up. */
export const COUNT_UP_END_MS =
  COUNT_UP_DELAY_MS + COUNT_UP_STAGGER_MS * (READINGS.length - 1) + COUNT_UP_MS;

/** A reading's shown value `elapsedMs` after the panel appeared (eased 1 − (1 − p)³). */
export function countUpValue(target: number, position: number, elapsedMs: number): number {
  const start = COUNT_UP_DELAY_MS + COUNT_UP_STAGGER_MS * position;
  const p = Math.min(1, Math.max(0, (elapsedMs - start) / COUNT_UP_MS));
  return target * (1 - (1 - p) ** 3);
}

export function formatReading(value: number, decimals: number): string {
  return value.toFixed(decimals);
}

export const SOLAR = {
  sunrise: '06:18',
  sunset: '19:41',
  sunriseMinutes: 6 * 60 + 18,
  daylightMinutes: 803,
  remainingMinutes: 204,
} as const;

/** "03H 24M" for 204 minutes. */
export function formatWindow(minutes: number): string {
  const h = Math.floor(minutes / 60);
  const m = minutes % 60;
  return `${String(h).padStart(2, '0')}H ${String(m).padStart(2, '0')}M`;
}

/** Share of the daylight that has passed (where the sun stands on the arc). */
export const SOLAR_ELAPSED_SHARE =
  (SOLAR.daylightMinutes - SOLAR.remainingMinutes) / SOLAR.daylightMinutes;

/** Whole hours 07..19 as shares of the daylight, long ticks at hours divisible by 3. */
export function solarHourTicks(): { hour: number; share: number; long: boolean }[] {
  const ticks = [];
  for (let hour = 7; hour <= 19; hour += 1) {
    ticks.push({
      hour,
      share: (hour * 60 - SOLAR.sunriseMinutes) / SOLAR.daylightMinutes,
      long: hour % 3 === 0,
    });
  }
  return ticks;
}

/** "05 MAIUS 3148": service day, Latin month and Quenmor year. */
export function serviceDateLine(ms: number): string {
  const { date, month, year } = calendar(ms, 'tavrune');
  return `${String(date).padStart(2, '0')} ${serviceMonthName(month)} ${quenmorYear(year)}`;
}

export interface ClockParts {
  hh: string;
  mm: string;
  ss: string;
  hours: number;
  minutes: number;
  seconds: number;
}

export function clockParts(ms: number): ClockParts {
  const shifted = new Date(ms + 25_200_000);
  const hours = shifted.getUTCHours();
  const minutes = shifted.getUTCMinutes();
  const seconds = shifted.getUTCSeconds();
  const two = (n: number) => String(n).padStart(2, '0');
  return { hh: two(hours), mm: two(minutes), ss: two(seconds), hours, minutes, seconds };
}

/** Hand angles in degrees for a service time. */
export function handAngles(ms: number): { hour: number; minute: number; second: number } {
  const { hours, minutes, seconds } = clockParts(ms);
  return {
    hour: ((hours % 12) + minutes / 60) * 30,
    minute: (minutes + seconds / 60) * 6,
    second: seconds * 6,
  };
}

/** Where the sweeping second hand starts: the current second rounded to 1/8 s, in seconds. */
export function sweepOffsetSeconds(ms: number): number {
  const withinMinute = (((ms % 60_000) + 60_000) % 60_000) / 1000;
  return (Math.round(withinMinute * 8) / 8) % 60;
}

/** Inner radius of tick i (of 60) on the face of radius 47; ticks start at radius 45. */
export function tickInnerRadius(i: number): number {
  if (i % 15 === 0) return 38;
  if (i % 5 === 0) return 40.5;
  return 43.5;
}
