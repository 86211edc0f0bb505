// The first step of the test-drive panel: four bays, the test-drive units in the first of them.

import { useState } from 'react';
import { PanelFooter } from './PanelFooter';
import type { PanelCues } from './panelCues';
import type { TestDriveUnit } from './rentalRecords';
import { TEST_DRIVE_BAYS } from './units';

/** A drawn Skerrit: stands in for a unit without a picture, or whose picture fails to load. */
export function SkerritGlyph() {
  return (
    <svg className="td-glyph" viewBox="0 0 120 80" aria-hidden="true" focusable="false">
      <g fill="none" stroke="currentColor" strokeWidth="2" strokeLinejoin="round">
        <path d="M30 46 L38 30 H82 L90 46 Z" />
        <rect x="24" y="46" width="72" height="14" rx="3" />
        <path d="M52 30 V22 H68 V30" />
        <circle cx="60" cy="18" r="3" />
        <circle cx="36" cy="64" r="8" />
        <circle cx="60" cy="64" r="8" />
        <circle cx="84" cy="64" r="8" />
        <path d="M90 40 L104 32" />
      </g>
      <circle cx="46" cy="38" r="2.5" fill="currentColor" />
      <circle cx="74" cy="38" r="2.5" fill="currentColor" />
    </svg>
  );
}

function UnitPicture({ unit }: { unit: TestDriveUnit }) {
  const [failed, setFailed] = useState(false);
  return (
    <span className="td-unit-picture">
      {unit.image && !failed ? (
        <img
          src={unit.image.url}
          alt=""
          onError={() => {
            setFailed(true);
          }}
        />
      ) : (
        <SkerritGlyph />
      )}
      <span className="td-unit-id">{unit.id}</span>
    </span>
  );
}

export interface UnitChoiceProps {
  units: readonly TestDriveUnit[];
  chosen: TestDriveUnit | null;
  onChoose: (unit: TestDriveUnit) => void;
  onNext: () => void;
  cues: PanelCues;
}

export function UnitChoice({ units, chosen, onChoose, onNext, cues }: UnitChoiceProps) {
  const bays = Array.from({ length: TEST_DRIVE_BAYS }, (_, i) => units[i] ?? null);
  return (
    <>
      <div className="td-body">
        <h3 className="td-label">CHOOSE A SKERRIT</h3>
        <ul className="td-bays">
          {bays.map((unit, index) =>
            unit ? (
              <li key={unit.id}>
                <button
                  type="button"
                  className={chosen?.id === unit.id ? 'td-unit td-unit--chosen' : 'td-unit'}
                  disabled={!unit.available}
                  aria-pressed={chosen?.id === unit.id}
                  onMouseEnter={unit.available ? cues.playHover : undefined}
                  onMouseLeave={unit.available ? cues.playUnhover : undefined}
                  onClick={() => {
                    cues.playClick();
                    onChoose(unit);
                  }}
                >
                  <UnitPicture unit={unit} />
                  <span className="td-unit-name">{unit.name}</span>
                  <span
                    className={unit.available ? 'td-unit-state td-unit-state--ok' : 'td-unit-state'}
                  >
                    {unit.available ? 'AVAILABLE' : 'UNAVAILABLE'}
                  </span>
                </button>
              </li>
            ) : (
              <li key={`bay-${index}`} className="td-bay-empty" aria-hidden="true" />
            ),
          )}
        </ul>
      </div>
      <PanelFooter
        label={chosen ? 'SELECTED SKERRIT' : 'NO SKERRIT SELECTED'}
        value={
          chosen ? (
            <>
              {chosen.name} <span className="td-dim">{chosen.id}</span>
            </>
          ) : null
        }
        hint="CHOOSE ONE ABOVE"
        action={
          <button
            type="button"
            className="td-action"
            disabled={!chosen}
            onClick={() => {
              cues.playClick();
              onNext();
            }}
          >
            CHOOSE A TIME
          </button>
        }
      />
    </>
  );
}
