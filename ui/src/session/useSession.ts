import { useEffect, useMemo, useSyncExternalStore } from 'react';
import type { OperatorProfile, Skerrit } from './records';
import { platformSession, startPlatformSession } from './platformSession';
import type { SessionController } from './sessionController';
import { subjectOf } from './claims';

/** The session as the screens read it. */
export interface Session {
  /** false until the stored token was read at start (screens may wait to avoid a flash) */
  ready: boolean;
  authToken: string | null;
  isAuthenticated: boolean;
  operatorName: string | null;
  profile: OperatorProfile | null;
  skerrits: Skerrit[];
  skerritsLoading: boolean;
  skerritsLoaded: boolean;
  /** Signs out when signed in, otherwise opens the sign-in site; rejects when it could not open. */
  toggleAuthentication: () => Promise<void>;
  /** Signs out when `token` is still the latest token. */
  rejectSession: (token: string | null) => void;
}

/** The session of a controller, for the application root. */
export function useSessionOf(controller: SessionController): Session {
  const snap = useSyncExternalStore(controller.subscribe, controller.getSnapshot);
  return useMemo(() => {
    const name = (snap.profile?.name ?? snap.claims?.name ?? '').trim();
    return {
      ready: snap.ready,
      authToken: snap.authToken,
      isAuthenticated: subjectOf(snap.authToken) !== null,
      operatorName: name ? name : null,
      profile: snap.profile,
      skerrits: snap.skerrits,
      skerritsLoading: !snap.skerritsLoaded,
      skerritsLoaded: snap.skerritsLoaded,
      toggleAuthentication: controller.toggleAuthentication,
      rejectSession: controller.rejectSession,
    };
  }, [snap, controller]);
}

/** The session of this run; the first use restores it and starts listening for callbacks. */
export function useSession(): Session {
  useEffect(() => {
    startPlatformSession();
  }, []);
  return useSessionOf(platformSession());
}
