// What the soak scripts share: a least-squares line through samples and the table that says
// whether a measure grows beyond its noise.
import { loadavg } from 'node:os';

/** Least-squares line through (hours, value): slope per hour, level at the first point, noise. */
export function fit(points) {
  const n = points.length;
  const mx = points.reduce((a, p) => a + p.x, 0) / n;
  const my = points.reduce((a, p) => a + p.y, 0) / n;
  let sxy = 0;
  let sxx = 0;
  for (const p of points) {
    sxy += (p.x - mx) * (p.y - my);
    sxx += (p.x - mx) ** 2;
  }
  const slope = sxx > 0 ? sxy / sxx : 0;
  const start = my + slope * (points[0].x - mx);
  const noise = Math.sqrt(
    points.reduce((a, p) => a + (p.y - (my + slope * (p.x - mx))) ** 2, 0) / Math.max(1, n - 2),
  );
  const span = points[n - 1].x - points[0].x;
  return { slope, start, noise, rise: slope * span };
}

/**
 * Prints one line per measure after a warm-up of a fifth of the run: the level at the start of
 * the fit, the slope per hour and the noise around the line. "Growth beyond noise": the line
 * rises over the fitted span by more than twice the noise (or twice `floor`, for measures that
 * barely move). `measures` are [name, key of the samples, unit, floor].
 */
export function printSlopes(samples, measures) {
  const warm = samples.slice(Math.floor(samples.length / 5));
  const hours = (s) => (s.t - warm[0].t) / 3_600_000;
  console.log('measure      baseline (after warm-up)   slope per hour   noise (1 sd)   verdict');
  for (const [name, key, unit, floor] of measures) {
    const f = fit(warm.map((s) => ({ x: hours(s), y: s[key] })));
    const grows = f.rise > 2 * Math.max(f.noise, floor);
    console.log(
      `${name.padEnd(12)} ${`${f.start.toFixed(0)} ${unit}`.padStart(24)}   ${`${f.slope >= 0 ? '+' : ''}${f.slope.toFixed(1)} ${unit}`.padStart(14)}` +
        `   ${`${f.noise.toFixed(1)} ${unit}`.padStart(12)}   ${grows ? 'GROWS beyond noise' : 'flat within noise'}`,
    );
  }
}

export function loadText() {
  return loadavg()
    .map((l) => l.toFixed(1))
    .join(' ');
}
