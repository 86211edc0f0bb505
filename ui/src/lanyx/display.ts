// Small pieces of the proximity console's text: signal gauges, amounts, expiry times and the
// splitting of text into terminal lines.

/** Signal bars (1 to 4) for a received signal strength in dBm. */
export function signalBars(rssi: number | null): 1 | 2 | 3 | 4 {
  if (rssi === null) return 1;
  if (rssi >= -58) return 4;
  if (rssi >= -68) return 3;
  if (rssi >= -80) return 2;
  return 1;
}

/** The gauge text: a bar for each signal bar and a full stop for each missing one. */
export function signalGauge(bars: number): string {
  return `[${'|'.repeat(bars)}${'.'.repeat(4 - bars)}]`;
}

/** "€ 4.50" for 450 cents. */
export function formatAmount(amountCents: number): string {
  const sign = amountCents < 0 ? '-' : '';
  const cents = Math.abs(amountCents);
  const euros = Math.floor(cents / 100);
  const rest = String(cents % 100).padStart(2, '0');
  return `€ ${sign}${euros}.${rest}`;
}

/**
 * The expiry as local hours and minutes (two digits each, in the given locale), or null when the
 * text is not a time.
 */
export function formatExpiry(expiresAt: string, locale?: string): string | null {
  if (expiresAt.trim() === '') return null;
  const when = new Date(expiresAt);
  if (Number.isNaN(when.getTime())) return null;
  return when.toLocaleTimeString(locale, { hour: '2-digit', minute: '2-digit' });
}

/** Text split at line breaks (CR LF or LF), as the terminal shows it one prompt per line. */
export function terminalLines(texts: readonly string[]): string[] {
  return texts.flatMap((text) => text.split(/\r?\n/));
}
