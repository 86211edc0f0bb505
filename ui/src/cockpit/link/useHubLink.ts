// React glue for the hub link: one HubLink per cockpit, opened for the current Skerrit, token and
// hub URL, closed when any of them changes or the cockpit leaves.

import { useEffect, useState, useSyncExternalStore } from 'react';

import { serviceClock } from '../../settings/clock/serviceClock';
import { HubLink, type HubLinkCockpit, type HubLinkDeps, type HubLinkState } from './hubLink';

export interface UseHubLinkOptions {
  hubUrl: string;
  authToken: string | null;
  robotId: string;
  cockpit: HubLinkCockpit;
  deps?: Partial<HubLinkDeps>;
}

export function useHubLink({ hubUrl, authToken, robotId, cockpit, deps }: UseHubLinkOptions): {
  link: HubLink;
  state: HubLinkState;
} {
  const [link] = useState(() => new HubLink(cockpit, { clock: serviceClock, ...deps }));

  useEffect(() => {
    link.updateCockpit(cockpit);
  });

  useEffect(() => {
    if (!authToken || !robotId) return undefined;
    link.open({ hubUrl, authToken, robotId });
    return () => {
      link.close();
    };
  }, [link, hubUrl, authToken, robotId]);

  const state = useSyncExternalStore(link.subscribe, link.getState, link.getState);
  return { link, state };
}
