import { createContext, useContext } from 'react';

/** The interface sound cues that screens play; the application's sound manager provides them. */
export interface InterfaceCues {
  playClick(): void;
  playHover(): void;
  playUnhover(): void;
  playWarning(): void;
}

const silent: InterfaceCues = {
  playClick: () => undefined,
  playHover: () => undefined,
  playUnhover: () => undefined,
  playWarning: () => undefined,
};

export const CuesContext = createContext<InterfaceCues>(silent);

export function useCues(): InterfaceCues {
  return useContext(CuesContext);
}

/** Hover and unhover cues for a control, as pointer handlers. */
export function hoverCues(cues: InterfaceCues): {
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
