// The setup store of one cockpit: loads a Skerrit's deck setup and profile catalogue from the
// setup service, keeps the saved setup and the editor's working copy, saves with the revision
// protocol, moves a setup an older version kept on this computer, retries while the service is
// down, and tells the hub link whether the Skerrit may be driven (readiness).

import type { KeyValueStore } from '../shared/storage';
import { Listeners, type Unsubscribe } from '../shared/store';
import { browserTimers, type Timers } from '../shared/timers';
import { readLegacySetup, removeLegacyActiveProfiles, removeLegacySetup } from './controlSettings';
import {
  EMPTY_DECK_SETUP,
  migrateLegacySetup,
  sameDeckSetup,
  type DeckSetup,
  type LegacySetupRecords,
  type UuidSource,
} from './deckSetup';
import { readActiveProfiles, type HardwareProfile } from './hardwareProfiles';
import {
  isAbortError,
  SetupServiceError,
  SETUP_FAILURE_MESSAGES,
  type SetupClient,
} from './setupClient';

export const SETUP_RETRY_MS = 15_000;
export const SIGN_IN_TO_LOAD_MESSAGE = 'Sign in to load the Skerrit setup.';

export type LoadState =
  | { readonly kind: 'loading' }
  | { readonly kind: 'ready' }
  | { readonly kind: 'unavailable'; readonly message: string }
  | { readonly kind: 'forbidden'; readonly message: string };

export type SaveState =
  | { readonly kind: 'idle' }
  | { readonly kind: 'saving' }
  | { readonly kind: 'saved' }
  | { readonly kind: 'error'; readonly message: string }
  | { readonly kind: 'conflict' };

export interface SetupStoreState {
  readonly load: LoadState;
  readonly canEdit: boolean;
  readonly saved: DeckSetup;
  readonly draft: DeckSetup;
  readonly save: SaveState;
  readonly setupProfiles: readonly HardwareProfile[];
  readonly activeProfiles: readonly HardwareProfile[] | null;
  readonly deckSettingsOpen: boolean;
  readonly ready: boolean;
  /** Derived: the working copy differs from the saved setup. */
  readonly draftDirty: boolean;
  /** Derived: the current profile list (the hub's active list, else the catalogue). */
  readonly hardwareProfiles: readonly HardwareProfile[];
}

export interface SetupStoreDeps {
  client: SetupClient;
  /** The cockpit log. */
  readonly log: (text: string) => void;
  /** The media board memo takes a preset from the setup service. */
  readonly adoptSetupBoard?: ((preset: string) => void) | undefined;
  storage: KeyValueStore | null;
  timers?: Timers;
  uuid?: UuidSource;
}

function failureOf(error: unknown): SetupServiceError {
  return error instanceof SetupServiceError
    ? error
    : new SetupServiceError('unavailable', SETUP_FAILURE_MESSAGES.unavailable, null);
}

export class SetupStore {
  private state: SetupStoreState;
  private readonly listeners = new Listeners();
  private readonly timers: Timers;
  private authToken: string | null;
  private legacy: LegacySetupRecords | null;
  private generation = 0;
  private abort: AbortController | null = null;
  private retryTimer: unknown = null;
  private saving = false;
  private disposed = false;
  private ready = false;
  private bindings: Readonly<Record<string, string>> = {};

  constructor(
    readonly skerritId: string,
    authToken: string | null,
    private readonly deps: SetupStoreDeps,
  ) {
    this.authToken = authToken;
    this.timers = deps.timers ?? browserTimers;
    this.legacy = readLegacySetup(skerritId, deps.storage);
    this.state = {
      load: { kind: 'loading' },
      canEdit: false,
      saved: EMPTY_DECK_SETUP,
      draft: EMPTY_DECK_SETUP,
      save: { kind: 'idle' },
      setupProfiles: [],
      activeProfiles: null,
      deckSettingsOpen: false,
      ready: false,
      draftDirty: false,
      hardwareProfiles: [],
    };
  }

  getState = (): SetupStoreState => this.state;

  /** Readiness: the saved setup has a revision above 0 (false while a load runs). */
  isReady(): boolean {
    return this.ready;
  }

  /** The saved setup's bindings; empty after a failed load or without sign-in. */
  profileBindings(): Readonly<Record<string, string>> {
    return this.bindings;
  }

  subscribe = (listener: () => void): Unsubscribe => this.listeners.add(listener);

  private update(patch: Partial<SetupStoreState>): void {
    if (this.disposed) return;
    const next = { ...this.state, ...patch };
    next.draftDirty = !sameDeckSetup(next.draft, next.saved);
    next.hardwareProfiles = next.activeProfiles ?? next.setupProfiles;
    this.state = next;
    this.listeners.notify();
  }

  private setReady(ready: boolean): void {
    this.ready = ready;
    if (this.state.ready !== ready) this.update({ ready });
  }

  /** Makes a setup the saved one; readiness and the bindings follow it. */
  private setSaved(setup: DeckSetup, patch: Partial<SetupStoreState> = {}): void {
    this.bindings = setup.bindings;
    this.ready = setup.revision > 0;
    this.update({ ...patch, saved: setup, ready: setup.revision > 0 });
  }

  private forgetLegacy(): void {
    removeLegacySetup(this.skerritId, this.deps.storage);
    this.legacy = null;
  }

  /** Starts loading (again, after a dispose: React may mount an effect twice). */
  start(): void {
    this.disposed = false;
    this.runLoad();
  }

  /** A changed session token starts a new load. */
  setAuthToken(authToken: string | null): void {
    if (authToken === this.authToken) return;
    this.authToken = authToken;
    this.runLoad();
  }

  private cancelLoad(): void {
    this.generation += 1;
    this.abort?.abort();
    this.abort = null;
    if (this.retryTimer !== null) this.timers.clearTimeout(this.retryTimer);
    this.retryTimer = null;
  }

  private runLoad(): void {
    if (this.disposed) return;
    this.cancelLoad();
    const generation = this.generation;
    const current = (): boolean => !this.disposed && generation === this.generation;
    this.setReady(false);

    const authToken = this.authToken;
    if (!authToken) {
      this.bindings = {};
      this.update({
        canEdit: false,
        load: { kind: 'unavailable', message: SIGN_IN_TO_LOAD_MESSAGE },
      });
      return;
    }
    const abort = new AbortController();
    this.abort = abort;
    this.deps.client.load(this.skerritId, authToken, abort.signal).then(
      (snapshot) => {
        if (!current()) return;
        this.abort = null;
        if (snapshot.boardPreset !== null) this.deps.adoptSetupBoard?.(snapshot.boardPreset);
        this.update({ setupProfiles: snapshot.profiles, canEdit: snapshot.canEdit });
        removeLegacyActiveProfiles(this.skerritId, this.deps.storage);

        if (snapshot.setup === null && snapshot.canEdit && this.legacy) {
          const converted = migrateLegacySetup(this.legacy, snapshot.profiles, this.deps.uuid);
          if (converted) {
            this.move(converted, authToken, current, abort.signal);
            return;
          }
        }
        if (snapshot.setup !== null) this.forgetLegacy();
        this.applyFromService(snapshot.setup ?? EMPTY_DECK_SETUP);
        this.finishLoad();
        this.deps.log(
          snapshot.setup !== null
            ? `DECK SETUP // REVISION ${this.state.saved.revision} LOADED FROM WELKARD`
            : 'DECK SETUP // NOTHING SAVED FOR THIS SKERRIT YET',
        );
      },
      (error: unknown) => {
        if (!current() || isAbortError(error)) return;
        this.abort = null;
        const failure = failureOf(error);
        this.bindings = {};
        const forbidden = failure.reason === 'forbidden';
        this.update({
          canEdit: false,
          load: forbidden
            ? { kind: 'forbidden', message: failure.message }
            : { kind: 'unavailable', message: failure.message },
        });
        this.deps.log(
          forbidden
            ? `DECK SETUP // NO ACCESS // ${failure.message.toUpperCase()}`
            : `DECK SETUP // NOT LOADED // ${failure.message.toUpperCase()}`,
        );
        if (failure.reason === 'unavailable') {
          this.retryTimer = this.timers.setTimeout(() => {
            this.retryTimer = null;
            this.runLoad();
          }, SETUP_RETRY_MS);
        }
      },
    );
  }

  private finishLoad(): void {
    this.setReady(this.state.saved.revision > 0);
    this.update({ load: { kind: 'ready' } });
  }

  /** Moves a setup this computer kept to the Skerrit (first save with base revision 0). */
  private move(
    converted: DeckSetup,
    authToken: string,
    current: () => boolean,
    signal: AbortSignal,
  ): void {
    this.deps.log("DECK SETUP // MOVING THIS COMPUTER'S SETUP TO THE SKERRIT");
    this.deps.client.save(this.skerritId, authToken, 0, converted, signal).then(
      (stored) => {
        if (!current()) return;
        this.forgetLegacy();
        this.applyFromService(stored);
        this.deps.log(`DECK SETUP // REVISION ${stored.revision} SAVED TO THE SKERRIT`);
        this.finishLoad();
      },
      (error: unknown) => {
        if (!current() || isAbortError(error)) return;
        const failure = failureOf(error);
        if (failure.reason === 'conflict') {
          this.forgetLegacy();
          this.applyFromService(failure.latest ?? EMPTY_DECK_SETUP);
          this.deps.log('DECK SETUP // ANOTHER CLIENT SAVED FIRST // ITS SETUP IS LOADED');
        } else {
          // Nothing is lost: the converted setup waits in the editor as unsaved changes and the
          // local records stay until a save succeeds.
          this.setSaved(EMPTY_DECK_SETUP, { draft: converted });
          this.deps.log(
            `DECK SETUP // LOCAL SETUP NOT SAVED // ${failure.message.toUpperCase()} // OPEN SETUP`,
          );
        }
        this.finishLoad();
      },
    );
  }

  /** A setup from the service never replaces a newer saved one; edits in progress stay. */
  private applyFromService(setup: DeckSetup): void {
    const { saved, draft } = this.state;
    if (setup.revision < saved.revision) return;
    const dirty = !sameDeckSetup(draft, saved);
    if (dirty) {
      const patch: Partial<SetupStoreState> =
        setup.revision !== saved.revision ? { save: { kind: 'conflict' } } : {};
      this.setSaved(setup, patch);
    } else {
      this.setSaved(setup, { draft: setup });
    }
  }

  openDeckSettings(): void {
    const { load, draftDirty } = this.state;
    this.update({ deckSettingsOpen: true });
    if (load.kind === 'unavailable' || load.kind === 'forbidden') this.reload();
    else if (load.kind === 'ready' && !draftDirty) this.runLoad();
  }

  closeDeckSettings(): void {
    this.update({ deckSettingsOpen: false });
  }

  changeDraft(setup: DeckSetup): void {
    const save = this.state.save;
    this.update({
      draft: setup,
      ...(save.kind === 'saved' || save.kind === 'error' ? { save: { kind: 'idle' } } : {}),
    });
  }

  discardDraft(): void {
    this.forgetLegacy();
    this.update({ draft: this.state.saved, save: { kind: 'idle' } });
  }

  /** RETRY in the editor, and a grant of control as renter. */
  reload(): void {
    this.setReady(false);
    this.update({ load: { kind: 'loading' } });
    this.runLoad();
  }

  reloadOnGrant(): void {
    this.reload();
  }

  applyHardwareProfiles(rules: unknown): void {
    this.update({ activeProfiles: readActiveProfiles(rules) });
  }

  saveDraft(): void {
    const authToken = this.authToken;
    if (!authToken || !this.state.canEdit || this.saving || this.disposed) return;
    this.saving = true;
    const sent = this.state.draft;
    this.update({ save: { kind: 'saving' } });
    this.deps.client.save(this.skerritId, authToken, this.state.saved.revision, sent).then(
      (stored) => {
        this.saving = false;
        if (this.disposed) return;
        const unchanged = this.state.draft === sent;
        this.setSaved(stored, { save: { kind: 'saved' }, ...(unchanged ? { draft: stored } : {}) });
        this.forgetLegacy();
        this.deps.log(`DECK SETUP // REVISION ${stored.revision} SAVED TO THE SKERRIT`);
      },
      (error: unknown) => {
        this.saving = false;
        if (this.disposed) return;
        const failure = failureOf(error);
        if (failure.reason === 'conflict') {
          this.setSaved(failure.latest ?? EMPTY_DECK_SETUP, { save: { kind: 'conflict' } });
          this.deps.log('DECK SETUP // CHANGED ON ANOTHER CLIENT // REVIEW AND SAVE AGAIN');
          return;
        }
        this.update({
          save: { kind: 'error', message: failure.message },
          ...(failure.reason === 'forbidden' ? { canEdit: false } : {}),
        });
      },
    );
  }

  dispose(): void {
    this.cancelLoad();
    this.disposed = true;
  }
}
