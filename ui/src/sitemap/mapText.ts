// Small number formats of the map's texts.

/** Two decimals, as areas read ("0.60"). */
export function formatTwo(n: number): string {
  return (Math.round(n * 100) / 100).toFixed(2);
}
