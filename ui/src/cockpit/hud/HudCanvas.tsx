import {
  createContext,
  useContext,
  useLayoutEffect,
  useRef,
  useState,
  type ReactElement,
  type ReactNode,
  type RefObject,
} from 'react';

import type { Tone } from '../link/hud';
import { litSegments } from './hudRules';
import {
  BAR_RADIUS,
  barFillWidth,
  canvasBox,
  canvasFont,
  canvasPlacement,
  CELL_RADIUS,
  CELL_WIDTH,
  cellLeft,
  COLON_DOT_RADIUS,
  COLON_DOT_SOLID,
  COLON_DOTS,
  digitBoxes,
  figureBaseline,
  figureLabel,
  figureRoom,
  LOAD_MARK_OVERHANG,
  LOAD_MARKS,
  loadMarkSpan,
  parseGlowLevels,
  ringArc,
  SECONDS_GAP,
  SEGMENT_SHAPES,
  shapePoints,
  sketchChanged,
  withAlpha,
  type CanvasBox,
  type Placement,
  type Sketch,
} from './hudSketch';

/** What a figure's drawing gets: the context scaled to CSS pixels, its box and its styles. */
export interface Painting {
  readonly context: CanvasRenderingContext2D;
  readonly box: CanvasBox;
  /** How CSS pixels map onto the canvas; the context is already set to it. */
  readonly placement: Placement;
  readonly style: CSSStyleDeclaration;
  readonly sketch: Sketch;
  /** Draw again once `font` has arrived, if it has not yet. */
  readonly needsFont: (font: string) => void;
}

type Paint = (p: Painting) => void;

/** A rectangle of the surface, in its device pixels: left, top, right and bottom edges. */
type DeviceRect = readonly [number, number, number, number];

const sameRect = (a: DeviceRect | null, b: DeviceRect | null) =>
  a === b || (a !== null && b !== null && a.every((v, i) => v === b[i]));

const overlaps = (a: DeviceRect, b: DeviceRect) =>
  a[0] < b[2] && b[0] < a[2] && a[1] < b[3] && b[1] < a[3];

/**
 * One drawing on the HUD's surface: the element that stands where it is drawn (and carries its
 * label and styles), how it is drawn and what it shows.
 */
export class HudSlot {
  element: HTMLElement | null = null;
  surface: HudSurface | null = null;
  sketch: Sketch | null = null;
  drawn: Sketch | null = null;
  /** Where it was last drawn on the surface (null: nothing of it is there). */
  at: DeviceRect | null = null;

  constructor(readonly paint: Paint) {}

  /** Shows `sketch`: draws it unless it is the one on the surface. */
  show(sketch: Sketch): void {
    this.sketch = sketch;
    if (sketchChanged(this.drawn, sketch)) this.surface?.update();
  }
}

/**
 * The HUD's figures, bars, ring, glow and clock digits, all drawn on one canvas over the HUD (so
 * the compositor gets one layer for them, not one per figure). Each drawing stands where its
 * element is laid out: every update measures the elements, and draws again only the drawings
 * whose sketch changed or whose element moved or changed size, each in its own rectangle,
 * cleared first. A ResizeObserver on the canvas and on every element, and the arrival of a
 * figure's face, bring an update; a new display scale resizes the canvas and draws everything.
 */
export class HudSurface {
  private canvas: HTMLCanvasElement | null = null;
  private context: CanvasRenderingContext2D | null = null;
  private observer: ResizeObserver | null = null;
  private readonly slots = new Set<HudSlot>();
  private readonly awaited = new Set<string>();

  attach(canvas: HTMLCanvasElement): () => void {
    const context = typeof ResizeObserver === 'function' ? canvas.getContext('2d') : null;
    if (!context) return () => undefined;
    this.canvas = canvas;
    this.context = context;
    const observer = new ResizeObserver(() => {
      this.update();
    });
    this.observer = observer;
    try {
      observer.observe(canvas, { box: 'device-pixel-content-box' });
    } catch {
      observer.observe(canvas);
    }
    for (const slot of this.slots) if (slot.element) observer.observe(slot.element);
    this.update();
    return () => {
      observer.disconnect();
      this.observer = null;
      this.canvas = null;
      this.context = null;
      for (const slot of this.slots) {
        slot.at = null;
        slot.drawn = null;
      }
    };
  }

  /** Places `slot` at `element`; the function returned takes it away (and its pixels). */
  add(slot: HudSlot, element: HTMLElement): () => void {
    slot.element = element;
    slot.surface = this;
    slot.drawn = null;
    this.slots.add(slot);
    this.observer?.observe(element);
    this.update();
    return () => {
      this.observer?.unobserve(element);
      this.slots.delete(slot);
      const { context } = this;
      if (context && slot.at) {
        context.setTransform(1, 0, 0, 1, 0, 0);
        context.clearRect(...rectArgs(slot.at));
        // What the cleared rectangle held of other drawings is drawn again.
        for (const other of this.slots)
          if (other.at && overlaps(other.at, slot.at)) other.at = null;
      }
      slot.element = null;
      slot.surface = null;
      slot.at = null;
      slot.drawn = null;
      this.update();
    };
  }

  /** Brings the canvas up to date with every slot's sketch and place. */
  update(): void {
    const { canvas, context } = this;
    if (!canvas || !context) return;
    const ratio = window.devicePixelRatio;
    const surfaceAt = canvas.getBoundingClientRect();
    const size = canvasBox(surfaceAt.left, surfaceAt.top, surfaceAt.width, surfaceAt.height, ratio);
    if (canvas.width !== size.deviceWidth || canvas.height !== size.deviceHeight) {
      // A new size clears the canvas: everything is drawn again.
      canvas.width = size.deviceWidth;
      canvas.height = size.deviceHeight;
      for (const slot of this.slots) slot.at = null;
    }
    const scale = canvasPlacement(0, 0, ratio).scale;
    const originX = Math.round(surfaceAt.left * scale);
    const originY = Math.round(surfaceAt.top * scale);
    const place = (at: DOMRect): DeviceRect => [
      Math.round(at.left * scale) - originX,
      Math.round(at.top * scale) - originY,
      Math.round((at.left + at.width) * scale) - originX,
      Math.round((at.top + at.height) * scale) - originY,
    ];
    const due = new Map<HudSlot, DOMRect>();
    for (const slot of this.slots) {
      if (!slot.element || !slot.sketch) continue;
      const at = slot.element.getBoundingClientRect();
      if (!sameRect(slot.at, place(at)) || sketchChanged(slot.drawn, slot.sketch))
        due.set(slot, at);
    }
    if (due.size === 0) return;
    // Every due drawing is cleared where it was and where it goes, and then drawn; a drawing that
    // shared pixels with a cleared rectangle is drawn again too.
    const cleared: DeviceRect[] = [];
    for (const [slot, at] of due) {
      const rect = place(at);
      if (slot.at && !sameRect(slot.at, rect)) cleared.push(slot.at);
      cleared.push(rect);
    }
    for (let more = true; more;) {
      more = false;
      for (const slot of this.slots) {
        const at = slot.at;
        if (due.has(slot) || !at || !slot.element || !slot.sketch) continue;
        if (cleared.some((rect) => overlaps(rect, at))) {
          due.set(slot, slot.element.getBoundingClientRect());
          cleared.push(at);
          more = true;
        }
      }
    }
    context.setTransform(1, 0, 0, 1, 0, 0);
    for (const rect of cleared) context.clearRect(...rectArgs(rect));
    for (const [slot, at] of due) this.paint(slot, at, scale, originX, originY);
  }

  private paint(slot: HudSlot, at: DOMRect, scale: number, originX: number, originY: number) {
    const { context } = this;
    const sketch = slot.sketch;
    if (!context || !slot.element || !sketch) return;
    const box = canvasBox(at.left, at.top, at.width, at.height, scale);
    const placement = canvasPlacement(at.left, at.top, scale);
    const left = Math.round(at.left * scale) - originX;
    const top = Math.round(at.top * scale) - originY;
    const rect: DeviceRect = [left, top, left + box.deviceWidth, top + box.deviceHeight];
    slot.at = rect;
    slot.drawn = sketch;
    if (box.width <= 0 || box.height <= 0) return;
    context.save();
    // A drawing stays within its element's device pixels, as a canvas of its own would.
    context.beginPath();
    context.rect(...rectArgs(rect));
    context.clip();
    context.setTransform(scale, 0, 0, scale, left + placement.dx, top + placement.dy);
    slot.paint({
      context,
      box,
      placement,
      style: getComputedStyle(slot.element),
      sketch,
      needsFont: (font) => {
        this.awaitFont(font);
      },
    });
    context.restore();
  }

  private awaitFont(font: string): void {
    const fonts = typeof document === 'undefined' ? undefined : document.fonts;
    if (!fonts || this.awaited.has(font)) return;
    this.awaited.add(font);
    try {
      if (fonts.check(font)) return;
      fonts.load(font).then(
        () => {
          // Every drawing set in that face is drawn again.
          for (const slot of this.slots) slot.drawn = null;
          this.update();
        },
        () => undefined,
      );
    } catch {
      // A font the engine cannot read: the figure stays in the face it was drawn in.
    }
  }
}

const rectArgs = (r: DeviceRect): [number, number, number, number] => [
  r[0],
  r[1],
  r[2] - r[0],
  r[3] - r[1],
];

const SurfaceContext = createContext<HudSurface | null>(null);

/**
 * The HUD's drawing surface: `children` (the HUD's instruments and clock) with one canvas over
 * them, on which every drawing they place (`useHudSlot`) is drawn. Give it a box that holds all
 * of them: the canvas covers it (`.hud-surface`).
 */
export function HudSurfaceLayer(props: { readonly children: ReactNode }): ReactElement {
  const [surface] = useState(() => new HudSurface());
  const ref = useRef<HTMLCanvasElement>(null);
  useLayoutEffect(() => (ref.current ? surface.attach(ref.current) : undefined), [surface]);
  return (
    <SurfaceContext.Provider value={surface}>
      {props.children}
      <canvas ref={ref} className="hud-surface" aria-hidden="true" />
    </SurfaceContext.Provider>
  );
}

/** A drawing on the HUD's surface, placed at the element the returned ref is given to. */
function useHudSlot<E extends HTMLElement>(paint: Paint): [RefObject<E | null>, HudSlot] {
  const surface = useContext(SurfaceContext);
  const ref = useRef<E>(null);
  const [slot] = useState(() => new HudSlot(paint));
  useLayoutEffect(
    () => (surface && ref.current ? surface.add(slot, ref.current) : undefined),
    [surface, slot],
  );
  return [ref, slot];
}

/** A drawing of what React gives it (`shows` in `tone`); returns its element's ref. */
function useSketchSlot<E extends HTMLElement>(
  shows: Sketch['shows'],
  tone: Sketch['tone'],
  paint: Paint,
): RefObject<E | null> {
  const [ref, slot] = useHudSlot<E>(paint);
  useLayoutEffect(() => {
    slot.show({ shows, tone });
  }, [slot, shows, tone]);
  return ref;
}

const paintFigure: Paint = ({ context, style, sketch, needsFont }) => {
  const font = canvasFont(style);
  context.font = font;
  context.fillStyle = style.color;
  context.textBaseline = 'alphabetic';
  const text = String(sketch.shows);
  context.fillText(text, 0, figureBaseline(context.measureText(text).fontBoundingBoxAscent));
  needsFont(font);
};

/**
 * A figure of an instrument, drawn on the HUD's surface in the font and colour of the text around
 * it. Its element covers the room the figure's text takes in the line, so the unit after it
 * stands where it stood; the room changes only with the figure's shape. Assistive technology
 * reads the figure and its unit from the element's label.
 */
export function DrawnFigure(props: {
  readonly text: string;
  readonly unit: string;
  /** The colour's tone, when the figure takes one. */
  readonly tone?: Tone;
}): ReactElement {
  const ref = useSketchSlot<HTMLSpanElement>(props.text, props.tone ?? null, paintFigure);
  return (
    <span className="hud-figure" data-room={figureRoom(props.text)}>
      <span
        ref={ref}
        className="hud-drawn"
        role="img"
        aria-label={figureLabel(props.text, props.unit)}
      />
    </span>
  );
}

const paintRing: Paint = ({ context, box, style, sketch }) => {
  const arc = ringArc(Number(sketch.shows), box.width, box.height);
  if (arc.end <= arc.start) return;
  context.strokeStyle = style.color;
  context.lineWidth = arc.lineWidth;
  context.lineCap = 'butt';
  context.beginPath();
  context.arc(arc.cx, arc.cy, arc.radius, arc.start, arc.end);
  context.stroke();
};

/** The filled part of the thermal ring, over the ring's track and ticks. */
export function DrawnRingFill(props: { readonly fill: number; readonly tone: Tone }): ReactElement {
  const ref = useSketchSlot<HTMLSpanElement>(props.fill, props.tone, paintRing);
  return <span ref={ref} className="hud-ring-fill" aria-hidden="true" />;
}

const paintBar: Paint = ({ context, box, placement, style, sketch }) => {
  const width = barFillWidth(Number(sketch.shows), box.width);
  if (width <= 0) return;
  context.fillStyle = style.color;
  context.beginPath();
  if (typeof context.roundRect === 'function') {
    context.roundRect(0, 0, width, box.height, BAR_RADIUS);
  } else {
    context.rect(0, 0, width, box.height);
  }
  context.fill();
  // The bar's marks stand over the fill: where the fill covers them, they are drawn again over
  // it, on the device pixels the document's marks take.
  context.fillStyle = style.getPropertyValue('--text-secondary').trim();
  for (const mark of LOAD_MARKS) {
    const [from, to] = loadMarkSpan(mark, box.width, placement);
    if (from < width)
      context.fillRect(from, -LOAD_MARK_OVERHANG, to - from, box.height + 2 * LOAD_MARK_OVERHANG);
  }
};

/** The filled part of the power's load bar, in the current's tone. */
export function DrawnLoadFill(props: { readonly load: number; readonly tone: Tone }): ReactElement {
  const ref = useSketchSlot<HTMLSpanElement>(props.load, props.tone, paintBar);
  return <span ref={ref} className={`hud-load-fill tone-${props.tone}`} aria-hidden="true" />;
}

const paintGlow: Paint = ({ context, box, style, sketch }) => {
  const levels = parseGlowLevels(String(sketch.shows));
  context.fillStyle = style.getPropertyValue('--ok').trim();
  levels.forEach((level, i) => {
    if (!(level > 0)) return;
    context.globalAlpha = Math.min(1, level);
    context.beginPath();
    if (typeof context.roundRect === 'function') {
      context.roundRect(cellLeft(i), 0, CELL_WIDTH, box.height, CELL_RADIUS);
    } else {
      context.rect(cellLeft(i), 0, CELL_WIDTH, box.height);
    }
    context.fill();
  });
  context.globalAlpha = 1;
};

/**
 * The charging glow over the battery cells, drawn over the row: each step of the pulse draws its
 * rectangle of the HUD's surface and nothing else of the page. Returns the ref of the element
 * over the row and how to show the glow (`glowLevels`; an empty text for none).
 */
export function useCellGlow(): [RefObject<HTMLSpanElement | null>, (levels: string) => void] {
  const [ref, slot] = useHudSlot<HTMLSpanElement>(paintGlow);
  const [show] = useState(() => (levels: string) => {
    slot.show({ shows: levels, tone: null });
  });
  return [ref, show];
}

/** The segments' glow, as the document's digits have it: a 2 px blur (a deviation of 1 px). */
const SEGMENT_GLOW_BLUR = 2;

const SEGMENT_PATHS = SEGMENT_SHAPES.map(([name, points]) => [name, shapePoints(points)] as const);

const paintDigits: Paint = ({ context, box, placement, style, sketch }) => {
  const digits = String(sketch.shows);
  const colour = (name: string) => style.getPropertyValue(name).trim();
  const [on, off, glow] = [colour('--seg-on'), colour('--seg-off'), colour('--seg-glow')];
  digitBoxes(digits.length, box.width, box.height, SECONDS_GAP).forEach((digit, i) => {
    const lit = litSegments(digits[i] ?? '');
    context.save();
    // Each digit's glow stays in its own box, as an inline drawing's does.
    context.beginPath();
    context.rect(digit.left, 0, digit.width, digit.height);
    context.clip();
    context.translate(digit.left + digit.dx, digit.dy);
    context.scale(digit.scale, digit.scale);
    for (const [name, points] of SEGMENT_PATHS) {
      const isOn = lit.includes(name);
      context.fillStyle = isOn ? on : off;
      // Shadows ignore the transform: the blur is given in device pixels.
      context.shadowColor = isOn && glow !== '' ? glow : 'transparent';
      context.shadowBlur = isOn ? SEGMENT_GLOW_BLUR * placement.scale : 0;
      context.beginPath();
      points.forEach(([x, y], k) => {
        if (k === 0) context.moveTo(x, y);
        else context.lineTo(x, y);
      });
      context.closePath();
      context.fill();
    }
    context.restore();
  });
};

/**
 * The HUD clock's seconds, two seven-segment digits drawn over their sizing copies: a new second
 * draws its rectangle of the HUD's surface and nothing else of the page. Returns the ref of the
 * element over the copies and how to show the seconds (two digits); assistive technology reads
 * them from the element's label.
 */
export function useClockSeconds(): [RefObject<HTMLSpanElement | null>, (ss: string) => void] {
  const [ref, slot] = useHudSlot<HTMLSpanElement>(paintDigits);
  const [show] = useState(() => (ss: string) => {
    slot.show({ shows: ss, tone: null });
    ref.current?.setAttribute('aria-label', ss);
  });
  return [ref, show];
}

const paintColon: Paint = ({ context, style, sketch }) => {
  if (sketch.shows !== 'lit') return;
  const colour = style.color;
  const clear = withAlpha(colour, 0) ?? 'transparent';
  for (const [x, y] of COLON_DOTS) {
    const dot = context.createRadialGradient(x, y, 0, x, y, COLON_DOT_RADIUS);
    dot.addColorStop(0, colour);
    dot.addColorStop(COLON_DOT_SOLID / COLON_DOT_RADIUS, colour);
    dot.addColorStop(1, clear);
    context.fillStyle = dot;
    context.beginPath();
    context.rect(
      x - COLON_DOT_RADIUS,
      y - COLON_DOT_RADIUS,
      2 * COLON_DOT_RADIUS,
      2 * COLON_DOT_RADIUS,
    );
    context.fill();
  }
};

/** The clock's colon, drawn on the HUD's surface: how to show it lit or dark. */
export function useClockColon(): [RefObject<HTMLSpanElement | null>, (lit: boolean) => void] {
  const [ref, slot] = useHudSlot<HTMLSpanElement>(paintColon);
  const [show] = useState(() => (lit: boolean) => {
    slot.show({ shows: lit ? 'lit' : 'dark', tone: null });
  });
  return [ref, show];
}
