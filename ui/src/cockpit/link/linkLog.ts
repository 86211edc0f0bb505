// The link log: what the cockpit tells the operator about its connection, newest line last.

export const LINK_LOG_LIMIT = 24;
export const EMPTY_LOG_LINE = '[--:--:--] SYSTEM READY // AWAITING LINK';

function twoDigits(n: number): string {
  return String(n).padStart(2, '0');
}

/** One log line: local wall-clock time as [HH:MM:SS], a space and the text. */
export function formatLogLine(text: string, at: Date): string {
  const stamp = `${twoDigits(at.getHours())}:${twoDigits(at.getMinutes())}:${twoDigits(at.getSeconds())}`;
  return `[${stamp}] ${text}`;
}

/** Appends a line and keeps only the newest 24. Returns a new list. */
export function appendLogLine(lines: readonly string[], text: string, at: Date): string[] {
  const next = [...lines, formatLogLine(text, at)];
  return next.length > LINK_LOG_LIMIT ? next.slice(next.length - LINK_LOG_LIMIT) : next;
}

export function lastLogLine(lines: readonly string[]): string {
  return lines.length > 0 ? (lines[lines.length - 1] ?? EMPTY_LOG_LINE) : EMPTY_LOG_LINE;
}
