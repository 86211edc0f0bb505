import { useEffect, useState, type ReactElement } from 'react';

import {
  ART_COLUMNS,
  ART_ROWS,
  GLOW_OFFSET,
  WAVE_RADII,
  cellsPath,
  towerCells,
  waveCells,
} from './towerArt';

export const SCAN_STEP_MS = 125;
export const SCAN_STEPS = 24;

// The picture never changes: its paths are worked out once.
const TOWER_PATH = cellsPath(towerCells());
const WAVE_PATHS = WAVE_RADII.map((radius) => cellsPath(waveCells(radius)));
const GLOW_SHIFT = `translate(${GLOW_OFFSET.x} ${GLOW_OFFSET.y})`;

function TowerPicture(): ReactElement {
  const layers = [
    { key: 'tower', d: TOWER_PATH, className: 'lanyx-art-tower' },
    ...WAVE_PATHS.map((d, index) => ({
      key: `wave-${index}`,
      d,
      className: `lanyx-art-wave lanyx-art-wave-${index + 1}`,
    })),
  ];
  return (
    <svg
      className="lanyx-art"
      viewBox={`0 0 ${ART_COLUMNS} ${ART_ROWS}`}
      shapeRendering="crispEdges"
      aria-hidden="true"
    >
      {layers.map((layer) => (
        <g key={layer.key} className={layer.className} data-layer={layer.key}>
          <path className="lanyx-art-glow" d={layer.d} transform={GLOW_SHIFT} />
          <path className="lanyx-art-cells" d={layer.d} />
        </g>
      ))}
    </svg>
  );
}

/** The scan window: the tower sending its waves and a bar that fills over three seconds. */
export function ScanView(): ReactElement {
  const [step, setStep] = useState(0);
  useEffect(() => {
    if (step >= SCAN_STEPS) return;
    const timer = setTimeout(() => {
      setStep((current) => current + 1);
    }, SCAN_STEP_MS);
    return () => {
      clearTimeout(timer);
    };
  }, [step]);
  const receiving = step >= SCAN_STEPS;
  return (
    <div className="lanyx-screen lanyx-scan">
      <div className="lanyx-heading">LANYX NETWORK // SCAN</div>
      <TowerPicture />
      <div className="lanyx-scan-status" role="status">
        {receiving ? 'RECEIVING' : 'LISTENING'}
      </div>
      <div
        className="lanyx-scan-bar"
        role="progressbar"
        aria-label="Scan progress"
        aria-valuemin={0}
        aria-valuemax={SCAN_STEPS}
        aria-valuenow={step}
      >
        {Array.from({ length: SCAN_STEPS }, (_, index) => (
          <span key={index} className={index < step ? 'is-lit' : undefined} />
        ))}
      </div>
    </div>
  );
}
