// The setup store against tavrune-sim's setup service: two clients edit the same Skerrit's deck
// setup; the one that saves second meets a conflict, is shown the other client's setup and keeps
// its own edits for a second save.

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { sameDeckSetup, type DeckSetup } from '../../ui/src/setup/deckSetup';
import { MemoryStore } from '../../ui/src/shared/testing/memoryStorage';
import { createSetupClient } from '../../ui/src/setup/setupClient';
import { SetupStore } from '../../ui/src/setup/setupStore';
import { simAvailable, startSim, type RunningSim } from '../lib/sim';
import { OPERATOR, SKERRIT, waitFor } from './linkHarness';

let sim: RunningSim | null = null;
const stores: SetupStore[] = [];

function client(token: string, skerritId = SKERRIT, storage = new MemoryStore()) {
  const log: string[] = [];
  const store = new SetupStore(skerritId, token, {
    client: createSetupClient({
      baseUrl: () => `${sim!.origin}/setup`,
      fetch: (u, i) => fetch(u, i),
    }),
    storage,
    log: (t) => log.push(t),
  });
  stores.push(store);
  store.start();
  return { store, log };
}

function withHornLabel(setup: DeckSetup, label: string): DeckSetup {
  return {
    ...setup,
    shortcuts: setup.shortcuts.map((s) => (s.id === 'horn' ? { ...s, label } : s)),
  };
}

describe.skipIf(!simAvailable())('setup store against tavrune-sim', () => {
  beforeAll(async () => {
    sim = await startSim();
  });
  afterAll(async () => {
    for (const s of stores) s.dispose();
    await sim?.stop();
  });

  it('shows the other client setup after a save conflict and saves again on top of it', async () => {
    const a = client(await sim!.token(OPERATOR));
    const b = client(await sim!.token(OPERATOR));
    await waitFor(
      () => a.store.getState().load.kind === 'ready' && b.store.getState().load.kind === 'ready',
      'both loads',
    );
    const start = a.store.getState().saved.revision;
    expect(start).toBeGreaterThan(0);
    expect(a.store.isReady()).toBe(true);

    b.store.changeDraft(withHornLabel(b.store.getState().draft, 'FOGHORN'));
    b.store.saveDraft();
    await waitFor(() => b.store.getState().save.kind === 'saved', 'the first save');
    expect(b.store.getState().saved.revision).toBe(start + 1);

    const mine = withHornLabel(a.store.getState().draft, 'SIREN');
    a.store.changeDraft(mine);
    a.store.saveDraft();
    await waitFor(() => a.store.getState().save.kind !== 'saving', 'the second save');
    const state = a.store.getState();
    expect(state.save.kind).toBe('conflict');
    expect(state.saved.revision).toBe(start + 1);
    expect(sameDeckSetup(state.saved, b.store.getState().saved)).toBe(true);
    expect(state.draft).toBe(mine);
    expect(a.log.at(-1)).toBe('DECK SETUP // CHANGED ON ANOTHER CLIENT // REVIEW AND SAVE AGAIN');

    a.store.saveDraft();
    await waitFor(() => a.store.getState().save.kind === 'saved', 'the save on top');
    expect(a.store.getState().saved.revision).toBe(start + 2);
    b.store.reload();
    await waitFor(() => b.store.getState().load.kind === 'ready', 'the reload');
    expect(b.store.getState().saved.shortcuts.find((s) => s.id === 'horn')?.label).toBe('SIREN');
  });

  it('moves a setup this computer kept to a Skerrit with nothing saved', async () => {
    const storage = new MemoryStore();
    storage.setItem(
      'tavrune.controlProfileBindings.v1.SKR-6002',
      JSON.stringify({
        'motion.brake': 'motion.brake',
        auxlight_1: 'led.strip1.1',
        'headlight_1.75': 'gone',
      }),
    );
    storage.setItem(
      'tavrune.controlDeckLayout.v1.SKR-6002',
      JSON.stringify({
        shortcuts: [{ id: 'horn', key: 'H', profileId: 'horn.short', behavior: 'trigger' }],
      }),
    );
    const c = client(await sim!.token(OPERATOR), 'SKR-6002', storage);
    await waitFor(() => c.store.getState().load.kind === 'ready', 'the load and move');
    expect(c.log).toEqual([
      "DECK SETUP // MOVING THIS COMPUTER'S SETUP TO THE SKERRIT",
      'DECK SETUP // REVISION 1 SAVED TO THE SKERRIT',
    ]);
    expect(c.store.getState().saved).toMatchObject({
      revision: 1,
      bindings: { 'motion.brake': 'motion.brake', 'auxlight_1.1': 'led.strip1.1' },
    });
    expect(c.store.isReady()).toBe(true);
    expect([...storage.data.keys()]).toEqual([]);
  });

  it('retries a load that failed while the service was down', { timeout: 40_000 }, async () => {
    const rule = await sim!.fault({
      method: 'GET',
      path: `/setup/api/device/${SKERRIT}/control-deck`,
      status: 503,
      times: 1,
    });
    expect(rule).toBeGreaterThan(0);
    const c = client(await sim!.token(OPERATOR));
    await waitFor(() => c.store.getState().load.kind === 'unavailable', 'the failed load');
    // The service's own message is shown when its answer carries one.
    expect(c.log[0]).toBe('DECK SETUP // NOT LOADED // INJECTED FAILURE (HTTP 503).');
    expect(c.store.isReady()).toBe(false);
    await waitFor(() => c.store.getState().load.kind === 'ready', 'the retry', 20_000);
    expect(c.store.isReady()).toBe(true);
  });
});
