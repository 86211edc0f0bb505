// The site map: an orthographic plan of the technopark with search, zoom and pan, district and
// structure details, an illustrative route from the Skerrit, and the way into its cockpit.

import { useCallback, useEffect, useMemo, useState } from 'react';
import { hoverCues, type InterfaceCues } from '../shared/cues';
import { shallowEqual, useStoreSelector } from '../shared/useStore';
import { interfaceCues } from '../settings/soundManager';
import { DistrictDetails, Overview, StructureDetails } from './MapDetails';
import { MapStage } from './MapStage';
import {
  FIT_VIEW,
  LAYERS,
  escapeStep,
  readout,
  routeTo,
  scaledContent,
  search,
  zoomIn,
  zoomOut,
  zoomPercent,
  type MapState,
  type SearchResult,
  type View,
} from './mapRules';
import { mapStateStore, type MapStateStore } from './mapStore';
import { SITE_CONTENT, STATUS_TEXT, type District, type Structure } from './siteContent';
import './sitemap.css';

export interface SiteMapCues extends InterfaceCues {
  playUpgrade(): void;
}

export interface SiteMapScreenProps {
  onBack: () => void;
  /** Open the cockpit for a structure's Skerrit (the root decides whether it may). */
  onSelectSectorSkerrit: (skerritId: string) => void;
  cues?: SiteMapCues;
  store?: MapStateStore;
}

const CONTENT = scaledContent(SITE_CONTENT);

// Everything but the view: the panels redraw on selection changes, not on every zoom or pan.
const withoutView = ({ districtId, structureId, layers, routeTargetId }: MapState) => ({
  districtId,
  structureId,
  layers,
  routeTargetId,
});
const viewOf = (state: MapState) => state.view;

function ZoomControls({ store, onFit }: { store: MapStateStore; onFit: () => void }) {
  const view = useStoreSelector(store, viewOf);
  return (
    <div className="sm-zoom" role="group" aria-label="Zoom">
      <button
        type="button"
        aria-label="Zoom out"
        onClick={() => {
          store.dispatch({ type: 'view', view: zoomOut(view) });
        }}
      >
        −
      </button>
      <output aria-live="off">{zoomPercent(view.zoom)}</output>
      <button
        type="button"
        aria-label="Zoom in"
        onClick={() => {
          store.dispatch({ type: 'view', view: zoomIn(view) });
        }}
      >
        +
      </button>
      <button type="button" className="sm-fit" onClick={onFit}>
        FIT PARK
      </button>
    </div>
  );
}

function Readout({ store }: { store: MapStateStore }) {
  return <span className="sm-readout">{readout(useStoreSelector(store, viewOf))}</span>;
}

export function SiteMapScreen({
  onBack,
  onSelectSectorSkerrit,
  cues = interfaceCues,
  store = mapStateStore,
}: SiteMapScreenProps) {
  const state = useStoreSelector(store, withoutView, shallowEqual);
  const { dispatch } = store;
  const [query, setQuery] = useState('');
  const results = useMemo(() => search(CONTENT, query), [query]);

  const district = CONTENT.districts.find((d) => d.id === state.districtId) ?? null;
  const structure = CONTENT.structures.find((s) => s.id === state.structureId) ?? null;
  const marker = CONTENT.markers[0] ?? null;
  const routeTarget = CONTENT.structures.find((s) => s.id === state.routeTargetId) ?? null;
  const route = routeTarget && marker ? routeTo(marker, routeTarget) : null;

  const setView = useCallback(
    (view: View) => {
      dispatch({ type: 'view', view });
    },
    [dispatch],
  );
  const fit = useCallback(() => {
    cues.playClick();
    dispatch({ type: 'view', view: FIT_VIEW });
  }, [cues, dispatch]);

  const selectDistrict = useCallback(
    (d: District, focus = false) => {
      cues.playClick();
      setQuery('');
      dispatch({ type: 'selectDistrict', district: d, focus });
    },
    [cues, dispatch],
  );
  const selectStructure = useCallback(
    (s: Structure, focus = false) => {
      cues.playClick();
      setQuery('');
      dispatch({ type: 'selectStructure', structure: s, focus });
    },
    [cues, dispatch],
  );
  const chooseResult = (result: SearchResult) => {
    if (result.kind === 'district') selectDistrict(result.item, true);
    else selectStructure(result.item, true);
  };

  // Escape anywhere on the screen undoes one level at a time, then leaves.
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== 'Escape' || event.repeat) return;
      event.preventDefault();
      switch (escapeStep(store.getSnapshot(), query)) {
        case 'clear-search':
          setQuery('');
          return;
        case 'clear-route':
          dispatch({ type: 'clearRoute' });
          return;
        case 'clear-structure':
          dispatch({ type: 'clearStructure' });
          return;
        case 'clear-district':
          dispatch({ type: 'clearDistrict' });
          return;
        case 'leave':
          cues.playClick();
          onBack();
          return;
      }
    };
    window.addEventListener('keydown', onKeyDown);
    return () => {
      window.removeEventListener('keydown', onKeyDown);
    };
  }, [query, store, dispatch, cues, onBack]);

  const live = structure
    ? `${structure.name} selected, ${STATUS_TEXT[structure.status]}`
    : district
      ? `${district.name} selected, ${STATUS_TEXT[district.status]}`
      : 'Full technopark overview selected';

  return (
    <div className="sm-screen">
      <header className="sm-header">
        <div className="sm-brand">
          <img className="sm-logo" src="/assets/logo.svg" alt="" width="36" height="36" />
          <div>
            <span className="sm-kicker">TAVRUNE SITE OPERATIONS</span>
            <h1 className="sm-title">QUENMOR MAP</h1>
          </div>
        </div>
        <dl className="sm-figures">
          <div>
            <dt>SITE PLAN</dt>
            <dd>200 × 400 M</dd>
          </div>
          <div>
            <dt>TOTAL AREA</dt>
            <dd>80,000 M² / 8.0 HA</dd>
          </div>
          <div>
            <dt>DISTRICTS</dt>
            <dd>08 REGIONES</dd>
          </div>
        </dl>
        <div className="sm-search">
          <input
            type="text"
            value={query}
            placeholder="SEARCH STRUCTURE OR ADDRESS"
            aria-label="Search structure or address"
            spellCheck={false}
            onChange={(e) => {
              setQuery(e.target.value);
            }}
            onKeyDown={(e) => {
              const first = results[0];
              if (e.key === 'Enter' && first) chooseResult(first);
            }}
          />
          {query !== '' ? (
            <button
              type="button"
              className="sm-search-clear"
              aria-label="Clear search"
              onClick={() => {
                cues.playClick();
                setQuery('');
              }}
            >
              ×
            </button>
          ) : null}
          {query.trim() !== '' ? (
            <ul className="sm-results" aria-label="Search results">
              {results.length === 0 ? (
                <li className="sm-results-empty">NO MATCHING PARK OBJECTS</li>
              ) : (
                results.map((r) => (
                  <li key={`${r.kind}-${r.item.id}`}>
                    <button
                      type="button"
                      className="sm-result"
                      {...hoverCues(cues)}
                      onClick={() => {
                        chooseResult(r);
                      }}
                    >
                      <span
                        className={`sm-result-icon sm-result-icon--${r.kind}`}
                        aria-hidden="true"
                      />
                      <span className="sm-result-name">{r.item.name}</span>
                      <span className="sm-result-meta">
                        {r.item.code} // {r.kind === 'district' ? r.item.role : r.item.address}
                      </span>
                    </button>
                  </li>
                ))
              )}
            </ul>
          ) : null}
        </div>
        <div className="sm-data">
          <span className="sm-kicker">MAP DATA</span>
          <strong>RECORDED DEMO // READY</strong>
        </div>
        <button
          type="button"
          className="sm-exit"
          {...hoverCues(cues)}
          onClick={() => {
            cues.playClick();
            onBack();
          }}
        >
          EXIT<span> MAP</span>
        </button>
      </header>
      <div className="sm-body">
        <aside className="sm-index">
          <h2 className="sm-panel-title">
            DISTRICT INDEX <span>08 REGIONES</span>
          </h2>
          <ul className="sm-district-list" aria-label="District index">
            {CONTENT.districts.map((d) => {
              const count = CONTENT.structures.filter((s) => s.districtId === d.id).length;
              return (
                <li key={d.id}>
                  <button
                    type="button"
                    className={
                      d.id === state.districtId
                        ? 'sm-district-entry is-selected'
                        : 'sm-district-entry'
                    }
                    aria-pressed={d.id === state.districtId}
                    {...hoverCues(cues)}
                    onClick={() => {
                      selectDistrict(d, true);
                    }}
                  >
                    <span className="sm-list-code">{d.code}</span>
                    <span className="sm-district-name">{d.name.replace(/^REGIO /, '')}</span>
                    <span className="sm-district-meta">
                      {String(count).padStart(2, '0')} STRUCTURES // {d.areaLabel}
                    </span>
                    <span
                      className={`sm-dot-html sm-status--${d.status}`}
                      role="img"
                      aria-label={STATUS_TEXT[d.status]}
                    />
                  </button>
                </li>
              );
            })}
          </ul>
          <h2 className="sm-panel-title">MAP LAYERS</h2>
          <ul className="sm-layers">
            {LAYERS.map((layer) => (
              <li key={layer}>
                <button
                  type="button"
                  role="switch"
                  aria-checked={state.layers[layer]}
                  className="sm-layer"
                  onClick={() => {
                    cues.playClick();
                    dispatch({ type: 'toggleLayer', layer });
                  }}
                >
                  <span>{layer.toUpperCase()}</span>
                  <span className="sm-layer-state">{state.layers[layer] ? 'ON' : 'OFF'}</span>
                </button>
              </li>
            ))}
          </ul>
        </aside>
        <main className="sm-map">
          <div className="sm-map-head">
            <div>
              <span className="sm-kicker">ORTHOGRAPHIC SITE PLAN</span>
              <strong className="sm-map-sub">NORTH-UP // TRUE-SCALE STRUCTURES</strong>
            </div>
            <ZoomControls store={store} onFit={fit} />
          </div>
          <MapStage
            content={CONTENT}
            store={store}
            onView={setView}
            onFit={fit}
            onSelectDistrict={selectDistrict}
            onSelectStructure={selectStructure}
            onSkerrit={(m) => {
              const at = CONTENT.structures.find((s) => s.id === m.buildingId);
              if (at) selectStructure(at, true);
            }}
          />
          <div className="sm-map-foot">
            <ul className="sm-legend" aria-label="Legend">
              {(['operational', 'maintenance', 'restricted'] as const).map((status) => (
                <li key={status}>
                  <span className={`sm-dot-html sm-status--${status}`} aria-hidden="true" />
                  {STATUS_TEXT[status]}
                </li>
              ))}
            </ul>
            <Readout store={store} />
          </div>
        </main>
        <aside className="sm-side">
          {structure ? (
            <StructureDetails
              structure={structure}
              district={CONTENT.districts.find((d) => d.id === structure.districtId) ?? null}
              marker={marker}
              route={route}
              onClose={() => {
                cues.playClick();
                dispatch({ type: 'clearStructure' });
              }}
              onFocus={() => {
                selectStructure(structure, true);
              }}
              onRoute={() => {
                cues.playUpgrade();
                dispatch({ type: 'toggleRoute', structure });
              }}
              onOpenSkerrit={(id) => {
                cues.playUpgrade();
                onSelectSectorSkerrit(id);
              }}
            />
          ) : district ? (
            <DistrictDetails
              district={district}
              structures={CONTENT.structures.filter((s) => s.districtId === district.id)}
              onClose={() => {
                cues.playClick();
                dispatch({ type: 'clearDistrict' });
              }}
              onSelectStructure={(s) => {
                selectStructure(s);
              }}
              onFocus={() => {
                selectDistrict(district, true);
              }}
            />
          ) : (
            <Overview content={CONTENT} />
          )}
        </aside>
      </div>
      <footer className="sm-footer">
        <span>TAVRUNE TECHNOPARK // CARTOGRAPHIC REGISTER v. 0.1.00</span>
        <span>ARROW KEYS PAN // +/- ZOOM // HOME FIT PARK</span>
        <span className="sm-ready">
          <span aria-hidden="true">●</span> STATIC GEOMETRY READY
        </span>
      </footer>
      <p className="sm-live" aria-live="polite">
        {live}
      </p>
    </div>
  );
}
