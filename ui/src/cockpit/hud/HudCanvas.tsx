import { useLayoutEffect, useRef, useState, type ReactElement, type RefObject } from 'react';

import type { Tone } from '../link/hud';
import { litSegments } from './hudRules';
import {
  BAR_RADIUS,
  barFillWidth,
  boxChanged,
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

/** What a canvas's drawing gets: its context scaled to CSS pixels, its box and its styles. */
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

/**
 * Keeps a canvas drawn: at its device-pixel size (watched with a ResizeObserver, so a new size or
 * display scale draws it again), with the face its figures are set in (drawn again when the face
 * arrives), and again only when its sketch differs from the one drawn.
 */
class CanvasPainter {
  private canvas: HTMLCanvasElement | null = null;
  private context: CanvasRenderingContext2D | null = null;
  private box: CanvasBox | null = null;
  private sketch: Sketch | null = null;
  private drawn: Sketch | null = null;
  private readonly awaited = new Set<string>();

  constructor(private readonly paint: Paint) {}

  attach(canvas: HTMLCanvasElement): () => void {
    const context = typeof ResizeObserver === 'function' ? canvas.getContext('2d') : null;
    if (!context) return () => undefined;
    this.canvas = canvas;
    this.context = context;
    const observer = new ResizeObserver((entries) => {
      const entry = entries[entries.length - 1];
      if (entry) this.resize(entry);
    });
    try {
      observer.observe(canvas, { box: 'device-pixel-content-box' });
    } catch {
      observer.observe(canvas);
    }
    return () => {
      observer.disconnect();
      this.canvas = null;
      this.context = null;
      this.box = null;
      this.drawn = null;
    };
  }

  /** Shows `sketch`: draws it unless it is the one on the canvas. */
  show(sketch: Sketch): void {
    this.sketch = sketch;
    if (sketchChanged(this.drawn, sketch)) this.draw();
  }

  private resize(entry: ResizeObserverEntry): void {
    const css = entry.contentBoxSize[0];
    const width = css ? css.inlineSize : entry.contentRect.width;
    const height = css ? css.blockSize : entry.contentRect.height;
    // The device-pixel size is worked out here rather than taken from the entry, which gives the
    // CSS size where the display's scale is emulated; the entry still comes when the scale changes.
    const at = entry.target.getBoundingClientRect();
    const box = canvasBox(at.left, at.top, width, height, window.devicePixelRatio);
    if (!boxChanged(this.box, box)) return;
    this.box = box;
    this.draw();
  }

  private draw(): void {
    const { canvas, context, box, sketch } = this;
    if (!canvas || !context || !box || !sketch) return;
    if (canvas.width !== box.deviceWidth) canvas.width = box.deviceWidth;
    if (canvas.height !== box.deviceHeight) canvas.height = box.deviceHeight;
    context.setTransform(1, 0, 0, 1, 0, 0);
    context.clearRect(0, 0, canvas.width, canvas.height);
    this.drawn = sketch;
    if (box.width <= 0 || box.height <= 0) return;
    const at = canvas.getBoundingClientRect();
    const placement = canvasPlacement(at.left, at.top, window.devicePixelRatio);
    const { scale, dx, dy } = placement;
    context.setTransform(scale, 0, 0, scale, dx, dy);
    this.paint({
      context,
      box,
      placement,
      style: getComputedStyle(canvas),
      sketch,
      needsFont: (font) => {
        this.awaitFont(font);
      },
    });
  }

  private awaitFont(font: string): void {
    const fonts = typeof document === 'undefined' ? undefined : document.fonts;
    if (!fonts || this.awaited.has(font)) return;
    this.awaited.add(font);
    try {
      if (fonts.check(font)) return;
      fonts.load(font).then(
        () => {
          this.draw();
        },
        () => undefined,
      );
    } catch {
      // A font the engine cannot read: the figure stays in the face it was drawn in.
    }
  }
}

/** A canvas kept drawn with `paint` from what it `shows` in `tone`; returns the canvas's ref. */
function useSketchCanvas(
  shows: Sketch['shows'],
  tone: Sketch['tone'],
  paint: Paint,
): RefObject<HTMLCanvasElement | null> {
  const [ref, painter] = useCanvasPainter(paint);
  useLayoutEffect(() => {
    painter.show({ shows, tone });
  }, [painter, shows, tone]);
  return ref;
}

/** A canvas and its painter, for a drawing shown from outside React's renders. */
function useCanvasPainter(paint: Paint): [RefObject<HTMLCanvasElement | null>, CanvasPainter] {
  const ref = useRef<HTMLCanvasElement>(null);
  const [painter] = useState(() => new CanvasPainter(paint));
  useLayoutEffect(() => (ref.current ? painter.attach(ref.current) : undefined), [painter]);
  return [ref, painter];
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
 * A figure of an instrument, drawn on a canvas in the font and colour of the text around it. The
 * canvas covers the room the figure's text takes in the line, so the unit after it stands where
 * it stood; the room changes only with the figure's shape. Assistive technology reads the figure
 * and its unit from the canvas's label.
 */
export function FigureCanvas(props: {
  readonly text: string;
  readonly unit: string;
  /** The colour's tone, when the figure takes one. */
  readonly tone?: Tone;
}): ReactElement {
  const ref = useSketchCanvas(props.text, props.tone ?? null, paintFigure);
  return (
    <span className="hud-figure" data-room={figureRoom(props.text)}>
      <canvas ref={ref} role="img" aria-label={figureLabel(props.text, props.unit)} />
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
export function RingFillCanvas(props: {
  readonly fill: number;
  readonly tone: Tone;
}): ReactElement {
  const ref = useSketchCanvas(props.fill, props.tone, paintRing);
  return <canvas ref={ref} className="hud-ring-fill" aria-hidden="true" />;
}

const paintBar: Paint = ({ context, box, style, sketch }) => {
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
};

/** The filled part of the power's load bar, in the current's tone. */
export function LoadFillCanvas(props: {
  readonly load: number;
  readonly tone: Tone;
}): ReactElement {
  const ref = useSketchCanvas(props.load, props.tone, paintBar);
  return <canvas ref={ref} className={`hud-load-fill tone-${props.tone}`} aria-hidden="true" />;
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
 * The charging glow over the battery cells, on a canvas over the row: each step of the pulse
 * draws the canvas and nothing else of the page. Returns the canvas's ref and how to show the
 * glow (`glowLevels`; an empty text for none).
 */
export function useCellGlow(): [RefObject<HTMLCanvasElement | null>, (levels: string) => void] {
  const [ref, painter] = useCanvasPainter(paintGlow);
  const [show] = useState(() => (levels: string) => {
    painter.show({ shows: levels, tone: null });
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
 * The HUD clock's seconds, two seven-segment digits on a canvas over their sizing copies: a new
 * second draws the canvas and nothing else of the page. Returns the canvas's ref and how to show
 * the seconds (two digits); assistive technology reads them from the canvas's label.
 */
export function useClockSeconds(): [RefObject<HTMLCanvasElement | null>, (ss: string) => void] {
  const [ref, painter] = useCanvasPainter(paintDigits);
  const [show] = useState(() => (ss: string) => {
    painter.show({ shows: ss, tone: null });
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

/** The clock's colon on a canvas: how to show it lit or dark. */
export function useClockColon(): [RefObject<HTMLCanvasElement | null>, (lit: boolean) => void] {
  const [ref, painter] = useCanvasPainter(paintColon);
  const [show] = useState(() => (lit: boolean) => {
    painter.show({ shows: lit ? 'lit' : 'dark', tone: null });
  });
  return [ref, show];
}
