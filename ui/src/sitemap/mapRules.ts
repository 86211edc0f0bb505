// The site map's rules as plain functions: Skerrit-scale structures, zoom and pan with their
// clamps, search, the route preview, selection and the order in which Escape undoes it.

import {
  LANDMARK_IDS,
  SITE_HEIGHT,
  SITE_WIDTH,
  type District,
  type SiteContent,
  type SkerritMarker,
  type Structure,
} from './siteContent';

export const MIN_ZOOM = 1;
export const MAX_ZOOM = 14;
export const SITE_CENTRE = { x: SITE_WIDTH / 2, y: SITE_HEIGHT / 2 } as const;
export const WHEEL_FACTOR = 1.18;
export const STRUCTURE_FOCUS_ZOOM = 12;
export const ROUTE_SPINE_X = 100;
export const SEARCH_LIMIT = 7;

const round2 = (n: number) => Math.round(n * 100) / 100;

/**
 * A structure drawn at Skerrit scale: its plan rectangle replaced by a small marker rectangle with
 * the same centre (1 × 2 m for the Custodia, 2 × 1 m for the rest of the civic core, 1 m for the
 * landmarks and 0.8 m elsewhere, 0.6 m deep along the shorter side).
 */
export function toSkerritScale(structure: Structure): Structure {
  const cx = round2(structure.x + structure.width / 2);
  const cy = round2(structure.y + structure.height / 2);
  let width: number;
  let height: number;
  if (structure.districtId === 'capitolina') {
    [width, height] = structure.id === 'custodia-command' ? [1, 2] : [2, 1];
  } else {
    const size = LANDMARK_IDS.includes(structure.id) ? 1 : 0.8;
    [width, height] = structure.width >= structure.height ? [size, 0.6] : [0.6, size];
  }
  return { ...structure, x: cx - width / 2, y: cy - height / 2, width, height };
}

export function scaledContent(content: SiteContent): SiteContent {
  return { ...content, structures: content.structures.map(toSkerritScale) };
}

export function centreOf(s: Pick<Structure, 'x' | 'y' | 'width' | 'height'>): {
  x: number;
  y: number;
} {
  return { x: round2(s.x + s.width / 2), y: round2(s.y + s.height / 2) };
}

export interface View {
  zoom: number;
  x: number;
  y: number;
}

export const FIT_VIEW: View = { zoom: MIN_ZOOM, ...SITE_CENTRE };

/** The visible extent in metres at a zoom. */
export function extentAt(zoom: number): { width: number; height: number } {
  return { width: SITE_WIDTH / zoom, height: SITE_HEIGHT / zoom };
}

const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, value));

/** Clamps the zoom to 1..14 and the centre so that the visible extent stays on the site. */
export function setView(zoom: number, x: number, y: number): View {
  const z = clamp(Number.isFinite(zoom) ? zoom : MIN_ZOOM, MIN_ZOOM, MAX_ZOOM);
  const { width, height } = extentAt(z);
  return {
    zoom: z,
    x: clamp(Number.isFinite(x) ? x : SITE_CENTRE.x, width / 2, SITE_WIDTH - width / 2),
    y: clamp(Number.isFinite(y) ? y : SITE_CENTRE.y, height / 2, SITE_HEIGHT - height / 2),
  };
}

/** The drawing's viewBox for a view. */
export function viewBox(view: View): string {
  const { width, height } = extentAt(view.zoom);
  return `${view.x - width / 2} ${view.y - height / 2} ${width} ${height}`;
}

export function zoomStep(zoom: number): number {
  if (zoom < 3) return 0.25;
  if (zoom < 7) return 1;
  return 2;
}

export function zoomIn(view: View): View {
  return setView(view.zoom + zoomStep(view.zoom), view.x, view.y);
}

export function zoomOut(view: View): View {
  return setView(view.zoom - zoomStep(view.zoom), view.x, view.y);
}

/** One wheel notch: away from the user (negative delta) zooms in. */
export function wheelZoom(view: View, deltaY: number): View {
  if (deltaY === 0) return view;
  const zoom = deltaY < 0 ? view.zoom * WHEEL_FACTOR : view.zoom / WHEEL_FACTOR;
  return setView(zoom, view.x, view.y);
}

export type PanDirection = 'ArrowUp' | 'ArrowDown' | 'ArrowLeft' | 'ArrowRight';

/** Arrow keys pan by 12 / zoom metres, only while zoomed in. */
export function panByKey(view: View, key: PanDirection): View {
  if (view.zoom <= MIN_ZOOM) return view;
  const step = 12 / view.zoom;
  const dx = key === 'ArrowLeft' ? -step : key === 'ArrowRight' ? step : 0;
  const dy = key === 'ArrowUp' ? -step : key === 'ArrowDown' ? step : 0;
  return setView(view.zoom, view.x + dx, view.y + dy);
}

/** A drag moves the plan with the pointer: metres per pixel follow the stage height. */
export function dragView(
  start: View,
  travelX: number,
  travelY: number,
  stageHeightPx: number,
): View {
  if (start.zoom <= MIN_ZOOM) return start;
  const metresPerPixel = SITE_HEIGHT / start.zoom / Math.max(1, stageHeightPx - 50);
  return setView(
    start.zoom,
    start.x - travelX * metresPerPixel,
    start.y - travelY * metresPerPixel,
  );
}

export function zoomPercent(zoom: number): string {
  return `${Math.round(zoom * 100)}%`;
}

export function readout(view: View): string {
  return `CENTER ${Math.round(view.x)}E / ${Math.round(view.y)}N // ZOOM ${view.zoom.toFixed(2)}`;
}

export function districtFrame(district: District): View {
  return setView(district.focus.zoom, district.focus.x, district.focus.y);
}

export function structureFrame(structure: Structure): View {
  const c = centreOf(structure);
  return setView(STRUCTURE_FOCUS_ZOOM, c.x, c.y);
}

// ---- search ------------------------------------------------------------------------------------

export type SearchResult =
  { kind: 'district'; item: District } | { kind: 'structure'; item: Structure };

export function searchQuery(text: string): string {
  return text.trim().toLowerCase();
}

/** Districts first, then structures, each in table order; at most seven. */
export function search(content: SiteContent, text: string): SearchResult[] {
  const query = searchQuery(text);
  if (query === '') return [];
  const has = (...fields: string[]) => fields.join(' ').toLowerCase().includes(query);
  const results: SearchResult[] = [
    ...content.districts
      .filter((d) => has(d.code, d.name, d.role))
      .map((item) => ({ kind: 'district' as const, item })),
    ...content.structures
      .filter((s) => has(s.code, s.name, s.address, s.category))
      .map((item) => ({ kind: 'structure' as const, item })),
  ];
  return results.slice(0, SEARCH_LIMIT);
}

// ---- route preview -----------------------------------------------------------------------------

export interface RoutePreview {
  points: { x: number; y: number }[];
  lengthMetres: number;
  skerritId: string;
}

/** From the Skerrit east or west to the spine at x = 100, along it, then across to the target. */
export function routeTo(marker: SkerritMarker, target: Structure): RoutePreview {
  const t = centreOf(target);
  return {
    points: [
      { x: marker.x, y: marker.y },
      { x: ROUTE_SPINE_X, y: marker.y },
      { x: ROUTE_SPINE_X, y: t.y },
      { x: t.x, y: t.y },
    ],
    lengthMetres:
      Math.abs(ROUTE_SPINE_X - marker.x) + Math.abs(t.y - marker.y) + Math.abs(t.x - ROUTE_SPINE_X),
    skerritId: marker.id,
  };
}

export function routeCaption(route: RoutePreview): string {
  return `${route.skerritId} // APPROX. ${Math.round(route.lengthMetres)} M`;
}

// ---- view state --------------------------------------------------------------------------------

export type Layer = 'roads' | 'buildings' | 'skerrit';
export const LAYERS: readonly Layer[] = ['roads', 'buildings', 'skerrit'];

/** What the map keeps between visits for the whole run. */
export interface MapState {
  districtId: string | null;
  structureId: string | null;
  view: View;
  layers: Record<Layer, boolean>;
  routeTargetId: string | null;
}

export const INITIAL_MAP_STATE: MapState = {
  districtId: 'capitolina',
  structureId: 'senate-house',
  view: FIT_VIEW,
  layers: { roads: true, buildings: true, skerrit: true },
  routeTargetId: null,
};

export type MapAction =
  | { type: 'view'; view: View }
  | { type: 'selectDistrict'; district: District; focus: boolean }
  | { type: 'selectStructure'; structure: Structure; focus: boolean }
  | { type: 'clearStructure' }
  | { type: 'clearDistrict' }
  | { type: 'toggleLayer'; layer: Layer }
  | { type: 'toggleRoute'; structure: Structure }
  | { type: 'clearRoute' };

export function mapReducer(state: MapState, action: MapAction): MapState {
  switch (action.type) {
    case 'view':
      return { ...state, view: action.view };
    case 'selectDistrict':
      return {
        ...state,
        districtId: action.district.id,
        structureId: null,
        routeTargetId: null,
        view: action.focus ? districtFrame(action.district) : state.view,
      };
    case 'selectStructure':
      return {
        ...state,
        districtId: action.structure.districtId,
        structureId: action.structure.id,
        routeTargetId: null,
        layers: { ...state.layers, buildings: true },
        view: action.focus ? structureFrame(action.structure) : state.view,
      };
    case 'clearStructure':
      return { ...state, structureId: null, routeTargetId: null };
    case 'clearDistrict':
      return { ...state, districtId: null, structureId: null, routeTargetId: null };
    case 'toggleLayer':
      return { ...state, layers: { ...state.layers, [action.layer]: !state.layers[action.layer] } };
    case 'toggleRoute':
      return {
        ...state,
        layers: { ...state.layers, buildings: true, skerrit: true },
        routeTargetId: state.routeTargetId === action.structure.id ? null : action.structure.id,
      };
    case 'clearRoute':
      return { ...state, routeTargetId: null };
  }
}

export type EscapeStep =
  'clear-search' | 'clear-route' | 'clear-structure' | 'clear-district' | 'leave';

/** Escape undoes one level at a time, then leaves the map. */
export function escapeStep(state: MapState, searchText: string): EscapeStep {
  if (searchText !== '') return 'clear-search';
  if (state.routeTargetId !== null) return 'clear-route';
  if (state.structureId !== null) return 'clear-structure';
  if (state.districtId !== null) return 'clear-district';
  return 'leave';
}

/** Level of detail: names and labels while zoomed out, structure interiors when close. */
export function showsLabels(zoom: number): boolean {
  return zoom <= 4;
}

export function showsInteriors(zoom: number): boolean {
  return zoom >= 8;
}

/** The chamfer of a block, court or gate outline. */
export function chamfer(width: number, height: number): number {
  return Math.min(3, width * 0.14, height * 0.22);
}
