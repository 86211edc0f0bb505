// The operator's Torquel badge: a 64 × 64 palette picture, validated and drawn in linear light.
import { isRecord } from '../shared/json';

export interface TorquelBadge {
  /** lower-case UUID */
  id: string;
  /** 4096 palette indices, row by row from the top left */
  pixels: number[];
  /** 2 to 16 colours "#RRGGBB" */
  palette: string[];
}

export const TORQUEL_GRID = 64;
const PIXEL_COUNT = TORQUEL_GRID * TORQUEL_GRID;
const HEX_COLOUR = /^#[0-9a-f]{6}$/i;
const FALLBACK_COLOUR = '#0F0F0F';

/** The badge when `value` is a valid badge for `id` (ignoring case), else null. */
export function parseTorquel(value: unknown, id: string): TorquelBadge | null {
  if (!isRecord(value)) return null;
  if (typeof value.id !== 'string' || value.id.toLowerCase() !== id.toLowerCase()) return null;
  const { pixels, palette } = value;
  if (!Array.isArray(pixels) || pixels.length !== PIXEL_COUNT) return null;
  for (const p of pixels) {
    if (!Number.isInteger(p) || (p as number) < 0 || (p as number) > 15) return null;
  }
  if (!Array.isArray(palette) || palette.length < 2 || palette.length > 16) return null;
  const colours: string[] = [];
  for (const entry of palette) {
    const hex = typeof entry === 'string' ? entry : isRecord(entry) ? entry.hex : undefined;
    if (typeof hex !== 'string' || !HEX_COLOUR.test(hex)) return null;
    colours.push(hex);
  }
  return { id: value.id.toLowerCase(), pixels: pixels as number[], palette: colours };
}

function toLinear(channel: number): number {
  const v = channel / 255;
  return v <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
}

function toEncoded(linear: number): number {
  const v = linear <= 0.0031308 ? 12.92 * linear : 1.055 * linear ** (1 / 2.4) - 0.055;
  return Math.min(255, Math.max(0, Math.round(v * 255)));
}

function linearColour(hex: string): [number, number, number] {
  const n = Number.parseInt(hex.slice(1), 16);
  return [toLinear((n >> 16) & 0xff), toLinear((n >> 8) & 0xff), toLinear(n & 0xff)];
}

/**
 * The badge as an n × n RGBA picture: every output pixel is the area-weighted mean of the grid
 * cells it covers, averaged in linear light so that fine patterns keep their brightness.
 */
export function renderTorquel(badge: TorquelBadge, n: number): Uint8ClampedArray {
  const edge = Math.max(1, Math.floor(n));
  const palette = badge.palette.map(linearColour);
  const fallback = linearColour(FALLBACK_COLOUR);
  const cells = badge.pixels.map((index) => palette[index] ?? fallback);
  const out = new Uint8ClampedArray(edge * edge * 4);
  // Cell spans in grid units for output index i: [i·64/n, (i+1)·64/n).
  const spans: { first: number; last: number; lo: number; hi: number }[] = [];
  for (let i = 0; i < edge; i++) {
    const lo = (i * TORQUEL_GRID) / edge;
    const hi = ((i + 1) * TORQUEL_GRID) / edge;
    spans.push({
      first: Math.floor(lo),
      last: Math.min(TORQUEL_GRID - 1, Math.ceil(hi) - 1),
      lo,
      hi,
    });
  }
  for (let r = 0; r < edge; r++) {
    const rs = spans[r];
    if (!rs) continue;
    for (let k = 0; k < edge; k++) {
      const ks = spans[k];
      if (!ks) continue;
      let red = 0;
      let green = 0;
      let blue = 0;
      let weight = 0;
      for (let gy = rs.first; gy <= rs.last; gy++) {
        const h = Math.min(gy + 1, rs.hi) - Math.max(gy, rs.lo);
        if (h <= 0) continue;
        for (let gx = ks.first; gx <= ks.last; gx++) {
          const w = Math.min(gx + 1, ks.hi) - Math.max(gx, ks.lo);
          if (w <= 0) continue;
          const c = cells[gy * TORQUEL_GRID + gx] ?? fallback;
          const a = h * w;
          red += c[0] * a;
          green += c[1] * a;
          blue += c[2] * a;
          weight += a;
        }
      }
      const o = (r * edge + k) * 4;
      out[o] = toEncoded(red / weight);
      out[o + 1] = toEncoded(green / weight);
      out[o + 2] = toEncoded(blue / weight);
      out[o + 3] = 255;
    }
  }
  return out;
}
