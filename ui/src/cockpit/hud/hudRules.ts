// Small display rules of the cockpit's head-up display that the instruments do not cover.

/** The HUD frame rate: none in standby; the Skerrit's stream rate on WebRTC; else the drawn rate when above 0. */
export function hudFrameRate(
  standby: boolean,
  jpegRate: number,
  streamRate: number | null,
  webrtcVideo: boolean,
): number | null {
  if (standby) return null;
  if (webrtcVideo) return streamRate;
  return jpegRate > 0 ? jpegRate : null;
}

/** Segments a..g lit for each digit of the seven-segment clock. */
const SEGMENTS: Readonly<Record<string, string>> = {
  '0': 'abcdef',
  '1': 'bc',
  '2': 'abdeg',
  '3': 'abcdg',
  '4': 'bcfg',
  '5': 'acdfg',
  '6': 'acdefg',
  '7': 'abc',
  '8': 'abcdefg',
  '9': 'abcdfg',
};

export function litSegments(digit: string): string {
  return SEGMENTS[digit] ?? '';
}

/** Hours, minutes and seconds of an instant in service time (UTC+7), two digits each. */
export function serviceClockDigits(ms: number): { hh: string; mm: string; ss: string } {
  const d = new Date(ms + 25_200_000);
  const two = (n: number) => String(n).padStart(2, '0');
  return { hh: two(d.getUTCHours()), mm: two(d.getUTCMinutes()), ss: two(d.getUTCSeconds()) };
}
