// The operator's active Torquel badge: the cached one at once, the fetched one once it arrives.

import { useEffect, useMemo, useState } from 'react';
import {
  clearTorquelCache,
  fetchTorquel,
  isAbort,
  readTorquelCache,
  writeTorquelCache,
  type TorquelBadge,
} from '../session';

export interface BadgeSource {
  fetch: (id: string, signal: AbortSignal) => Promise<TorquelBadge | null>;
  readCache: (id: string) => TorquelBadge | null;
  writeCache: (badge: TorquelBadge) => void;
  clearCache: () => void;
}

const accountBadges: BadgeSource = {
  fetch: (id, signal) => fetchTorquel(id, signal),
  readCache: readTorquelCache,
  writeCache: writeTorquelCache,
  clearCache: clearTorquelCache,
};

export function useTorquelBadge(
  id: string | null,
  source: BadgeSource = accountBadges,
): TorquelBadge | null {
  const [fetched, setFetched] = useState<{ id: string; badge: TorquelBadge | null } | null>(null);
  const cached = useMemo(() => (id ? source.readCache(id) : null), [id, source]);

  useEffect(() => {
    if (!id) return undefined;
    const controller = new AbortController();
    source.fetch(id, controller.signal).then(
      (badge) => {
        if (controller.signal.aborted) return;
        setFetched({ id, badge });
        if (badge) source.writeCache(badge);
        else source.clearCache();
      },
      (error: unknown) => {
        if (controller.signal.aborted || isAbort(error)) return;
        console.error('Failed to load the active torquel.', error);
      },
    );
    return () => {
      controller.abort();
    };
  }, [id, source]);

  if (!id) return null;
  return fetched?.id === id ? fetched.badge : cached;
}
