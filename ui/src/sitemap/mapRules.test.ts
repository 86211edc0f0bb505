import { describe, expect, it } from 'vitest';
import {
  FIT_VIEW,
  INITIAL_MAP_STATE,
  dragView,
  escapeStep,
  mapReducer,
  panByKey,
  readout,
  routeCaption,
  routeTo,
  scaledContent,
  search,
  setView,
  toSkerritScale,
  wheelZoom,
  zoomIn,
  zoomOut,
  zoomPercent,
  type MapState,
} from './mapRules';
import { SITE_CONTENT } from './siteContent';

const structure = (id: string) => SITE_CONTENT.structures.find((s) => s.id === id)!;
const district = (id: string) => SITE_CONTENT.districts.find((d) => d.id === id)!;
const scaled = scaledContent(SITE_CONTENT);

describe('Skerrit-scale structures', () => {
  it.each([
    ['senate-house', { x: 99, y: 195, width: 2, height: 1 }],
    ['custodia-command', { x: 82, y: 216.5, width: 1, height: 2 }],
    ['skerrit-atelier', { x: 34, y: 61.7, width: 1, height: 0.6 }],
    ['fabrication-hall', { x: 72.6, y: 29.7, width: 0.8, height: 0.6 }],
    ['water-preparation', { x: 170.6, y: 66.7, width: 0.8, height: 0.6 }],
  ])('%s becomes %o', (id, rect) => {
    const s = toSkerritScale(structure(id));
    for (const [key, value] of Object.entries(rect))
      expect(s[key as keyof typeof rect]).toBeCloseTo(value, 6);
  });

  it('keeps a taller structure taller', () => {
    const tall = toSkerritScale({ ...structure('mechanics-yard'), width: 10, height: 30 });
    expect([tall.width, tall.height]).toEqual([0.6, 0.8]);
  });
});

describe('zoom and pan', () => {
  it('steps 0.25 below 3, 1 up to 7, then 2, and stops at 14', () => {
    const seen: number[] = [];
    let view = FIT_VIEW;
    for (let i = 0; i < 20; i++) {
      view = zoomIn(view);
      seen.push(view.zoom);
    }
    expect(seen.slice(0, 8)).toEqual([1.25, 1.5, 1.75, 2, 2.25, 2.5, 2.75, 3]);
    expect(seen.slice(8, 15)).toEqual([4, 5, 6, 7, 9, 11, 13]);
    expect(seen.slice(15)).toEqual([14, 14, 14, 14, 14]);
  });

  it.each([
    [3, 2],
    [7, 5],
    [1.25, 1],
    [1, 1],
  ])('zooming out from %s gives %s', (from, to) => {
    expect(zoomOut(setView(from, 100, 200)).zoom).toBe(to);
  });

  it('keeps the centre fixed at zoom 1, whatever is asked', () => {
    expect(setView(1, 10, 390)).toEqual({ zoom: 1, x: 100, y: 200 });
    expect(setView(0.2, 10, 390)).toEqual({ zoom: 1, x: 100, y: 200 });
    expect(setView(Number.NaN, Number.NaN, 7)).toEqual({ zoom: 1, x: 100, y: 200 });
  });

  it('keeps the centre 50 m from the west and east and 100 m from the north and south at zoom 2', () => {
    expect(setView(2, 0, 0)).toEqual({ zoom: 2, x: 50, y: 100 });
    expect(setView(2, 200, 400)).toEqual({ zoom: 2, x: 150, y: 300 });
    expect(setView(30, 0, 0)).toEqual({ zoom: 14, x: 200 / 28, y: 400 / 28 });
  });

  it('does not pan at zoom 1, by keys or by dragging', () => {
    expect(panByKey(FIT_VIEW, 'ArrowLeft')).toEqual(FIT_VIEW);
    expect(dragView(FIT_VIEW, 300, 300, 800)).toEqual(FIT_VIEW);
  });

  it('pans by 12 / zoom metres per arrow key', () => {
    const view = setView(4, 100, 200);
    expect(panByKey(view, 'ArrowUp')).toEqual({ zoom: 4, x: 100, y: 197 });
    expect(panByKey(view, 'ArrowRight')).toEqual({ zoom: 4, x: 103, y: 200 });
  });

  it('drags the plan with the pointer at the stage’s scale', () => {
    // At zoom 2 on a 450 px stage: 200 m over 400 px, half a metre per pixel.
    expect(dragView(setView(2, 100, 200), 40, -20, 450)).toEqual({ zoom: 2, x: 80, y: 210 });
    // A stage smaller than its margins still moves, at one pixel to the whole extent.
    expect(dragView(setView(2, 100, 200), 0.1, 0, 10).x).toBeCloseTo(80, 6);
  });

  it('multiplies or divides by 1.18 per wheel notch', () => {
    expect(wheelZoom(FIT_VIEW, -100).zoom).toBeCloseTo(1.18, 10);
    expect(wheelZoom(setView(2, 100, 200), 100).zoom).toBeCloseTo(2 / 1.18, 10);
    expect(wheelZoom(FIT_VIEW, 100)).toEqual(FIT_VIEW);
  });

  it('reads the zoom and the centre', () => {
    expect(zoomPercent(1.18 * 1.18)).toBe('139%');
    expect(readout(setView(5, 34.5, 62))).toBe('CENTER 35E / 62N // ZOOM 5.00');
  });
});

describe('search', () => {
  const names = (text: string) => search(scaled, text).map((r) => r.item.id);

  it('lists the first seven structures on a Via', () => {
    const found = search(scaled, '  VIA ');
    expect(found).toHaveLength(7);
    for (const r of found) {
      expect(r.kind).toBe('structure');
      if (r.kind === 'structure') expect(r.item.address).toMatch(/^Via /);
    }
    const allVia = scaled.structures.filter((s) => s.address.startsWith('Via '));
    expect(allVia.length).toBeGreaterThan(7);
    expect(found.map((r) => r.item.id)).toEqual(allVia.slice(0, 7).map((s) => s.id));
  });

  it.each([
    ['d-03', ['minervalis']],
    ['', []],
    ['   ', []],
    ['zzz', []],
    ['bld-m01', ['skerrit-atelier']],
    ['robotics', ['skerrit-atelier']],
    ['forum principalis 04', ['custodia-command']],
  ])('%j finds %j', (text, ids) => {
    expect(names(text)).toEqual(ids);
  });

  it('puts districts before structures', () => {
    const found = search(scaled, 'cereris');
    expect(found[0]).toMatchObject({ kind: 'district', item: { id: 'cereris' } });
    expect(found.slice(1).every((r) => r.kind === 'structure')).toBe(true);
  });
});

describe('route preview', () => {
  it('runs from the Skerrit to the spine, along it and across to the target', () => {
    const route = routeTo(
      scaled.markers[0]!,
      scaled.structures.find((s) => s.id === 'gate-control')!,
    );
    expect(route.points).toEqual([
      { x: 35.6, y: 62.7 },
      { x: 100, y: 62.7 },
      { x: 100, y: 367.5 },
      { x: 101, y: 367.5 },
    ]);
    expect(routeCaption(route)).toBe('SKR-1851 // APPROX. 370 M');
  });
});

describe('selection and Escape', () => {
  const run = (state: MapState, ...actions: Parameters<typeof mapReducer>[1][]) =>
    actions.reduce(mapReducer, state);

  it('focuses a structure at zoom 12 and turns the buildings layer back on', () => {
    const hidden = run(INITIAL_MAP_STATE, { type: 'toggleLayer', layer: 'buildings' });
    expect(hidden.layers.buildings).toBe(false);
    const atelier = scaled.structures.find((s) => s.id === 'skerrit-atelier')!;
    const state = run(hidden, { type: 'selectStructure', structure: atelier, focus: true });
    expect(state).toMatchObject({
      districtId: 'minervalis',
      structureId: 'skerrit-atelier',
      layers: { buildings: true },
      view: { zoom: 12, x: 34.5, y: 62 },
    });
  });

  it('selecting without focus keeps the view', () => {
    const view = setView(3, 90, 180);
    const state = run(
      { ...INITIAL_MAP_STATE, view },
      { type: 'selectDistrict', district: district('insularis'), focus: false },
    );
    expect(state).toMatchObject({ districtId: 'insularis', structureId: null, view });
  });

  it('frames a district at its focus zoom, clamped to the site', () => {
    const state = run(INITIAL_MAP_STATE, {
      type: 'selectDistrict',
      district: district('portalis'),
      focus: true,
    });
    expect(state.view.zoom).toBe(1.72);
    expect(state.view.y).toBeCloseTo(400 - 400 / 1.72 / 2, 6);
  });

  it('a route turns the buildings and Skerrit layers on; pressing again cancels it', () => {
    const gate = scaled.structures.find((s) => s.id === 'gate-control')!;
    const off = run(
      INITIAL_MAP_STATE,
      { type: 'toggleLayer', layer: 'skerrit' },
      { type: 'toggleLayer', layer: 'buildings' },
    );
    const routed = run(off, { type: 'toggleRoute', structure: gate });
    expect(routed.routeTargetId).toBe('gate-control');
    expect(routed.layers).toEqual({ roads: true, buildings: true, skerrit: true });
    expect(run(routed, { type: 'toggleRoute', structure: gate }).routeTargetId).toBeNull();
  });

  it('undoes search, route, structure and district in that order, then leaves', () => {
    const gate = scaled.structures.find((s) => s.id === 'gate-control')!;
    let state = run(
      INITIAL_MAP_STATE,
      { type: 'selectStructure', structure: gate, focus: true },
      { type: 'toggleRoute', structure: gate },
    );
    let text = 'gate';
    const steps: string[] = [];
    for (let i = 0; i < 5; i++) {
      const step = escapeStep(state, text);
      steps.push(step);
      if (step === 'clear-search') text = '';
      if (step === 'clear-route') state = mapReducer(state, { type: 'clearRoute' });
      if (step === 'clear-structure') state = mapReducer(state, { type: 'clearStructure' });
      if (step === 'clear-district') state = mapReducer(state, { type: 'clearDistrict' });
    }
    expect(steps).toEqual([
      'clear-search',
      'clear-route',
      'clear-structure',
      'clear-district',
      'leave',
    ]);
  });
});
