// The sign-in session: one per run, owned by the application root. It holds the token, profile
// and Skerrit list, runs the loads after every token change (stale answers are dropped by
// generation and abort), refreshes device presence, and validates sign-in callbacks.
import type { AuthDiagnosticEvent } from '../platform/diagnostics';
import { Listeners, type Unsubscribe } from '../shared/store';
import type { Timers } from '../shared/timers';
import { isAbort, isAuthRejection, TavruneApiError, type AccountClient } from './accountApi';
import { decodeClaims, subjectOf, type TokenClaims } from './claims';
import type { OperatorProfile, Skerrit } from './records';
import {
  acceptCandidate,
  makeNonce,
  readCallback,
  readPageCallback,
  type CallbackCandidate,
} from './signIn';
import type { TokenStore } from './tokenStore';

export const LAUNCH_LOCK_MS = 3000;
export const PRESENCE_REFRESH_MS = 15_000;
/** Picture links expiring sooner than this are renewed by reloading the whole list. */
export const IMAGE_RENEW_MARGIN_MS = 30_000;

export interface SessionCaches {
  readProfile: (token: string) => OperatorProfile | null;
  writeProfile: (profile: OperatorProfile, token: string) => void;
  clearProfile: () => void;
  readSkerrits: (token: string) => Skerrit[];
  writeSkerrits: (records: readonly Skerrit[], token: string) => void;
  clearSkerrits: () => void;
  clearTorquel: () => void;
}

/** The attempt nonce (local storage) and the last explicit sign-out (session storage). */
export interface AttemptStore {
  readNonce: () => string | null;
  writeNonce: (nonce: string) => void;
  removeNonce: () => void;
  readLastSignOut: () => number;
  writeLastSignOut: (seconds: number) => void;
}

export interface SessionDeps {
  tokens: TokenStore;
  api: Pick<AccountClient, 'fetchProfile' | 'fetchSkerrits' | 'probeStatus'>;
  caches: SessionCaches;
  attempts: AttemptStore;
  diagnostic: (event: AuthDiagnosticEvent, status?: number | null) => void;
  /** Service time in ms (sign-out time stamps). */
  serviceNow: () => number;
  /** The computer's clock in ms (picture link expiry). */
  wallNow: () => number;
  timers: Timers;
  randomBytes: (n: number) => Uint8Array;
  /** Opens the sign-in site for an attempt; rejects when it could not be opened at all. */
  openSignInPage: (nonce: string) => Promise<void>;
  log: Pick<Console, 'warn' | 'error'>;
}

/** What the session shows: changes only through the controller. */
export interface SessionSnapshot {
  /** false until the stored token was read at start */
  ready: boolean;
  authToken: string | null;
  claims: TokenClaims | null;
  profile: OperatorProfile | null;
  skerrits: Skerrit[];
  skerritsLoaded: boolean;
}

const SIGNED_OUT: SessionSnapshot = {
  ready: true,
  authToken: null,
  claims: null,
  profile: null,
  skerrits: [],
  skerritsLoaded: true,
};

export class SessionController {
  private snapshot: SessionSnapshot = { ...SIGNED_OUT, ready: false };
  private readonly listeners = new Listeners();
  private latestToken: string | null = null;
  private expectedNonce: string | null = null;
  private lastSignOut = 0;
  private launchLock = false;
  private launchTimer: unknown = null;
  private generation = 0;
  private running: AbortController | null = null;
  private loadKey: string | null = null;
  private reloadCounter = 0;
  private presenceKey: string | null = null;
  private presenceTimer: unknown = null;
  private presenceRun: AbortController | null = null;
  private tokenWrites: Promise<void> = Promise.resolve();
  private disposed = false;
  /** Callbacks that arrived before the stored token was read; handled right after. */
  private earlyCallbacks: string[] | null = [];

  constructor(private readonly deps: SessionDeps) {}

  // ---- reading ----

  getSnapshot = (): SessionSnapshot => this.snapshot;

  subscribe = (listener: () => void): Unsubscribe => this.listeners.add(listener);

  /** The last token accepted or cleared (callback checks use it, not the drawn state). */
  get latest(): string | null {
    return this.latestToken;
  }

  get pendingNonce(): string | null {
    return this.expectedNonce;
  }

  get launchLocked(): boolean {
    return this.launchLock;
  }

  // ---- start ----

  /**
   * Restores the session: a development page to which the sign-in site returned carries the
   * token in its address (`search`); otherwise the stored token is used.
   */
  async start(page?: { search: string; replaceWithPath: () => void }): Promise<void> {
    this.expectedNonce = this.deps.attempts.readNonce();
    this.lastSignOut = this.deps.attempts.readLastSignOut();
    let token: string | null = null;
    if (page) {
      const { present, candidate } = readPageCallback(page.search);
      if (present) page.replaceWithPath();
      if (candidate && acceptCandidate(candidate, this.expectedNonce, this.lastSignOut, null)) {
        this.deps.attempts.removeNonce();
        this.expectedNonce = null;
        this.lastSignOut = 0;
        this.deps.attempts.writeLastSignOut(0);
        token = candidate.token;
        this.writeToken(token);
      }
    }
    token ??= await this.deps.tokens.readToken();
    if (this.disposed) return;
    // A sign-out while the stored token was being read wins.
    if (!this.snapshot.ready) {
      this.latestToken = token;
      this.snapshot = {
        ready: true,
        authToken: token,
        claims: decodeClaims(token),
        profile: token ? this.deps.caches.readProfile(token) : null,
        skerrits: token ? this.deps.caches.readSkerrits(token) : [],
        skerritsLoaded: token === null,
      };
      this.emit();
      this.afterChange();
    }
    // Callbacks are judged against the stored token, so they wait until it is known.
    const early = this.earlyCallbacks ?? [];
    this.earlyCallbacks = null;
    for (const url of early) this.handleCallback(url);
  }

  // ---- operations ----

  get isAuthenticated(): boolean {
    return subjectOf(this.snapshot.authToken) !== null;
  }

  /** Signs out when signed in; otherwise starts a sign-in attempt (one per 3000 ms). */
  toggleAuthentication = async (): Promise<void> => {
    if (this.isAuthenticated) {
      this.signOut();
      return;
    }
    if (this.launchLock) return;
    this.launchLock = true;
    const nonce = makeNonce(this.deps.randomBytes);
    this.deps.attempts.writeNonce(nonce);
    this.expectedNonce = nonce;
    this.launchTimer = this.deps.timers.setTimeout(() => {
      this.launchTimer = null;
      this.launchLock = false;
    }, LAUNCH_LOCK_MS);
    try {
      await this.deps.openSignInPage(nonce);
    } catch (error) {
      this.deps.diagnostic('browser_launch_failed');
      if (this.expectedNonce === nonce) {
        this.expectedNonce = null;
        this.deps.attempts.removeNonce();
      }
      throw error;
    }
  };

  /** Ends the session when `token` is still the latest; an old token's rejection never ends a newer session. */
  rejectSession = (token: string | null): void => {
    if (token !== null && token === this.latestToken) this.signOut();
  };

  signOut(): void {
    this.deps.diagnostic('session_cleared');
    this.lastSignOut = Math.floor(this.deps.serviceNow() / 1000);
    this.deps.attempts.writeLastSignOut(this.lastSignOut);
    this.expectedNonce = null;
    this.deps.attempts.removeNonce();
    this.disown();
    this.latestToken = null;
    this.releaseLaunchLock();
    this.clearToken();
    this.deps.caches.clearProfile();
    this.deps.caches.clearTorquel();
    this.deps.caches.clearSkerrits();
    this.snapshot = { ...SIGNED_OUT };
    this.emit();
    this.afterChange();
  }

  /** One URL of the deep-link facility. */
  handleCallback(url: string): void {
    if (this.disposed) return;
    if (this.earlyCallbacks) {
      this.earlyCallbacks.push(url);
      return;
    }
    this.deps.diagnostic('callback_received');
    const candidate = readCallback(url);
    if (!candidate) {
      this.deps.diagnostic('callback_invalid_url');
      return;
    }
    if (subjectOf(candidate.token) === null) {
      this.deps.diagnostic('callback_invalid_credential');
      return;
    }
    if (!acceptCandidate(candidate, this.expectedNonce, this.lastSignOut, this.latestToken)) {
      this.deps.diagnostic('callback_unmatched_attempt');
      return;
    }
    if (candidate.token === this.latestToken && this.expectedNonce === null) {
      this.deps.diagnostic('callback_duplicate');
      return;
    }
    this.deps.diagnostic('callback_accepted');
    this.acceptToken(candidate.token);
  }

  /** Makes an accepted token the session token. */
  acceptToken(text: string): void {
    const token = text.trim();
    if (!token) return;
    const subject = subjectOf(token);
    if (subject === null) {
      this.deps.log.warn('Ignored an invalid Tavrune authentication callback.');
      return;
    }
    const previous = subjectOf(this.latestToken);
    if (previous !== null && previous !== subject) {
      // Another account signed in: nothing of the old one may show.
      this.deps.caches.clearProfile();
      this.deps.caches.clearTorquel();
      this.deps.caches.clearSkerrits();
    }
    this.disown();
    this.latestToken = token;
    this.expectedNonce = null;
    this.deps.attempts.removeNonce();
    this.lastSignOut = 0;
    this.deps.attempts.writeLastSignOut(0);
    this.releaseLaunchLock();
    this.writeToken(token);
    this.reloadCounter += 1;
    this.snapshot = {
      ready: true,
      authToken: token,
      claims: decodeClaims(token),
      profile: this.deps.caches.readProfile(token),
      skerrits: this.deps.caches.readSkerrits(token),
      skerritsLoaded: false,
    };
    this.emit();
    this.afterChange();
  }

  /** Stops timers and running work (end of the run or of a test). */
  dispose(): void {
    this.disposed = true;
    this.disown();
    this.stopPresence();
    this.releaseLaunchLock();
    this.listeners.clear();
  }

  // ---- internals ----

  private emit() {
    this.listeners.notify();
  }

  private set(patch: Partial<SessionSnapshot>) {
    this.snapshot = { ...this.snapshot, ...patch };
    this.emit();
    this.afterChange();
  }

  private disown() {
    this.generation += 1;
    this.running?.abort();
    this.running = null;
  }

  private releaseLaunchLock() {
    this.launchLock = false;
    if (this.launchTimer !== null) this.deps.timers.clearTimeout(this.launchTimer);
    this.launchTimer = null;
  }

  private writeToken(token: string) {
    this.tokenWrites = this.tokenWrites.then(() => this.deps.tokens.storeToken(token));
  }

  private clearToken() {
    this.tokenWrites = this.tokenWrites.then(() => this.deps.tokens.clearToken());
  }

  /** Waits until every token write asked for so far has reached the store (tests, shutdown). */
  flushTokenWrites(): Promise<void> {
    return this.tokenWrites;
  }

  private afterChange() {
    if (this.disposed) return;
    const { authToken: token, ready } = this.snapshot;
    const subject = subjectOf(token);
    const key =
      ready && token !== null && subject !== null ? `${token}\n${this.reloadCounter}` : null;
    if (key !== this.loadKey) {
      this.loadKey = key;
      if (key !== null && token !== null) void this.load(token);
    }
    // No token or no subject: nothing to show and nothing to wait for.
    const { profile, skerrits, skerritsLoaded } = this.snapshot;
    if (key === null && ready && (profile !== null || skerrits.length > 0 || !skerritsLoaded)) {
      this.snapshot = { ...this.snapshot, profile: null, skerrits: [], skerritsLoaded: true };
      this.emit();
    }
    this.syncPresence();
  }

  private async load(token: string): Promise<void> {
    this.running?.abort();
    const controller = new AbortController();
    this.running = controller;
    this.generation += 1;
    const generation = this.generation;
    const current = () => !controller.signal.aborted && generation === this.generation;
    this.set({ skerritsLoaded: false });

    this.deps.diagnostic('profile_request');
    try {
      const profile = await this.deps.api.fetchProfile(token, controller.signal);
      if (!current()) return;
      this.deps.caches.writeProfile(profile, token);
      if (!profile.activeTorquelId) this.deps.caches.clearTorquel();
      this.set({ profile });
      this.deps.diagnostic('profile_loaded');
    } catch (error) {
      if (!current() || isAbort(error)) return;
      if (isAuthRejection(error)) {
        this.deps.diagnostic('profile_rejected', (error as TavruneApiError).status);
        this.signOut();
        return;
      }
      this.deps.diagnostic(
        'profile_failed',
        error instanceof TavruneApiError ? error.status : null,
      );
      this.deps.log.error('Failed to load the Tavrune operator profile.', error);
    }

    this.deps.diagnostic('roster_request');
    try {
      const skerrits = await this.deps.api.fetchSkerrits(token, controller.signal);
      if (current()) {
        this.deps.caches.writeSkerrits(skerrits, token);
        this.set({ skerrits });
        this.deps.diagnostic('roster_loaded');
      }
    } catch (error) {
      if (!current() || isAbort(error)) return;
      if (isAuthRejection(error)) {
        this.deps.diagnostic('roster_rejected', (error as TavruneApiError).status);
        this.signOut();
        return;
      }
      this.deps.diagnostic('roster_failed', error instanceof TavruneApiError ? error.status : null);
      this.deps.log.error('Failed to load Operator Skerrits from Tavrune Core Engine.', error);
    }
    if (current()) {
      this.running = null;
      this.set({ skerritsLoaded: true });
    }
  }

  private syncPresence() {
    const { authToken: token, skerrits, skerritsLoaded } = this.snapshot;
    const active =
      token !== null && subjectOf(token) !== null && skerritsLoaded && skerrits.length > 0;
    const key = active
      ? `${token}\n${skerrits
          .map((r) => r.id)
          .sort()
          .join('\n')}`
      : null;
    if (key === this.presenceKey) return;
    this.stopPresence();
    this.presenceKey = key;
    if (key === null || token === null) return;
    this.presenceTimer = this.deps.timers.setInterval(() => {
      void this.refreshPresence(token);
    }, PRESENCE_REFRESH_MS);
  }

  private stopPresence() {
    if (this.presenceTimer !== null) this.deps.timers.clearInterval(this.presenceTimer);
    this.presenceTimer = null;
    this.presenceKey = null;
    this.presenceRun?.abort();
    this.presenceRun = null;
  }

  private async refreshPresence(token: string): Promise<void> {
    if (this.presenceRun) return;
    const controller = new AbortController();
    this.presenceRun = controller;
    const skerrits = this.snapshot.skerrits;
    const now = this.deps.wallNow();
    const renew = skerrits.some(
      (r) => r.image !== null && Date.parse(r.image.expiresAt) - now < IMAGE_RENEW_MARGIN_MS,
    );
    try {
      const fresh = renew
        ? await this.deps.api.fetchSkerrits(token, controller.signal)
        : await this.deps.api.probeStatus(skerrits, controller.signal);
      if (controller.signal.aborted) return;
      this.deps.caches.writeSkerrits(fresh, token);
      this.presenceRun = null;
      this.set({ skerrits: fresh });
    } catch (error) {
      if (controller.signal.aborted || isAbort(error)) return;
      // A rejection here does not end the session; the next full load decides.
      this.deps.log.error('Failed to refresh device presence.', error);
    } finally {
      if (this.presenceRun === controller) this.presenceRun = null;
    }
  }
}

export type { CallbackCandidate };
