import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { EMPTY_DECK_SETUP, type DeckSetup } from './deckSetup';
import { MemoryStore } from '../shared/testing/memoryStorage';
import { SetupServiceError, type SetupClient, type SetupSnapshot } from './setupClient';
import { SetupStore } from './setupStore';

interface Pending<T> {
  args: unknown[];
  signal: AbortSignal | undefined;
  resolve(value: T): void;
  reject(error: unknown): void;
}

function fakeClient() {
  const loads: Pending<SetupSnapshot>[] = [];
  const saves: Pending<DeckSetup>[] = [];
  const client: SetupClient = {
    load: (skerritId, token, signal) =>
      new Promise((resolve, reject) => {
        loads.push({ args: [skerritId, token], signal, resolve, reject });
      }),
    save: (skerritId, token, baseRevision, draft, signal) =>
      new Promise((resolve, reject) => {
        saves.push({ args: [skerritId, token, baseRevision, draft], signal, resolve, reject });
      }),
  };
  return { client, loads, saves };
}

const setup = (revision: number, profile = 'brake'): DeckSetup => ({
  ...EMPTY_DECK_SETUP,
  revision,
  bindings: { 'motion.brake': profile },
});

const snapshot = (patch: Partial<SetupSnapshot> = {}): SetupSnapshot => ({
  setup: setup(3),
  canEdit: true,
  boardPreset: null,
  profiles: [{ id: 'brake' }, { id: 'lamp' }],
  ...patch,
});

const unavailable = () =>
  new SetupServiceError('unavailable', 'Welkard is unavailable. Try again.', 503);
const conflict = (latest: DeckSetup | null) =>
  new SetupServiceError('conflict', 'Another client saved this setup first.', 409, latest);

async function flush(): Promise<void> {
  for (let i = 0; i < 5; i += 1) await Promise.resolve();
}

const LEGACY_BINDINGS = 'tavrune.controlProfileBindings.v1.SK-1';
const LEGACY_LAYOUT = 'tavrune.controlDeckLayout.v1.SK-1';
const LEGACY_ACTIVE = 'tavrune.activeHardwareProfiles.v1.SK-1';

function make(options: { token?: string | null; legacy?: boolean } = {}) {
  const fake = fakeClient();
  const storage = new MemoryStore();
  if (options.legacy) {
    storage.setItem(
      LEGACY_BINDINGS,
      JSON.stringify({ 'motion.brake': 'brake', auxlight_1: 'lamp' }),
    );
    storage.setItem(LEGACY_LAYOUT, '{}');
    storage.setItem(LEGACY_ACTIVE, '[]');
  }
  const log: string[] = [];
  const boards: string[] = [];
  const store = new SetupStore('SK-1', options.token === undefined ? 'tok' : options.token, {
    client: fake.client,
    storage,
    log: (t) => log.push(t),
    adoptSetupBoard: (p) => boards.push(p),
  });
  store.start();
  return { ...fake, storage, log, boards, store };
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('setup store: loading', () => {
  it('loads a saved setup and becomes ready', async () => {
    const t = make();
    expect(t.store.getState().load.kind).toBe('loading');
    expect(t.store.isReady()).toBe(false);
    t.storage.setItem(LEGACY_ACTIVE, '[]');
    t.loads[0]!.resolve(snapshot({ boardPreset: 'p4' }));
    await flush();
    expect(t.store.getState()).toMatchObject({
      load: { kind: 'ready' },
      canEdit: true,
      ready: true,
      draftDirty: false,
    });
    expect(t.store.isReady()).toBe(true);
    expect(t.store.profileBindings()).toEqual({ 'motion.brake': 'brake' });
    expect(t.log).toEqual(['DECK SETUP // REVISION 3 LOADED FROM WELKARD']);
    expect(t.boards).toEqual(['p4']);
    expect(t.storage.getItem(LEGACY_ACTIVE)).toBeNull();
  });

  it('is ready to show but not to drive when nothing was ever saved', async () => {
    const t = make();
    t.loads[0]!.resolve(snapshot({ setup: null }));
    await flush();
    expect(t.store.getState()).toMatchObject({ load: { kind: 'ready' }, ready: false });
    expect(t.log).toEqual(['DECK SETUP // NOTHING SAVED FOR THIS SKERRIT YET']);
    // The first save makes control possible.
    t.store.saveDraft();
    t.saves[0]!.resolve(setup(1));
    await flush();
    expect(t.store.isReady()).toBe(true);
  });

  it('asks for a sign-in without a token', () => {
    const t = make({ token: null });
    expect(t.loads).toHaveLength(0);
    expect(t.store.getState().load).toEqual({
      kind: 'unavailable',
      message: 'Sign in to load the Skerrit setup.',
    });
  });

  it('retries every 15000 ms while the service is unavailable, showing the failure meanwhile', async () => {
    const t = make();
    t.loads[0]!.reject(unavailable());
    await flush();
    expect(t.store.getState().load).toEqual({
      kind: 'unavailable',
      message: 'Welkard is unavailable. Try again.',
    });
    expect(t.log).toEqual(['DECK SETUP // NOT LOADED // WELKARD IS UNAVAILABLE. TRY AGAIN.']);
    expect(t.store.profileBindings()).toEqual({});
    await vi.advanceTimersByTimeAsync(14_999);
    expect(t.loads).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(t.loads).toHaveLength(2);
    expect(t.store.getState().load.kind).toBe('unavailable');
    t.loads[1]!.resolve(snapshot());
    await flush();
    expect(t.store.getState().load.kind).toBe('ready');
  });

  it.each([
    ['forbidden', 'forbidden', 'DECK SETUP // NO ACCESS // RENTERS ONLY.'],
    ['unauthorized', 'unavailable', 'DECK SETUP // NOT LOADED // RENTERS ONLY.'],
    ['not-found', 'unavailable', 'DECK SETUP // NOT LOADED // RENTERS ONLY.'],
  ] as const)('does not retry after %s', async (reason, kind, line) => {
    const t = make();
    t.loads[0]!.reject(new SetupServiceError(reason, 'Renters only.', 403));
    await flush();
    expect(t.store.getState().load).toEqual({ kind, message: 'Renters only.' });
    expect(t.log).toEqual([line]);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(t.loads).toHaveLength(1);
  });

  it('cancels a running load when a new one starts', async () => {
    const t = make();
    t.store.reload();
    expect(t.loads[0]!.signal?.aborted).toBe(true);
    t.loads[0]!.resolve(snapshot({ setup: setup(9) }));
    t.loads[1]!.resolve(snapshot({ setup: setup(4) }));
    await flush();
    expect(t.store.getState().saved.revision).toBe(4);
    expect(t.log).toEqual(['DECK SETUP // REVISION 4 LOADED FROM WELKARD']);
  });

  it('cancels a pending retry when the token changes', async () => {
    const t = make();
    t.loads[0]!.reject(unavailable());
    await flush();
    t.store.setAuthToken('tok2');
    expect(t.loads).toHaveLength(2);
    expect(t.loads[1]!.args).toEqual(['SK-1', 'tok2']);
    await vi.advanceTimersByTimeAsync(15_000);
    expect(t.loads).toHaveLength(2);
  });

  it('never lets an older setup from the service replace a newer saved one', async () => {
    const t = make();
    t.loads[0]!.resolve(snapshot({ setup: setup(5) }));
    await flush();
    t.store.reload();
    t.loads[1]!.resolve(snapshot({ setup: setup(4, 'old') }));
    await flush();
    expect(t.store.getState().saved.revision).toBe(5);
    expect(t.store.isReady()).toBe(true);
  });
});

describe('setup store: moving a legacy setup', () => {
  it('moves it with base revision 0 and deletes the legacy keys', async () => {
    const t = make({ legacy: true });
    t.loads[0]!.resolve(snapshot({ setup: null }));
    await flush();
    expect(t.saves).toHaveLength(1);
    expect(t.saves[0]!.args[2]).toBe(0);
    expect((t.saves[0]!.args[3] as DeckSetup).bindings).toEqual({
      'motion.brake': 'brake',
      'auxlight_1.1': 'lamp',
    });
    t.saves[0]!.resolve({ ...(t.saves[0]!.args[3] as DeckSetup), revision: 1 });
    await flush();
    expect(t.log).toEqual([
      "DECK SETUP // MOVING THIS COMPUTER'S SETUP TO THE SKERRIT",
      'DECK SETUP // REVISION 1 SAVED TO THE SKERRIT',
    ]);
    expect(t.store.getState()).toMatchObject({
      load: { kind: 'ready' },
      ready: true,
      draftDirty: false,
    });
    expect([...t.storage.data.keys()]).toEqual([]);
  });

  it('does not move for a user who may not edit, and keeps the keys', async () => {
    const t = make({ legacy: true });
    t.loads[0]!.resolve(snapshot({ setup: null, canEdit: false }));
    await flush();
    expect(t.saves).toHaveLength(0);
    expect(t.storage.getItem(LEGACY_BINDINGS)).not.toBeNull();
    expect(t.storage.getItem(LEGACY_ACTIVE)).toBeNull();
  });

  it('loads the other client setup on a conflict and deletes the keys', async () => {
    const t = make({ legacy: true });
    t.loads[0]!.resolve(snapshot({ setup: null }));
    await flush();
    t.saves[0]!.reject(conflict(setup(2, 'theirs')));
    await flush();
    expect(t.store.getState().saved).toEqual(setup(2, 'theirs'));
    expect(t.store.getState().draftDirty).toBe(false);
    expect(t.log.at(-1)).toBe('DECK SETUP // ANOTHER CLIENT SAVED FIRST // ITS SETUP IS LOADED');
    expect(t.storage.getItem(LEGACY_BINDINGS)).toBeNull();
  });

  it('keeps the converted setup as unsaved edits when the move fails', async () => {
    const t = make({ legacy: true });
    t.loads[0]!.resolve(snapshot({ setup: null }));
    await flush();
    t.saves[0]!.reject(unavailable());
    await flush();
    expect(t.store.getState()).toMatchObject({
      saved: EMPTY_DECK_SETUP,
      draftDirty: true,
      load: { kind: 'ready' },
      ready: false,
    });
    expect(t.log.at(-1)).toBe(
      'DECK SETUP // LOCAL SETUP NOT SAVED // WELKARD IS UNAVAILABLE. TRY AGAIN. // OPEN SETUP',
    );
    expect(t.storage.getItem(LEGACY_BINDINGS)).not.toBeNull();
  });

  it('deletes the keys when the service already has a setup', async () => {
    const t = make({ legacy: true });
    t.loads[0]!.resolve(snapshot());
    await flush();
    expect(t.saves).toHaveLength(0);
    expect([...t.storage.data.keys()]).toEqual([]);
  });
});

describe('setup store: saving', () => {
  async function loaded() {
    const t = make();
    t.loads[0]!.resolve(snapshot());
    await flush();
    return t;
  }

  it('saves the working copy against the saved revision', async () => {
    const t = await loaded();
    t.store.changeDraft(setup(3, 'lamp'));
    expect(t.store.getState().draftDirty).toBe(true);
    t.store.saveDraft();
    t.store.saveDraft();
    expect(t.saves).toHaveLength(1);
    expect(t.saves[0]!.args[2]).toBe(3);
    expect(t.store.getState().save.kind).toBe('saving');
    t.saves[0]!.resolve(setup(4, 'lamp'));
    await flush();
    expect(t.store.getState()).toMatchObject({ save: { kind: 'saved' }, draftDirty: false });
    expect(t.store.getState().saved.revision).toBe(4);
    expect(t.store.profileBindings()).toEqual({ 'motion.brake': 'lamp' });
    expect(t.log.at(-1)).toBe('DECK SETUP // REVISION 4 SAVED TO THE SKERRIT');
  });

  it('keeps edits made while the save was under way', async () => {
    const t = await loaded();
    t.store.changeDraft(setup(3, 'lamp'));
    t.store.saveDraft();
    t.store.changeDraft(setup(3, 'newer'));
    t.saves[0]!.resolve(setup(4, 'lamp'));
    await flush();
    expect(t.store.getState().draft.bindings).toEqual({ 'motion.brake': 'newer' });
    expect(t.store.getState().draftDirty).toBe(true);
  });

  it('takes the other client setup on a conflict and keeps the working copy for a second save', async () => {
    const t = await loaded();
    t.store.changeDraft(setup(3, 'mine'));
    t.store.saveDraft();
    t.saves[0]!.reject(conflict(setup(7, 'theirs')));
    await flush();
    expect(t.store.getState()).toMatchObject({ save: { kind: 'conflict' }, draftDirty: true });
    expect(t.store.getState().saved).toEqual(setup(7, 'theirs'));
    expect(t.log.at(-1)).toBe('DECK SETUP // CHANGED ON ANOTHER CLIENT // REVIEW AND SAVE AGAIN');
    // Edits do not clear the conflict; saving again names the latest revision.
    t.store.changeDraft(setup(3, 'mine again'));
    expect(t.store.getState().save.kind).toBe('conflict');
    t.store.saveDraft();
    expect(t.saves[1]!.args[2]).toBe(7);
  });

  it('turns the editor read-only on a forbidden save', async () => {
    const t = await loaded();
    t.store.saveDraft();
    t.saves[0]!.reject(new SetupServiceError('forbidden', 'No.', 403));
    await flush();
    expect(t.store.getState()).toMatchObject({
      canEdit: false,
      save: { kind: 'error', message: 'No.' },
    });
    t.store.saveDraft();
    expect(t.saves).toHaveLength(1);
    t.store.changeDraft(setup(3, 'x'));
    expect(t.store.getState().save.kind).toBe('idle');
  });

  it('does not save without a token or the right to edit', async () => {
    const t = make({ token: null });
    t.store.saveDraft();
    const u = make();
    u.loads[0]!.resolve(snapshot({ canEdit: false }));
    await flush();
    u.store.saveDraft();
    expect(t.saves.length + u.saves.length).toBe(0);
  });

  it('marks a conflict when a reload brings a newer revision under unsaved edits', async () => {
    const t = await loaded();
    t.store.changeDraft(setup(3, 'mine'));
    t.store.reload();
    t.loads[1]!.resolve(snapshot({ setup: setup(5, 'theirs') }));
    await flush();
    expect(t.store.getState()).toMatchObject({ save: { kind: 'conflict' }, draftDirty: true });
    expect(t.store.getState().draft).toEqual(setup(3, 'mine'));
  });
});

describe('setup store: the editor', () => {
  it('reloads in the background on opening while clean, not while dirty', async () => {
    const t = make();
    t.loads[0]!.resolve(snapshot());
    await flush();
    t.store.openDeckSettings();
    expect(t.loads).toHaveLength(2);
    expect(t.store.getState()).toMatchObject({
      deckSettingsOpen: true,
      load: { kind: 'ready' },
      ready: false,
    });
    t.loads[1]!.resolve(snapshot());
    await flush();
    t.store.closeDeckSettings();
    t.store.changeDraft(setup(3, 'x'));
    t.store.openDeckSettings();
    expect(t.loads).toHaveLength(2);
    t.store.discardDraft();
    t.store.closeDeckSettings();
    t.store.openDeckSettings();
    expect(t.loads).toHaveLength(3);
  });

  it('reloads with a loading state after a failure', async () => {
    const t = make();
    t.loads[0]!.reject(new SetupServiceError('forbidden', 'No.', 403));
    await flush();
    t.store.openDeckSettings();
    expect(t.store.getState().load.kind).toBe('loading');
    expect(t.loads).toHaveLength(2);
  });

  it('offers the hub list over the catalogue once it arrives', async () => {
    const t = make();
    t.loads[0]!.resolve(snapshot());
    await flush();
    expect(t.store.getState().hardwareProfiles).toEqual(snapshot().profiles);
    t.store.applyHardwareProfiles([{ id: 'lamp' }]);
    expect(t.store.getState().hardwareProfiles).toEqual([{ id: 'lamp' }]);
  });
});
