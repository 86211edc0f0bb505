// React glue for the stores of ./store: a component reads a store's snapshot, or one part of it,
// and redraws only when that part changes.

import { useCallback, useRef, useSyncExternalStore } from 'react';

import type { Readable } from './store';

// The equality that selectors picking several members pass, at hand beside the hook.
export { shallowEqual } from './store';

/** The whole snapshot; the component redraws on every replacement. */
export function useStore<S>(store: Readable<S>): S {
  return useSyncExternalStore(store.subscribe, store.getSnapshot, store.getSnapshot);
}

/**
 * One part of the snapshot. The component redraws only when `isEqual` says the part changed, so a
 * selector may build a new object or array each time without redrawing on every notice.
 */
export function useStoreSelector<S, T>(
  store: Readable<S>,
  selector: (snapshot: S) => T,
  isEqual: (a: T, b: T) => boolean = Object.is,
): T {
  const memo = useRef<{ snapshot: S; selector: (snapshot: S) => T; selection: T } | null>(null);
  const select = useCallback(() => {
    const snapshot = store.getSnapshot();
    const previous = memo.current;
    if (previous?.selector === selector && Object.is(previous.snapshot, snapshot)) {
      return previous.selection;
    }
    const next = selector(snapshot);
    const selection = previous && isEqual(previous.selection, next) ? previous.selection : next;
    memo.current = { snapshot, selector, selection };
    return selection;
  }, [store, selector, isEqual]);
  return useSyncExternalStore(store.subscribe, select, select);
}
