// Service time: the fixed UTC+7 calendar of Quenmor, with Latin month names and its own year count.

export const SERVICE_ZONE_OFFSET_MS = 25_200_000;
export const QUENMOR_YEAR_OFFSET = 1122;

export const SERVICE_MONTH_NAMES = [
  'IANUARIUS',
  'FEBRUARIUS',
  'MARTIUS',
  'APRILIS',
  'MAIUS',
  'IUNIUS',
  'IULIUS',
  'AUGUSTUS',
  'SEPTEMBER',
  'OCTOBER',
  'NOVEMBER',
  'DECEMBER',
] as const;

export type CalendarZone = 'tavrune' | 'local';

export interface CalendarFields {
  year: number;
  /** 0 to 11 */
  month: number;
  /** day of the month, 1 to 31 */
  date: number;
  /** 0 = Sunday */
  weekday: number;
  hours: number;
  minutes: number;
  seconds: number;
}

/** Calendar fields of an instant in service time or in the computer's zone. */
export function calendar(ms: number, zone: CalendarZone = 'tavrune'): CalendarFields {
  if (zone === 'tavrune') {
    const d = new Date(ms + SERVICE_ZONE_OFFSET_MS);
    return {
      year: d.getUTCFullYear(),
      month: d.getUTCMonth(),
      date: d.getUTCDate(),
      weekday: d.getUTCDay(),
      hours: d.getUTCHours(),
      minutes: d.getUTCMinutes(),
      seconds: d.getUTCSeconds(),
    };
  }
  const d = new Date(ms);
  return {
    year: d.getFullYear(),
    month: d.getMonth(),
    date: d.getDate(),
    weekday: d.getDay(),
    hours: d.getHours(),
    minutes: d.getMinutes(),
    seconds: d.getSeconds(),
  };
}

export function quenmorYear(serviceYear: number): number {
  return serviceYear + QUENMOR_YEAR_OFFSET;
}

/** Latin name of a month 0 to 11; an empty text for anything else. */
export function serviceMonthName(month: number): string {
  return SERVICE_MONTH_NAMES[month] ?? '';
}

/** The instant of 00:00 service time on the service date of `ms`. */
export function serviceDayStart(ms: number): number {
  const { year, month, date } = calendar(ms, 'tavrune');
  return Date.UTC(year, month, date) - SERVICE_ZONE_OFFSET_MS;
}

/** "UTC+7", "UTC−3:30" (U+2212 minus), "UTC+5:45" for an offset east of UTC in minutes. */
export function zoneLabelFromOffset(offsetEastMinutes: number): string {
  const total = Math.round(offsetEastMinutes);
  const sign = total < 0 ? '\u2212' : '+';
  const abs = Math.abs(total);
  const hours = Math.floor(abs / 60);
  const minutes = abs % 60;
  return `UTC${sign}${hours}${minutes ? `:${String(minutes).padStart(2, '0')}` : ''}`;
}

/** The computer's UTC offset at `ms` as text. */
export function localZoneLabel(ms: number): string {
  return zoneLabelFromOffset(-new Date(ms).getTimezoneOffset());
}

const pad2 = (n: number) => String(n).padStart(2, '0');

function toInstant(value: string | number | Date): number {
  if (value instanceof Date) return value.getTime();
  if (typeof value === 'number') return value;
  return Date.parse(value);
}

/** "HH:MM" of an instant in service time; "--:--" when it cannot be read. */
export function formatServiceHHMM(value: string | number | Date): string {
  const ms = toInstant(value);
  if (!Number.isFinite(ms)) return '--:--';
  const { hours, minutes } = calendar(ms, 'tavrune');
  return `${pad2(hours)}:${pad2(minutes)}`;
}

/** "HH:MM:SS", 24-hour, in service time (HUD clock, conditions panel). */
export function formatServiceClock(ms: number): string {
  if (!Number.isFinite(ms)) return '--:--:--';
  const { hours, minutes, seconds } = calendar(ms, 'tavrune');
  return `${pad2(hours)}:${pad2(minutes)}:${pad2(seconds)}`;
}
