// React glue for the cockpit session: the screen provides its session through context, and every
// component reads the part of the snapshot it shows through one selector hook.

import { createContext, useContext } from 'react';

import { useStoreSelector } from '../shared/useStore';
import type { CockpitSession, CockpitSnapshot } from './cockpitSession';

export const CockpitContext = createContext<CockpitSession | null>(null);

/** The session of the cockpit this component is part of. */
export function useCockpitSession(): CockpitSession {
  const session = useContext(CockpitContext);
  if (!session) throw new Error('useCockpitSession is used outside a cockpit.');
  return session;
}

/**
 * One part of the cockpit's snapshot; the component redraws only when that part changes (by
 * `isEqual`, `Object.is` unless given, so a selector that builds an object passes `shallowEqual`).
 */
export function useCockpit<T>(
  selector: (snapshot: CockpitSnapshot) => T,
  isEqual?: (a: T, b: T) => boolean,
): T {
  return useStoreSelector(useCockpitSession(), selector, isEqual);
}
