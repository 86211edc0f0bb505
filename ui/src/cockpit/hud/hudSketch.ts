// What the HUD draws on its canvases, as plain geometry. The readouts that change several times a
// second (the link's signal and frame rate, the power's current, load bar and voltage, the
// thermal reading and ring) are drawn on small canvases: a canvas whose pixels change is handed to
// the compositor as it is, where a changed text or shape in the document makes the engine restyle,
// lay out, paint and re-layerise the page for that frame. The instruments' labels, units, rims and
// ticks stay in the document; the figures take their font and colour from the document's styles,
// so they look as the text did.

import type { Tone } from '../link/hud';

/** A canvas's box: its size in CSS pixels and in device pixels. */
export interface CanvasBox {
  readonly width: number;
  readonly height: number;
  readonly deviceWidth: number;
  readonly deviceHeight: number;
}

/**
 * The box of a canvas whose content box spans `left`..`left + width` and `top`..`top + height`
 * CSS pixels on a display of `ratio` device pixels each: the engine shows a canvas on the device
 * pixels its edges round to, one canvas pixel on each.
 */
export function canvasBox(
  left: number,
  top: number,
  width: number,
  height: number,
  ratio: number,
): CanvasBox {
  const s = displayScale(ratio);
  return {
    width,
    height,
    deviceWidth: Math.max(0, Math.round((left + width) * s) - Math.round(left * s)),
    deviceHeight: Math.max(0, Math.round((top + height) * s) - Math.round(top * s)),
  };
}

function displayScale(ratio: number): number {
  return Number.isFinite(ratio) && ratio > 0 ? ratio : 1;
}

/**
 * How a drawing in CSS pixels maps onto a canvas at `left`, `top` (CSS pixels): scaled to device
 * pixels and moved by the fraction of a device pixel by which the canvas's edge was rounded, so
 * that shapes and glyphs fall on the same device pixels as the document's would, not stretched to
 * the rounded size.
 */
export interface Placement {
  readonly scale: number;
  readonly dx: number;
  readonly dy: number;
}

export function canvasPlacement(left: number, top: number, ratio: number): Placement {
  const scale = displayScale(ratio);
  return {
    scale,
    dx: left * scale - Math.round(left * scale),
    dy: top * scale - Math.round(top * scale),
  };
}

/**
 * The text that holds a figure's room in the line: the figure with every digit as a 0. In the
 * console's monospaced face each character takes the same width, so the room matches the figure
 * exactly, and it changes only when the figure's shape does (a sign, a digit more), not with
 * every new value.
 */
export function figureRoom(text: string): string {
  return text.replace(/[0-9]/g, '0');
}

/** What a figure's canvas says to assistive technology: the figure and its unit. */
export function figureLabel(text: string, unit: string): string {
  return `${text} ${unit}`;
}

/**
 * Where a figure's baseline falls in its canvas, in CSS pixels: the canvas covers the figure's
 * room, whose top is the face's ascent above the baseline (the engine lays the line out on
 * whole pixels).
 */
export function figureBaseline(fontAscent: number): number {
  return Math.round(fontAscent);
}

/** The thermal ring, as the gauge's 56-unit drawing places it in a box (centred, scaled to fit). */
export const RING_VIEW = 56;
export const RING_CENTRE = 28;
export const RING_RADIUS = 22;
export const RING_WIDTH = 4;
/** The ring starts at 120° (lower left) and sweeps 300° clockwise. */
export const RING_START_DEG = 120;
export const RING_SWEEP_DEG = 300;

export interface RingArc {
  readonly cx: number;
  readonly cy: number;
  readonly radius: number;
  readonly lineWidth: number;
  /** Radians, clockwise on screen from 3 o'clock. */
  readonly start: number;
  readonly end: number;
}

/** The filled part of the ring for a share `fill` (0..1) in a box `width` × `height`. */
export function ringArc(fill: number, width: number, height: number): RingArc {
  const scale = Math.min(width, height) / RING_VIEW;
  const share = Number.isFinite(fill) ? Math.min(1, Math.max(0, fill)) : 0;
  const start = (RING_START_DEG * Math.PI) / 180;
  return {
    cx: width / 2,
    cy: height / 2,
    radius: RING_RADIUS * scale,
    lineWidth: RING_WIDTH * scale,
    start,
    end: start + (share * RING_SWEEP_DEG * Math.PI) / 180,
  };
}

/** The load bar's fill: its width for a share (0..1) of a bar `width` wide. */
export function barFillWidth(share: number, width: number): number {
  const s = Number.isFinite(share) ? Math.min(1, Math.max(0, share)) : 0;
  return s * width;
}

/** The load bar's corner radius, in CSS pixels. */
export const BAR_RADIUS = 2;

/** The load bar's marks, as shares of its width; each 1 CSS pixel wide, 2 over each edge. */
export const LOAD_MARKS = [0.45, 0.8] as const;
export const LOAD_MARK_OVERHANG = 2;

/**
 * Where a mark at `share` of a bar `width` wide falls in the bar's drawing (CSS pixels from its
 * left edge), on the whole device pixels the document puts it on: its edges rounded to the
 * display's pixels as laid out, with `placement` telling how far the bar's edge was rounded.
 */
export function loadMarkSpan(share: number, width: number, placement: Placement): [number, number] {
  const { scale, dx } = placement;
  const at = share * width * scale + dx;
  return [(Math.round(at) - dx) / scale, (Math.round(at + scale) - dx) / scale];
}

/** The battery cells' row: ten cells 6 × 10 CSS pixels, 2 apart, with 1 px corners. */
export const CELL_WIDTH = 6;
export const CELL_GAP = 2;
export const CELL_RADIUS = 1;

/** The left edge of cell `index` in the row. */
export function cellLeft(index: number): number {
  return index * (CELL_WIDTH + CELL_GAP);
}

/**
 * The charging glow of each cell as one text (what the glow's canvas is drawn from): the pulse's
 * level for an unlit cell, none for the `lit` cells, which show no glow.
 */
export function glowLevels(levels: readonly number[], lit: number): string {
  return levels.map((level, i) => (i < lit ? 0 : level)).join(',');
}

/** The levels back from `glowLevels`' text; an empty text is no glow at all. */
export function parseGlowLevels(text: string): number[] {
  return text === '' ? [] : text.split(',').map(Number);
}

/**
 * The record a canvas is drawn from. A canvas is drawn again only when it differs from the one
 * last drawn: a new figure or share, another tone (its colour), another size or scale of the box,
 * or the arrival of the face the figure is set in.
 */
export interface Sketch {
  /** The figure's text, or the share of a ring or bar as a number. */
  readonly shows: string | number;
  /** The tone its colour comes from; null for a figure in the instrument's plain colour. */
  readonly tone: Tone | null;
}

export function sketchChanged(drawn: Sketch | null, next: Sketch): boolean {
  return drawn === null || drawn.shows !== next.shows || drawn.tone !== next.tone;
}

/** The canvas font for an element's computed style (style, weight, size and family). */
export function canvasFont(style: {
  readonly fontStyle: string;
  readonly fontWeight: string;
  readonly fontSize: string;
  readonly fontFamily: string;
}): string {
  return [style.fontStyle, style.fontWeight, style.fontSize, style.fontFamily]
    .filter((part) => part !== '' && part !== 'normal')
    .join(' ');
}

/**
 * The seven-segment digit's polygons in its 12 × 20 drawing: a top, b upper right, c lower right,
 * d bottom, e lower left, f upper left, g middle (the clock's hours and minutes are drawn from
 * the same shapes in the document, its seconds on a canvas).
 */
export const DIGIT_VIEW = { width: 12, height: 20 } as const;
export const SEGMENT_SHAPES: readonly (readonly [string, string])[] = [
  ['a', '2,1 10,1 9,2.6 3,2.6'],
  ['b', '10.4,1.6 10.4,9.4 9,8.6 9,2.8'],
  ['c', '10.4,10.6 10.4,18.4 9,17.2 9,11.4'],
  ['d', '2,19 10,19 9,17.4 3,17.4'],
  ['e', '1.6,10.6 1.6,18.4 3,17.2 3,11.4'],
  ['f', '1.6,1.6 1.6,9.4 3,8.6 3,2.8'],
  ['g', '2.2,10 3,9.2 9,9.2 9.8,10 9,10.8 3,10.8'],
];

/** A shape's points as numbers, [x, y] pairs. */
export function shapePoints(points: string): [number, number][] {
  return points.split(' ').map((pair) => {
    const [x, y] = pair.split(',').map(Number);
    return [x ?? 0, y ?? 0];
  });
}

/** Where one digit is drawn: its box in the canvas and how its 12 × 20 drawing sits in it. */
export interface DigitBox {
  readonly left: number;
  readonly width: number;
  readonly height: number;
  /** The drawing's scale and offset in the box: scaled to fit whole and centred. */
  readonly scale: number;
  readonly dx: number;
  readonly dy: number;
}

/** The gap between the two seconds digits, in CSS pixels. */
export const SECONDS_GAP = 2;

/**
 * The boxes of `count` digits side by side, `gap` apart, filling a canvas `width` × `height`;
 * each digit's drawing is scaled to fit its box whole and centred in it.
 */
export function digitBoxes(count: number, width: number, height: number, gap: number): DigitBox[] {
  const w = Math.max(0, (width - gap * (count - 1)) / count);
  const scale = Math.min(w / DIGIT_VIEW.width, height / DIGIT_VIEW.height);
  return Array.from({ length: count }, (_, i) => ({
    left: i * (w + gap),
    width: w,
    height,
    scale,
    dx: (w - DIGIT_VIEW.width * scale) / 2,
    dy: (height - DIGIT_VIEW.height * scale) / 2,
  }));
}

/** The colon's two dots: centres in a 4 × 16 box, lit to 1.6 and fading out by 2 CSS pixels. */
export const COLON_DOTS: readonly (readonly [number, number])[] = [
  [2, 4],
  [2, 12],
];
export const COLON_DOT_RADIUS = 2;
export const COLON_DOT_SOLID = 1.6;

/** A colour with its alpha set to `alpha` (0..1), from `rgb(…)` or `rgba(…)`; null for others. */
export function withAlpha(colour: string, alpha: number): string | null {
  const m = /^rgba?\(\s*([\d.]+)[\s,]+([\d.]+)[\s,]+([\d.]+)/.exec(colour.trim());
  return m ? `rgba(${m[1]}, ${m[2]}, ${m[3]}, ${alpha})` : null;
}
