import { describe, expect, it } from 'vitest';

import {
  barFillWidth,
  canvasBox,
  canvasFont,
  canvasPlacement,
  loadMarkSpan,
  digitBoxes,
  figureBaseline,
  figureLabel,
  figureRoom,
  ringArc,
  SECONDS_GAP,
  shapePoints,
  sketchChanged,
  withAlpha,
  type Sketch,
} from './hudSketch';

describe('figure room', () => {
  it.each([
    ['-58', '-00'],
    ['-103', '-000'],
    ['27.0', '00.0'],
    ['1.70', '0.00'],
    ['30', '00'],
    ['--', '--'],
  ])('%s takes the room of %s', (text, room) => {
    expect(figureRoom(text)).toBe(room);
  });

  it('stays the same while only the digits change, and moves with the shape', () => {
    expect(figureRoom('-58')).toBe(figureRoom('-61'));
    expect(figureRoom('9.9')).not.toBe(figureRoom('10.0'));
    expect(figureRoom('-58')).not.toBe(figureRoom('--'));
  });

  it('labels the figure with its unit', () => {
    expect(figureLabel('-58', 'dBm')).toBe('-58 dBm');
    expect(figureLabel('--', '°C')).toBe('-- °C');
  });

  it('puts the baseline on the whole pixel the line is laid out on', () => {
    expect(figureBaseline(12.6)).toBe(13);
    expect(figureBaseline(13)).toBe(13);
  });
});

describe('canvas box and placement', () => {
  it.each([
    // left, top, width, height, ratio → device width, height
    [0, 0, 24.31, 17, 1, 24, 17],
    // The engine rounds both edges: a box starting at .27 spans one pixel more.
    [636.27, 116, 24.31, 17, 1, 25, 17],
    [636.27, 116, 24.31, 17, 2, 48, 34],
    [755.78, 120.5, 32.41, 17, 1, 32, 17],
    [0, 0, 40, 40, 1.5, 60, 60],
    // A ratio the display cannot have counts as 1.
    [0, 0, 40, 5, 0, 40, 5],
    [0, 0, 40, 5, Number.NaN, 40, 5],
  ])('(%d, %d) %d × %d at %d: %d × %d device pixels', (l, t, w, h, r, dw, dh) => {
    expect(canvasBox(l, t, w, h, r)).toEqual({
      width: w,
      height: h,
      deviceWidth: dw,
      deviceHeight: dh,
    });
  });

  it('moves the drawing by the fraction the canvas edge was rounded by', () => {
    const p = canvasPlacement(636.27, 120.5, 1);
    expect(p.scale).toBe(1);
    expect(p.dx).toBeCloseTo(0.27);
    expect(p.dy).toBeCloseTo(-0.5);
    const q = canvasPlacement(636.27, 116, 2);
    expect(q.scale).toBe(2);
    expect(q.dx).toBeCloseTo(-0.46);
    expect(q.dy).toBe(0);
  });

  // The document puts a 1 px mark on the device pixels its edges round to; the bar's drawing is
  // moved by the fraction its own edge was rounded by, so the mark is given back in its terms.
  it.each([
    // share, bar width, bar's left edge, display scale
    ['at a whole-pixel edge', 0.45, 78, 832, 1],
    ['at a fractional edge', 0.45, 78, 832.3, 1],
    ['past the half pixel', 0.8, 78, 832.7, 1],
    ['doubled', 0.8, 78, 832.3, 2],
    ['at a scale of 1.5', 0.45, 110, 1201.2, 1.5],
  ])('puts the load bar mark %s where the document does', (_, share, width, left, ratio) => {
    const placement = canvasPlacement(left, 0, ratio);
    const [from, to] = loadMarkSpan(share, width, placement);
    // Back to device columns counted from the bar's rounded edge: whole ones.
    const device = [from, to].map((x) => x * placement.scale + placement.dx);
    for (const d of device) expect(d).toBeCloseTo(Math.round(d), 9);
    const markLeft = left + share * width;
    expect(device.map(Math.round)).toEqual([
      Math.round(markLeft * ratio) - Math.round(left * ratio),
      Math.round((markLeft + 1) * ratio) - Math.round(left * ratio),
    ]);
  });
});

describe('thermal ring and load bar', () => {
  const START = (120 * Math.PI) / 180;
  const SWEEP = (300 * Math.PI) / 180;

  it.each([
    [0, 0],
    [0.5, 0.5],
    [1, 1],
    [1.4, 1],
    [-0.2, 0],
    [Number.NaN, 0],
  ])('a fill of %d sweeps %d of the ring', (fill, share) => {
    const arc = ringArc(fill, 40, 40);
    expect(arc.start).toBeCloseTo(START);
    expect(arc.end - arc.start).toBeCloseTo(share * SWEEP);
  });

  it('scales the 56-unit drawing to the box and centres it', () => {
    expect(ringArc(1, 40, 40)).toMatchObject({ cx: 20, cy: 20 });
    expect(ringArc(1, 40, 40).radius).toBeCloseTo((22 * 40) / 56);
    expect(ringArc(1, 40, 40).lineWidth).toBeCloseTo((4 * 40) / 56);
    // A box wider than high: the ring fits the height, in the middle.
    const wide = ringArc(1, 80, 56);
    expect(wide).toMatchObject({ cx: 40, cy: 28, radius: 22, lineWidth: 4 });
  });

  it.each([
    [0, 78, 0],
    [0.07, 78, 5.46],
    [1, 78, 78],
    [1.5, 78, 78],
    [-1, 78, 0],
    [Number.NaN, 78, 0],
  ])('a load of %d fills %d of a %d px bar', (share, width, filled) => {
    expect(barFillWidth(share, width)).toBeCloseTo(filled);
  });
});

describe('redrawing', () => {
  const at = (shows: Sketch['shows'], tone: Sketch['tone'] = 'ok'): Sketch => ({ shows, tone });

  it.each<[string, Sketch | null, Sketch, boolean]>([
    ['nothing drawn yet', null, at('-58'), true],
    ['the same figure and tone', at('-58'), at('-58'), false],
    ['a new figure', at('-58'), at('-59'), true],
    ['another tone', at('-58'), at('-58', 'warn'), true],
    ['a plain figure', at('11.9', null), at('11.9', null), false],
    ['the same share', at(0.25), at(0.25), false],
    ['a new share', at(0.25), at(0.26), true],
  ])('%s: drawn again %s', (_, drawn, next, again) => {
    expect(sketchChanged(drawn, next)).toBe(again);
  });
});

describe('canvas font', () => {
  const style = {
    fontStyle: 'normal',
    fontWeight: '400',
    fontSize: '15px',
    fontFamily: '"Share Tech Mono", "DejaVu Sans Mono", monospace',
  };

  it('sets the figure in the style of the text around it', () => {
    expect(canvasFont(style)).toBe('400 15px "Share Tech Mono", "DejaVu Sans Mono", monospace');
    expect(canvasFont({ ...style, fontStyle: 'italic', fontSize: '18px' })).toBe(
      'italic 400 18px "Share Tech Mono", "DejaVu Sans Mono", monospace',
    );
  });
});

describe('the clock seconds on a canvas', () => {
  it.each([
    // The window's 10 × 17 digits 2 px apart, and the fullscreen 13 × 22 ones.
    { width: 22, height: 17, left: [0, 12], w: 10, scale: 10 / 12, dx: 0, dy: (17 - 200 / 12) / 2 },
    { width: 28, height: 22, left: [0, 15], w: 13, scale: 13 / 12, dx: 0, dy: (22 - 260 / 12) / 2 },
    // A box wider than the digits' shape: the drawing fits the height and is centred across.
    { width: 42, height: 20, left: [0, 22], w: 20, scale: 1, dx: 4, dy: 0 },
  ])('places two digits in a $width × $height canvas as the document does', (c) => {
    const boxes = digitBoxes(2, c.width, c.height, SECONDS_GAP);
    expect(boxes.map((b) => b.left)).toEqual(c.left);
    for (const b of boxes) {
      expect(b.width).toBeCloseTo(c.w);
      expect(b.height).toBe(c.height);
      expect(b.scale).toBeCloseTo(c.scale);
      expect(b.dx).toBeCloseTo(c.dx);
      expect(b.dy).toBeCloseTo(c.dy);
    }
  });

  it('reads the segment shapes as points', () => {
    expect(shapePoints('2,1 10,1 9,2.6')).toEqual([
      [2, 1],
      [10, 1],
      [9, 2.6],
    ]);
  });

  it.each([
    ['rgb(0, 212, 255)', 'rgba(0, 212, 255, 0)'],
    ['rgba(0, 212, 255, 0.8)', 'rgba(0, 212, 255, 0)'],
    ['#00d4ff', null],
    ['', null],
  ])('gives %s a transparent twin: %s', (colour, twin) => {
    expect(withAlpha(colour, 0)).toBe(twin);
  });
});
