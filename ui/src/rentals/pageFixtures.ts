// A page whose focus and visibility tests switch themselves.

import type { FocusEnvironment } from '../cockpit/link/controlLease';

export function fakeFocus() {
  let hidden = false;
  const watchers = new Set<() => void>();
  const notify = () => {
    for (const w of [...watchers]) w();
  };
  const focus: FocusEnvironment & {
    hide: () => void;
    show: () => void;
    focusWindow: () => void;
    watchers: () => number;
  } = {
    isHidden: () => hidden,
    watch: (onChange) => {
      watchers.add(onChange);
      return () => {
        watchers.delete(onChange);
      };
    },
    hide: () => {
      hidden = true;
      notify();
    },
    show: () => {
      hidden = false;
      notify();
    },
    focusWindow: notify,
    watchers: () => watchers.size,
  };
  return focus;
}
