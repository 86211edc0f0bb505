// The session of this run, wired to the Shell's facilities (or the plain browser's stand-ins).
import { serviceConfig } from '../platform/config';
import { deleteCredential, readCredential, writeCredential } from '../platform/credentials';
import { getCurrentDeepLinks, onDeepLink } from '../platform/deepLink';
import { sendAuthDiagnostic } from '../platform/diagnostics';
import { openUrl } from '../platform/opener';
import { insideShell, isFacilityUnavailable } from '../platform/shell';
import { browserTimers } from '../shared/timers';
import { serviceClock } from '../settings/clock/serviceClock';
import { createAccountClient, type AccountClient } from './accountApi';
import * as caches from './caches';
import { startDeepLinkListener } from './deepLinkListener';
import { createServiceFetch } from './serviceFetch';
import { SessionController, type AttemptStore } from './sessionController';
import {
  ATTEMPT_KEY,
  CALLBACK_ADDRESS,
  LAST_SIGN_OUT_KEY,
  cryptoRandomBytes,
  parseLastSignOut,
  parseStoredNonce,
  signInAddress,
} from './signIn';
import {
  browserSessionStorage,
  browserStorage,
  readText,
  removeKey,
  writeText,
} from '../shared/storage';
import { TOKEN_NAME, createTokenStore } from './tokenStore';

/** Every request to the service: the Shell's HTTP facility, else the web view's fetch. */
export const serviceFetch = createServiceFetch({
  insideShell,
  loadShellFetch: () => import('../platform/http').then((m) => m.shellFetch),
  webFetch: (url, init) => fetch(url, init),
  warn: (message) => {
    console.warn(message);
  },
  isFacilityUnavailable,
});

/** The account API client of this run. */
export const accountClient: AccountClient = createAccountClient(() => {
  const config = serviceConfig();
  return { baseUrl: config.accountApiUrl, storage: config.objectStorage, fetch: serviceFetch };
});

export const { fetchProfile, fetchSkerrits, probeStatus, fetchTorquel } = accountClient;

export const tokenStore = createTokenStore({
  read: () => readCredential(TOKEN_NAME),
  write: (token) => writeCredential(TOKEN_NAME, token),
  remove: () => deleteCredential(TOKEN_NAME),
});

export const browserAttemptStore: AttemptStore = {
  readNonce: () => parseStoredNonce(readText(browserStorage(), ATTEMPT_KEY)),
  writeNonce: (nonce) => {
    writeText(browserStorage(), ATTEMPT_KEY, nonce);
  },
  removeNonce: () => {
    removeKey(browserStorage(), ATTEMPT_KEY);
  },
  readLastSignOut: () => parseLastSignOut(readText(browserSessionStorage(), LAST_SIGN_OUT_KEY)),
  writeLastSignOut: (seconds) => {
    writeText(browserSessionStorage(), LAST_SIGN_OUT_KEY, String(seconds));
  },
};

/** Opens the sign-in site in the system browser (a new browsing context outside the Shell). */
export async function openSignInPage(nonce: string | null): Promise<void> {
  sendAuthDiagnostic('browser_opening');
  const back = insideShell() ? CALLBACK_ADDRESS : window.location.origin;
  await openUrl(signInAddress(serviceConfig().signInUrl, back, nonce));
  sendAuthDiagnostic('browser_launched');
}

function createPlatformSession(): SessionController {
  const storage = () => serviceConfig().objectStorage;
  return new SessionController({
    tokens: tokenStore,
    api: accountClient,
    caches: {
      readProfile: caches.readProfileCache,
      writeProfile: caches.writeProfileCache,
      clearProfile: caches.clearProfileCache,
      readSkerrits: (token) => caches.readSkerritCache(token, storage()),
      writeSkerrits: caches.writeSkerritCache,
      clearSkerrits: caches.clearSkerritCache,
      clearTorquel: caches.clearTorquelCache,
    },
    attempts: browserAttemptStore,
    diagnostic: sendAuthDiagnostic,
    serviceNow: () => serviceClock.now(),
    wallNow: () => Date.now(),
    timers: browserTimers,
    randomBytes: cryptoRandomBytes,
    openSignInPage,
    log: console,
  });
}

let session: SessionController | null = null;
let started = false;

/** The one session of this run. */
export function platformSession(): SessionController {
  session ??= createPlatformSession();
  return session;
}

/**
 * Restores the session and, inside the Shell, starts listening for sign-in callbacks. Runs once
 * per run; later calls do nothing.
 */
export function startPlatformSession(): void {
  if (started) return;
  started = true;
  const controller = platformSession();
  void controller.start({
    search: window.location.search,
    replaceWithPath: () => {
      window.history.replaceState(window.history.state, '', window.location.pathname);
    },
  });
  if (insideShell()) {
    startDeepLinkListener(
      { onDeepLink, getCurrentDeepLinks },
      (url) => {
        controller.handleCallback(url);
      },
      sendAuthDiagnostic,
      (message, error) => {
        console.warn(message, error);
      },
    );
  }
}
