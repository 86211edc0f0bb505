import { createContext, useContext } from 'react';

/** The interface sound cues the cockpit plays; the application's sound manager provides them. */
export interface CockpitCues {
  playClick(): void;
  playHover(): void;
  playUnhover(): void;
  playWarning(): void;
}

const silent: CockpitCues = {
  playClick: () => undefined,
  playHover: () => undefined,
  playUnhover: () => undefined,
  playWarning: () => undefined,
};

export const CuesContext = createContext<CockpitCues>(silent);

export function useCues(): CockpitCues {
  return useContext(CuesContext);
}

/** Hover and unhover cues for a control, as pointer handlers. */
export function hoverCues(cues: CockpitCues): {
  onPointerEnter: () => void;
  onPointerLeave: () => void;
} {
  return {
    onPointerEnter: () => {
      cues.playHover();
    },
    onPointerLeave: () => {
      cues.playUnhover();
    },
  };
}
