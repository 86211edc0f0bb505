// Line drawings of the workshop: one icon per component category and the top view of a
// platform's tracks for the Skerrit profile.

import type { CategoryId, PlatformId } from './catalog';

const ICON_PATHS: Record<CategoryId, string> = {
  chassis: 'M4 15 7 8h10l3 7M4 15h16v3H4zM9 8V6h6v2',
  motors: 'M5 8h9v8H5zM14 10h3v4h-3M17 12h3M7 8V6M12 8V6M7 16v2M12 16v2',
  headlights: 'M9 6a6 6 0 0 1 0 12H7V6zM14 8l6-2M14 12h7M14 16l6 2',
  camera: 'M4 8h11v9H4zM15 11l5-3v9l-5-3M7 6h4',
  battery: 'M4 7h15v10H4zM19 10h2v4h-2M8 10l-1 2h3l-1 2M13 12h3',
  antenna: 'M12 21V10M8 21h8M12 10 9 3M12 10l3-7M6 6a8 8 0 0 0 0 8M18 6a8 8 0 0 1 0 8',
  microphone: 'M9 4h6v9H9zM6 11a6 6 0 0 0 12 0M12 17v3M9 20h6',
  speaker: 'M4 9h4l5-4v14l-5-4H4zM16 9a4 4 0 0 1 0 6M18.5 6.5a8 8 0 0 1 0 11',
};

export function CategoryIcon({ id, className }: { id: CategoryId; className?: string }) {
  return (
    <svg
      className={className ? `ws-icon ${className}` : 'ws-icon'}
      viewBox="0 0 24 24"
      aria-hidden="true"
      focusable="false"
    >
      <path d={ICON_PATHS[id]} />
    </svg>
  );
}

interface TrackShape {
  /** Track length and width, body width, wheels per track, and a raised body (clearance). */
  length: number;
  trackWidth: number;
  bodyWidth: number;
  wheels: number;
  raised: boolean;
}

const TRACKS: Record<PlatformId, TrackShape> = {
  'park-01': { length: 96, trackWidth: 16, bodyWidth: 44, wheels: 4, raised: false },
  'park-02': { length: 112, trackWidth: 20, bodyWidth: 64, wheels: 5, raised: false },
  'park-03': { length: 120, trackWidth: 24, bodyWidth: 56, wheels: 6, raised: true },
  custom: { length: 100, trackWidth: 18, bodyWidth: 52, wheels: 4, raised: false },
};

/** The platform's tracks seen from above, nose up, with the body outline between them. */
export function PlatformTracks({ platformId, accent }: { platformId: PlatformId; accent: string }) {
  const shape = TRACKS[platformId];
  const w = 160;
  const h = 140;
  const top = (h - shape.length) / 2;
  const bodyLeft = (w - shape.bodyWidth) / 2;
  const leftTrack = bodyLeft - shape.trackWidth - 3;
  const rightTrack = bodyLeft + shape.bodyWidth + 3;
  const gap = shape.length / shape.wheels;
  const treads = Array.from({ length: Math.floor(shape.length / 6) }, (_, i) => top + 3 + i * 6);
  return (
    <svg className="ws-tracks" viewBox={`0 0 ${w} ${h}`} aria-hidden="true" focusable="false">
      {[leftTrack, rightTrack].map((x) => (
        <g key={x}>
          <rect
            x={x}
            y={top}
            width={shape.trackWidth}
            height={shape.length}
            rx={shape.trackWidth / 2}
            className="ws-tracks-belt"
          />
          {treads.map((y) => (
            <path
              key={y}
              d={`M${x + 2} ${y}h${shape.trackWidth - 4}`}
              className="ws-tracks-tread"
            />
          ))}
          {Array.from({ length: shape.wheels }, (_, i) => (
            <circle
              key={i}
              cx={x + shape.trackWidth / 2}
              cy={top + gap / 2 + i * gap}
              r={shape.trackWidth / 2 - 3}
              className="ws-tracks-wheel"
            />
          ))}
        </g>
      ))}
      <rect
        x={bodyLeft}
        y={top + 8}
        width={shape.bodyWidth}
        height={shape.length - 16}
        rx={6}
        className="ws-tracks-body"
        style={{ stroke: accent }}
      />
      {shape.raised ? (
        <rect
          x={bodyLeft + 6}
          y={top + 16}
          width={shape.bodyWidth - 12}
          height={shape.length - 32}
          rx={4}
          className="ws-tracks-deck"
        />
      ) : null}
      <path
        d={`M${w / 2 - 8} ${top + 18}L${w / 2} ${top + 10}L${w / 2 + 8} ${top + 18}`}
        className="ws-tracks-nose"
        style={{ stroke: accent }}
      />
    </svg>
  );
}
