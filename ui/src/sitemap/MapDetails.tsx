// The details panel: the selected structure, else the selected district, else the overview.

import { formatTwo } from './mapText';
import { centreOf, routeCaption, type RoutePreview } from './mapRules';
import {
  STATUS_TEXT,
  type District,
  type SiteContent,
  type SkerritMarker,
  type Structure,
} from './siteContent';

const SITE_PICTURE = '/assets/menu_bg.png';

function Crop({ position, caption, code }: { position: string; caption: string; code: string }) {
  return (
    <div
      className="sm-crop"
      style={{ backgroundImage: `url(${SITE_PICTURE})`, backgroundPosition: position }}
      role="img"
      aria-label={`${caption} ${code}`}
    >
      <span className="sm-crop-caption">{caption}</span>
      <span className="sm-crop-code">{code}</span>
    </div>
  );
}

function CloseButton({ label, onPress }: { label: string; onPress: () => void }) {
  return (
    <button type="button" className="sm-close" aria-label={label} onClick={onPress}>
      ×
    </button>
  );
}

export interface StructureDetailsProps {
  structure: Structure;
  district: District | null;
  marker: SkerritMarker | null;
  route: RoutePreview | null;
  onClose: () => void;
  onFocus: () => void;
  onRoute: () => void;
  onOpenSkerrit: (id: string) => void;
}

export function StructureDetails({
  structure: s,
  district,
  marker,
  route,
  onClose,
  onFocus,
  onRoute,
  onOpenSkerrit,
}: StructureDetailsProps) {
  const c = centreOf(s);
  const assigned = s.robotIds[0] ?? null;
  const onSite = marker !== null && marker.id === assigned && marker.buildingId === s.id;
  return (
    <section className="sm-details" aria-labelledby="sm-details-title">
      <div className="sm-details-head">
        <div>
          <span className="sm-kicker">
            {district ? `${district.code} // ${district.name}` : s.districtId.toUpperCase()}
          </span>
          <h2 id="sm-details-title" className="sm-details-title">
            {s.name}
          </h2>
          <span className="sm-details-sub">
            {s.code} // {s.category}
          </span>
        </div>
        <CloseButton label="Close structure details" onPress={onClose} />
      </div>
      <Crop position={s.imagePosition} caption="RECORDED SITE IMAGE // DEMO" code={s.code} />
      <div className="sm-badges">
        <span className={`sm-badge sm-status--${s.status}`}>{STATUS_TEXT[s.status]}</span>
        <span className="sm-badge">{s.access.toUpperCase()} ACCESS</span>
        <span className="sm-badge">SKERRIT-SCALE STRUCTURE</span>
      </div>
      <p className="sm-text">{s.description}</p>
      <dl className="sm-facts">
        <div>
          <dt>ADDRESS</dt>
          <dd>{s.address}</dd>
        </div>
        <div>
          <dt>COORDINATES</dt>
          <dd>
            {c.x.toFixed(1)}E / {c.y.toFixed(1)}N
          </dd>
        </div>
        <div>
          <dt>BASE FOOTPRINT</dt>
          <dd>
            {s.width.toFixed(1)} × {s.height.toFixed(1)} M / {formatTwo(s.width * s.height)} M²
          </dd>
        </div>
      </dl>
      <h3 className="sm-subtitle">PRIMARY FUNCTIONS</h3>
      <ul className="sm-functions">
        {s.functions.map((f) => (
          <li key={f}>{f}</li>
        ))}
      </ul>
      <div className="sm-systems">
        <h3 className="sm-subtitle">
          RECORDED STRUCTURE SYSTEMS <span>14 IULIUS 3148</span>
        </h3>
        <dl className="sm-facts">
          <div>
            <dt>POWER</dt>
            <dd>{s.telemetry.power}</dd>
          </div>
          <div>
            <dt>CLIMATE</dt>
            <dd>{s.telemetry.climate}</dd>
          </div>
          <div>
            <dt>NETWORK</dt>
            <dd>{s.telemetry.network}</dd>
          </div>
        </dl>
        <span className="sm-sync">LAST SYNC // {s.telemetry.recordedAt.split(' // ')[1]}</span>
      </div>
      {assigned ? (
        <div className="sm-assigned">
          <span className="sm-kicker">{onSite ? 'SKERRIT ON SITE' : 'ASSIGNED SKERRIT'}</span>
          <strong>
            {assigned}
            {marker && marker.id === assigned
              ? ` // ${marker.label} ${marker.status.toUpperCase()}`
              : ''}
          </strong>
        </div>
      ) : null}
      {route ? (
        <div className="sm-route-note" role="status">
          <span className="sm-kicker">ILLUSTRATIVE ROUTE ACTIVE</span>
          <strong>{routeCaption(route)}</strong>
        </div>
      ) : null}
      <div className="sm-actions">
        <button type="button" className="sm-button" onClick={onFocus}>
          FOCUS ON MAP
        </button>
        <button type="button" className="sm-button" onClick={onRoute}>
          {route ? 'CANCEL ROUTE' : 'PREVIEW ROUTE'}
        </button>
        {assigned ? (
          <button
            type="button"
            className="sm-button sm-button--primary"
            onClick={() => {
              onOpenSkerrit(assigned);
            }}
          >
            <span>OPEN {assigned} CONTROL</span>
            <small>REMOTE OPERATION COCKPIT</small>
          </button>
        ) : null}
      </div>
    </section>
  );
}

export interface DistrictDetailsProps {
  district: District;
  structures: readonly Structure[];
  onClose: () => void;
  onSelectStructure: (s: Structure) => void;
  onFocus: () => void;
}

export function DistrictDetails({
  district: d,
  structures,
  onClose,
  onSelectStructure,
  onFocus,
}: DistrictDetailsProps) {
  return (
    <section className="sm-details" aria-labelledby="sm-details-title">
      <div className="sm-details-head">
        <div>
          <span className="sm-kicker">{d.code} // DISTRICT OVERVIEW</span>
          <h2 id="sm-details-title" className="sm-details-title">
            {d.name}
          </h2>
          <span className="sm-details-sub">{d.role}</span>
        </div>
        <CloseButton label="Close district details" onPress={onClose} />
      </div>
      <Crop position={d.imagePosition} caption="REGIO REFERENCE FRAME" code={d.code} />
      <div className="sm-badges">
        <span className={`sm-badge sm-status--${d.status}`}>{STATUS_TEXT[d.status]}</span>
        <span className="sm-badge">{d.areaLabel}</span>
      </div>
      <p className="sm-text">{d.description}</p>
      <h3 className="sm-subtitle">
        SELECT STRUCTURE <span>{String(structures.length).padStart(2, '0')} REGISTERED</span>
      </h3>
      <ul className="sm-structure-list">
        {structures.map((s) => (
          <li key={s.id}>
            <button
              type="button"
              className="sm-list-button"
              onClick={() => {
                onSelectStructure(s);
              }}
            >
              <span className="sm-list-code">{s.code}</span>
              <span>{s.name}</span>
              <span
                className={`sm-dot-html sm-status--${s.status}`}
                aria-label={STATUS_TEXT[s.status]}
                role="img"
              />
            </button>
          </li>
        ))}
      </ul>
      <div className="sm-actions">
        <button type="button" className="sm-button" onClick={onFocus}>
          FOCUS DISTRICT
        </button>
      </div>
    </section>
  );
}

export function Overview({ content }: { content: SiteContent }) {
  return (
    <section className="sm-details sm-overview" aria-labelledby="sm-details-title">
      <span className="sm-kicker">TAVRUNE SITE PLAN</span>
      <h2 id="sm-details-title" className="sm-details-title">
        SELECT A DISTRICT OR BUILDING
      </h2>
      <p className="sm-text">
        Inspect roads, structures, access, recorded systems, and assigned Skerrit units across the
        full 8.0 hectare technopark.
      </p>
      <dl className="sm-counts">
        <div>
          <dd>{String(content.districts.length).padStart(2, '0')}</dd>
          <dt>DISTRICTS</dt>
        </div>
        <div>
          <dd>{String(content.structures.length).padStart(2, '0')}</dd>
          <dt>STRUCTURES</dt>
        </div>
        <div>
          <dd>{String(content.markers.length).padStart(2, '0')}</dd>
          <dt>SKERRIT</dt>
        </div>
      </dl>
    </section>
  );
}
