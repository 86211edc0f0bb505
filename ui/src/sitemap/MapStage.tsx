// The drawing of the site plan in site metres. The viewBox follows the view (zoom and centre);
// markers and labels are drawn in screen pixels and scaled back by the metres-per-pixel of the
// current view, so they keep their size while the plan zooms under them.
//
// Every text of the plan is HTML in a foreignObject (PlanText), not SVG text: the engine lays
// SVG text out again at each change of a transform above it, so while a gesture scaled the
// drawing every frame re-laid out and re-rastered the whole plan. HTML text is left alone and
// the compositor only scales the last raster.

import {
  memo,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type KeyboardEvent,
  type PointerEvent,
  type ReactNode,
} from 'react';
import {
  centreOf,
  chamfer,
  dragView,
  panByKey,
  routeTo,
  showsInteriors,
  showsLabels,
  viewBox,
  wheelZoom,
  zoomIn,
  zoomOut,
  type MapState,
  type View,
} from './mapRules';
import type { Readable } from '../shared/store';
import { useStore } from '../shared/useStore';
import {
  SITE_HEIGHT,
  SITE_WIDTH,
  STATUS_TEXT,
  type District,
  type Road,
  type SiteContent,
  type SkerritMarker,
  type Structure,
} from './siteContent';

/** Space above and below the drawing for the dimension marks. */
export const STAGE_MARGIN = 25;
const DRAG_THRESHOLD_PX = 4;
/** How long zooming or panning must pause before the plan is redrawn for the new view. */
const SETTLE_MS = 150;

const sameView = (a: View, b: View) => a.zoom === b.zoom && a.x === b.x && a.y === b.y;

export interface MapStageProps {
  content: SiteContent;
  store: Readable<MapState>;
  onView: (view: View) => void;
  onFit: () => void;
  onSelectDistrict: (district: District) => void;
  onSelectStructure: (structure: Structure) => void;
  onSkerrit: (marker: SkerritMarker) => void;
}

interface Size {
  width: number;
  height: number;
}

function useSize(ref: React.RefObject<HTMLElement | null>): Size {
  const [size, setSize] = useState<Size>({ width: 0, height: 0 });
  useEffect(() => {
    const element = ref.current;
    if (!element) return undefined;
    const measure = () => {
      setSize({ width: element.clientWidth, height: element.clientHeight });
    };
    measure();
    if (typeof ResizeObserver !== 'function') return undefined;
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => {
      observer.disconnect();
    };
  }, [ref]);
  return size;
}

/** Metres per screen pixel for a view on a stage of this size (the drawing fits, centred). */
export function metresPerPixel(view: View, stage: Size): number {
  const width = Math.max(1, stage.width);
  const height = Math.max(1, stage.height - 2 * STAGE_MARGIN);
  const pixelsPerMetre = Math.min(
    width / (SITE_WIDTH / view.zoom),
    height / (SITE_HEIGHT / view.zoom),
  );
  return 1 / Math.max(1e-6, pixelsPerMetre);
}

/** The drawing fills the stage's height (less the margins) at the site's proportions, centred. */
function drawingBox(stage: Size): { left: number; width: number } | undefined {
  if (stage.width <= 0 || stage.height <= 0) return undefined;
  const height = Math.max(1, stage.height - 2 * STAGE_MARGIN);
  const width = Math.min(stage.width, (height * SITE_WIDTH) / SITE_HEIGHT);
  return { left: (stage.width - width) / 2, width };
}

const STATUS_CLASS = (status: string) => `sm-status--${status}`;

export function MapStage({
  content,
  store,
  onView,
  onFit,
  onSelectDistrict,
  onSelectStructure,
  onSkerrit,
}: MapStageProps) {
  const stageRef = useRef<HTMLDivElement>(null);
  const size = useSize(stageRef);
  const state = useStore(store);
  const { view, layers } = state;
  // The drawing is redrawn for a new view only once zooming or panning pauses; meanwhile the
  // compositor moves and scales the last drawing, which costs no repaint of the plan.
  const [drawn, setDrawn] = useState(view);
  useEffect(() => {
    if (sameView(drawn, view)) return undefined;
    const timer = window.setTimeout(() => {
      setDrawn(view);
    }, SETTLE_MS);
    return () => {
      window.clearTimeout(timer);
    };
  }, [drawn, view]);
  const unit = metresPerPixel(drawn, size);
  const pixelsPerMetre = 1 / metresPerPixel(view, size);
  const moving = !sameView(drawn, view);
  const transform = moving
    ? `translate(${(drawn.x - view.x) * pixelsPerMetre}px, ${(drawn.y - view.y) * pixelsPerMetre}px) scale(${view.zoom / drawn.zoom})`
    : undefined;
  const drag = useRef<{
    id: number;
    start: View;
    x: number;
    y: number;
    moved: boolean;
    district: District | null;
  } | null>(null);
  const [dragging, setDragging] = useState(false);

  // Wheel: the page must not scroll, so the listener is not passive.
  const viewRef = useRef(view);
  useLayoutEffect(() => {
    viewRef.current = view;
  }, [view]);
  useEffect(() => {
    const element = stageRef.current;
    if (!element) return undefined;
    const onWheel = (event: WheelEvent) => {
      event.preventDefault();
      onView(wheelZoom(viewRef.current, event.deltaY));
    };
    element.addEventListener('wheel', onWheel, { passive: false });
    return () => {
      element.removeEventListener('wheel', onWheel);
    };
  }, [onView]);

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.target !== event.currentTarget) return;
    switch (event.key) {
      case '+':
      case '=':
        onView(zoomIn(view));
        break;
      case '-':
        onView(zoomOut(view));
        break;
      case 'Home':
        onFit();
        break;
      case 'ArrowUp':
      case 'ArrowDown':
      case 'ArrowLeft':
      case 'ArrowRight':
        onView(panByKey(view, event.key));
        break;
      default:
        return;
    }
    event.preventDefault();
  };

  const onPointerDown = (event: PointerEvent<HTMLDivElement>) => {
    if (event.button !== 0) return;
    const target = event.target as Element;
    // Structures and Skerrit markers take their own presses; a district area drags too, and
    // counts as a press on the district when the pointer did not travel.
    if (target.closest('[data-pick]')) return;
    const districtId = target.closest('[data-district]')?.getAttribute('data-district');
    drag.current = {
      id: event.pointerId,
      start: view,
      x: event.clientX,
      y: event.clientY,
      moved: false,
      district: content.districts.find((d) => d.id === districtId) ?? null,
    };
    event.currentTarget.setPointerCapture(event.pointerId);
  };

  const onPointerMove = (event: PointerEvent<HTMLDivElement>) => {
    const current = drag.current;
    if (current?.id !== event.pointerId) return;
    const dx = event.clientX - current.x;
    const dy = event.clientY - current.y;
    if (!current.moved && Math.hypot(dx, dy) < DRAG_THRESHOLD_PX) return;
    if (!current.moved) {
      current.moved = true;
      setDragging(true);
    }
    onView(dragView(current.start, dx, dy, size.height));
  };

  const endDrag = (event: PointerEvent<HTMLDivElement>, cancelled: boolean) => {
    const current = drag.current;
    if (current?.id !== event.pointerId) return;
    drag.current = null;
    setDragging(false);
    if (!cancelled && !current.moved && current.district) onSelectDistrict(current.district);
  };

  const marker = content.markers[0];
  const route = useMemo(() => {
    const target = content.structures.find((s) => s.id === state.routeTargetId);
    return target && marker ? routeTo(marker, target) : null;
  }, [content, marker, state.routeTargetId]);
  const structures = useMemo(
    () =>
      layers.buildings
        ? content.structures
        : content.structures.filter((s) => s.id === state.structureId),
    [content, layers.buildings, state.structureId],
  );
  const labels = showsLabels(drawn.zoom);

  return (
    <div
      ref={stageRef}
      className={dragging ? 'sm-stage is-dragging' : 'sm-stage'}
      tabIndex={0}
      role="application"
      aria-label="Interactive technopark map. Use arrow keys to pan, plus and minus to zoom, and Home to fit the park."
      onKeyDown={onKeyDown}
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={(e) => {
        endDrag(e, false);
      }}
      onPointerCancel={(e) => {
        endDrag(e, true);
      }}
    >
      <span className="sm-dimension sm-dimension--width" aria-hidden="true">
        200 M
      </span>
      <span className="sm-dimension sm-dimension--height" aria-hidden="true">
        400 M
      </span>
      <span className="sm-north" aria-hidden="true">
        <svg viewBox="0 0 20 26">
          <path d="M10 2 16 22 10 17 4 22Z" />
        </svg>
        N
      </span>
      <svg
        className="sm-drawing"
        viewBox={viewBox(drawn)}
        style={{ ...drawingBox(size), transform }}
        preserveAspectRatio="xMidYMid meet"
        role="img"
        aria-labelledby="sm-drawing-title"
      >
        <title id="sm-drawing-title">
          Tavrune technopark map, 200 by 400 metres, divided into eight districts
        </title>
        <StaticGround />
        <DistrictLayer
          districts={content.districts}
          selectedId={state.districtId}
          onSelect={onSelectDistrict}
        />
        {layers.roads ? <RoadLayer roads={content.roads} /> : null}
        {layers.roads && labels ? <RoadLabels roads={content.roads} unit={unit} /> : null}
        {labels ? <DistrictLabels districts={content.districts} unit={unit} /> : null}
        <StructureLayer
          structures={structures}
          selectedId={state.structureId}
          zoom={drawn.zoom}
          unit={unit}
          onSelect={onSelectStructure}
        />
        {route ? <RouteLayer points={route.points} unit={unit} /> : null}
        {layers.skerrit
          ? content.markers.map((m) => (
              <SkerritGlyph key={m.id} marker={m} unit={unit} onPress={onSkerrit} />
            ))
          : null}
        <ScaleBar view={drawn} unit={unit} />
        <SiteFrame />
      </svg>
    </div>
  );
}

const GRID_PATH = (() => {
  const parts: string[] = [];
  for (let x = 10; x < SITE_WIDTH; x += 10) parts.push(`M${x} 0V${SITE_HEIGHT}`);
  for (let y = 10; y < SITE_HEIGHT; y += 10) parts.push(`M0 ${y}H${SITE_WIDTH}`);
  return parts.join('');
})();

const StaticGround = memo(function StaticGround() {
  return (
    <g aria-hidden="true">
      <rect className="sm-site" x={0} y={0} width={SITE_WIDTH} height={SITE_HEIGHT} />
      <rect className="sm-ground" x={4} y={4} width={192} height={392} />
      <path className="sm-grid" d={GRID_PATH} />
    </g>
  );
});

const SiteFrame = memo(function SiteFrame() {
  const corner = 10;
  const corners = [
    `M0 ${corner}V0H${corner}`,
    `M${SITE_WIDTH - corner} 0H${SITE_WIDTH}V${corner}`,
    `M${SITE_WIDTH} ${SITE_HEIGHT - corner}V${SITE_HEIGHT}H${SITE_WIDTH - corner}`,
    `M${corner} ${SITE_HEIGHT}H0V${SITE_HEIGHT - corner}`,
  ].join('');
  return (
    <g aria-hidden="true">
      <rect className="sm-frame" x={0} y={0} width={SITE_WIDTH} height={SITE_HEIGHT} />
      <path className="sm-corners" d={corners} />
    </g>
  );
});

function activate(event: KeyboardEvent, action: () => void) {
  if (event.key === 'Enter' || event.key === ' ') {
    event.preventDefault();
    event.stopPropagation();
    action();
  }
}

const DistrictLayer = memo(function DistrictLayer({
  districts,
  selectedId,
  onSelect,
}: {
  districts: readonly District[];
  selectedId: string | null;
  onSelect: (d: District) => void;
}) {
  return (
    <g>
      {districts.map((d) => {
        const selected = d.id === selectedId;
        const classes = ['sm-district', STATUS_CLASS(d.status)];
        if (selected) classes.push('is-selected');
        if (d.status === 'restricted' && !selected) classes.push('is-dashed');
        return (
          <path
            key={d.id}
            data-district={d.id}
            className={classes.join(' ')}
            d={d.path}
            tabIndex={0}
            role="button"
            aria-pressed={selected}
            aria-label={`${d.code} ${d.name}, ${STATUS_TEXT[d.status]}`}
            onKeyDown={(e) => {
              activate(e, () => {
                onSelect(d);
              });
            }}
          />
        );
      })}
    </g>
  );
});

const RoadLayer = memo(function RoadLayer({ roads }: { roads: readonly Road[] }) {
  return (
    <g aria-hidden="true">
      {roads.map((r) => (
        <g key={r.id}>
          <path className={`sm-road-bed sm-road--${r.kind}`} d={r.path} />
          <path className={`sm-road-line sm-road--${r.kind}`} d={r.path} />
        </g>
      ))}
    </g>
  );
});

function Scaled({
  x,
  y,
  unit,
  children,
}: {
  x: number;
  y: number;
  unit: number;
  children: ReactNode;
}) {
  return <g transform={`translate(${x} ${y}) scale(${unit})`}>{children}</g>;
}

/** Wider than any line of plan text; the line is centred in it or starts at its left edge. */
const TEXT_BOX_PX = 320;

/**
 * One line of text in screen pixels inside a Scaled group, with its baseline at `y` like SVG
 * text. The line box is 1.2 font sizes high, so its baseline sits about 0.95 of a size down.
 */
function PlanText({
  x = 0,
  y = 0,
  size,
  anchor = 'middle',
  className,
  children,
}: {
  x?: number;
  y?: number;
  size: number;
  anchor?: 'middle' | 'start';
  className: string;
  children: ReactNode;
}) {
  return (
    <foreignObject
      className={anchor === 'middle' ? 'sm-plan-text' : 'sm-plan-text sm-plan-text--start'}
      x={anchor === 'middle' ? x - TEXT_BOX_PX / 2 : x}
      y={y - size * 0.95}
      width={TEXT_BOX_PX}
      height={size * 1.2}
    >
      <div style={{ fontSize: size }}>
        <span className={className}>{children}</span>
      </div>
    </foreignObject>
  );
}

const RoadLabels = memo(function RoadLabels({
  roads,
  unit,
}: {
  roads: readonly Road[];
  unit: number;
}) {
  return (
    <g aria-hidden="true">
      {roads.map((r) =>
        r.label ? (
          <Scaled key={r.id} x={r.label.x} y={r.label.y} unit={unit}>
            <g transform={`rotate(${r.label.rotation})`}>
              <PlanText size={10} className="sm-road-label">
                {r.name}
              </PlanText>
            </g>
          </Scaled>
        ) : null,
      )}
    </g>
  );
});

const DistrictLabels = memo(function DistrictLabels({
  districts,
  unit,
}: {
  districts: readonly District[];
  unit: number;
}) {
  return (
    <g aria-hidden="true">
      {districts.map((d) => (
        <Scaled key={d.id} x={d.label.x} y={d.label.y} unit={unit}>
          <PlanText size={10} className="sm-district-label-code">
            {d.code}
          </PlanText>
          <PlanText y={13} size={13} className="sm-district-label-name">
            {d.name.replace(/^REGIO /, '')}
          </PlanText>
        </Scaled>
      ))}
    </g>
  );
});

function outlinePath(s: Structure): string {
  const { x, y, width: w, height: h } = s;
  const c = chamfer(w, h);
  return `M${x + c} ${y}H${x + w - c}L${x + w} ${y + c}V${y + h - c}L${x + w - c} ${y + h}H${x + c}L${x} ${y + h - c}V${y + c}Z`;
}

function StructureOutline({
  structure: s,
  interiors,
}: {
  structure: Structure;
  interiors: boolean;
}) {
  const { x, y, width: w, height: h } = s;
  const cls = `sm-structure-outline ${STATUS_CLASS(s.status)}`;
  let outline: ReactNode;
  if (s.shape === 'arena')
    outline = <ellipse className={cls} cx={x + w / 2} cy={y + h / 2} rx={w / 2} ry={h / 2} />;
  else if (s.shape === 'greenhouse')
    outline = <rect className={cls} x={x} y={y} width={w} height={h} rx={Math.min(w, h) / 2} />;
  else outline = <path className={cls} d={outlinePath(s)} />;
  let inner: ReactNode = null;
  if (interiors) {
    switch (s.shape) {
      case 'court':
        inner = (
          <rect
            className="sm-structure-inner"
            x={x + w * 0.3}
            y={y + h * 0.3}
            width={w * 0.4}
            height={h * 0.4}
          />
        );
        break;
      case 'arena':
        inner = (
          <ellipse
            className="sm-structure-inner"
            cx={x + w / 2}
            cy={y + h / 2}
            rx={w * 0.28}
            ry={h * 0.28}
          />
        );
        break;
      case 'greenhouse':
        inner = (
          <path
            className="sm-structure-inner"
            d={[0.25, 0.5, 0.75].map((f) => `M${x + w * f} ${y}V${y + h}`).join('')}
          />
        );
        break;
      case 'gate':
        inner = <path className="sm-structure-inner" d={`M${x} ${y}L${x + w} ${y + h}`} />;
        break;
      case 'block':
        break;
    }
  }
  return (
    <>
      {outline}
      {inner}
    </>
  );
}

function StructureMarker({
  structure: s,
  selected,
  zoom,
  unit,
  interiors,
  onSelect,
}: {
  structure: Structure;
  selected: boolean;
  zoom: number;
  unit: number;
  interiors: boolean;
  onSelect: (s: Structure) => void;
}) {
  const c = centreOf(s);
  const pick = 22 / zoom;
  const press = () => {
    onSelect(s);
  };
  return (
    <g
      className={selected ? 'sm-structure is-selected' : 'sm-structure'}
      data-pick="structure"
      tabIndex={0}
      role="button"
      aria-pressed={selected}
      aria-label={`${s.code} ${s.name}, ${STATUS_TEXT[s.status]}`}
      onClick={press}
      onKeyDown={(e) => {
        activate(e, press);
      }}
    >
      <rect className="sm-pick" x={c.x - pick / 2} y={c.y - pick / 2} width={pick} height={pick} />
      <StructureOutline structure={s} interiors={interiors} />
      <Scaled x={c.x} y={c.y} unit={unit}>
        <g className="sm-structure-glyph">
          <rect className="sm-structure-tag" x={-17} y={7} width={34} height={13} rx={2} />
          <PlanText x={-3} y={17} size={9} className="sm-structure-code">
            {s.code.replace(/^BLD-/, '')}
          </PlanText>
          <circle className={`sm-dot ${STATUS_CLASS(s.status)}`} cx={11} cy={13.5} r={3} />
          <circle className="sm-structure-pin" r={3.5} />
          <PlanText y={-8} size={13} className="sm-structure-name">
            {s.name}
          </PlanText>
        </g>
      </Scaled>
    </g>
  );
}

const StructureLayer = memo(function StructureLayer({
  structures,
  selectedId,
  zoom,
  unit,
  onSelect,
}: {
  structures: readonly Structure[];
  selectedId: string | null;
  zoom: number;
  unit: number;
  onSelect: (s: Structure) => void;
}) {
  const interiors = showsInteriors(zoom);
  return (
    <g>
      {structures.map((s) => (
        <StructureMarker
          key={s.id}
          structure={s}
          selected={s.id === selectedId}
          zoom={zoom}
          unit={unit}
          interiors={interiors}
          onSelect={onSelect}
        />
      ))}
    </g>
  );
});

const RouteLayer = memo(function RouteLayer({
  points,
  unit,
}: {
  points: { x: number; y: number }[];
  unit: number;
}) {
  const end = points[points.length - 1];
  if (!end) return null;
  return (
    <g aria-hidden="true">
      <polyline className="sm-route" points={points.map((p) => `${p.x},${p.y}`).join(' ')} />
      <Scaled x={end.x} y={end.y} unit={unit}>
        <circle className="sm-route-ring" r={11} />
        <PlanText y={-16} size={10} className="sm-route-label">
          ROUTE PREVIEW
        </PlanText>
      </Scaled>
    </g>
  );
});

const SkerritGlyph = memo(function SkerritGlyph({
  marker,
  unit,
  onPress,
}: {
  marker: SkerritMarker;
  unit: number;
  onPress: (m: SkerritMarker) => void;
}) {
  const press = () => {
    onPress(marker);
  };
  return (
    <g
      className={`sm-skerrit sm-skerrit--${marker.status}`}
      data-pick="skerrit"
      tabIndex={0}
      role="button"
      aria-label={`${marker.id} ${marker.label}, ${marker.status}`}
      onClick={press}
      onKeyDown={(e) => {
        activate(e, press);
      }}
    >
      <Scaled x={marker.x} y={marker.y} unit={unit}>
        <circle className="sm-skerrit-halo" r={12} />
        <path
          className="sm-skerrit-arrow"
          d="M0 -10 7 8 0 4 -7 8Z"
          transform={`rotate(${marker.heading})`}
        />
        <PlanText x={14} y={4} size={11} anchor="start" className="sm-skerrit-id">
          {marker.id}
        </PlanText>
      </Scaled>
    </g>
  );
});

const ScaleBar = memo(function ScaleBar({ view, unit }: { view: View; unit: number }) {
  // 50 m of plan, at the lower left of what is visible.
  const halfW = SITE_WIDTH / view.zoom / 2;
  const halfH = SITE_HEIGHT / view.zoom / 2;
  const x = view.x - halfW + 12 * unit;
  const y = view.y + halfH - 14 * unit;
  return (
    <g aria-hidden="true" className="sm-scale">
      <path d={`M${x} ${y - 4 * unit}V${y}H${x + 50}V${y - 4 * unit}`} />
      <Scaled x={x + 25} y={y} unit={unit}>
        <PlanText y={-7} size={10} className="sm-scale-label">
          50 M
        </PlanText>
      </Scaled>
    </g>
  );
});
