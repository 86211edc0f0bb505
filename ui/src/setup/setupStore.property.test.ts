import fc from 'fast-check';
import { describe, expect, it } from 'vitest';

import { EMPTY_DECK_SETUP, sameDeckSetup, type DeckSetup } from './deckSetup';
import { SetupServiceError, type SetupClient, type SetupSnapshot } from './setupClient';
import { SetupStore } from './setupStore';
import type { Timers } from '../shared/timers';

// The setup store merges what the setup service answers (late, out of order, after another
// client saved) with what the operator is editing. Over any run of loads, saves, edits, other
// clients' saves and failures: the saved setup never goes back to an older revision, it is always
// one the service really stored, and an edit the operator has not saved or discarded is never lost.

type Step =
  | { kind: 'edit' }
  | { kind: 'discard' }
  | { kind: 'reload' }
  | { kind: 'save' }
  | { kind: 'other-client-saves' }
  | { kind: 'answer-load'; which: number; fail: boolean }
  | { kind: 'answer-save'; which: number; fail: boolean };

const step: fc.Arbitrary<Step> = fc.oneof(
  fc.constant({ kind: 'edit' as const }),
  fc.constant({ kind: 'discard' as const }),
  fc.constant({ kind: 'reload' as const }),
  fc.constant({ kind: 'save' as const }),
  fc.constant({ kind: 'other-client-saves' as const }),
  fc.record({
    kind: fc.constant('answer-load' as const),
    which: fc.nat(3),
    fail: fc.boolean(),
  }),
  fc.record({
    kind: fc.constant('answer-save' as const),
    which: fc.nat(3),
    fail: fc.boolean(),
  }),
);

interface Call<T> {
  resolve(value: T): void;
  reject(error: unknown): void;
}

// Retries after a failed load are left to the run's own reload steps.
const manualTimers: Timers = {
  setTimeout: () => 0,
  clearTimeout: () => undefined,
  setInterval: () => 0,
  clearInterval: () => undefined,
};

async function settle(): Promise<void> {
  for (let i = 0; i < 8; i += 1) await Promise.resolve();
}

async function run(steps: readonly Step[]): Promise<void> {
  // The service: its latest setup, and every setup it ever stored.
  let service: DeckSetup = EMPTY_DECK_SETUP;
  const stored = new Set<string>([JSON.stringify(EMPTY_DECK_SETUP)]);
  const store_ = (setup: DeckSetup): DeckSetup => {
    service = setup;
    stored.add(JSON.stringify(setup));
    return setup;
  };
  // A load answers with what the service held when it was asked (answers may come late).
  const loads: (Call<SetupSnapshot> & { held: DeckSetup })[] = [];
  const saves: (Call<DeckSetup> & { base: number; draft: DeckSetup })[] = [];
  const client: SetupClient = {
    load: () => new Promise((resolve, reject) => loads.push({ resolve, reject, held: service })),
    save: (_id, _token, base, draft) =>
      new Promise((resolve, reject) => saves.push({ resolve, reject, base, draft })),
  };
  const store = new SetupStore('SK-1', 'token', {
    client,
    storage: null,
    log: () => undefined,
    timers: manualTimers,
  });
  store.start();

  let edits = 0;
  // The operator's edit that is neither saved nor discarded.
  let unsaved: DeckSetup | null = null;
  let lastRevision = 0;

  for (const s of steps) {
    switch (s.kind) {
      case 'edit': {
        edits += 1;
        const draft = { ...store.getState().draft, bindings: { 'motion.brake': `edit-${edits}` } };
        store.changeDraft(draft);
        unsaved = draft;
        break;
      }
      case 'discard':
        store.discardDraft();
        unsaved = null;
        break;
      case 'reload':
        store.reload();
        break;
      case 'save':
        store.saveDraft();
        break;
      case 'other-client-saves':
        store_({
          ...service,
          revision: service.revision + 1,
          bindings: { 'motion.brake': `other-${service.revision + 1}` },
        });
        break;
      case 'answer-load': {
        const call = loads.splice(s.which % Math.max(1, loads.length), 1)[0];
        if (!call) break;
        if (s.fail) {
          call.reject(new SetupServiceError('unavailable', 'down', 503));
        } else {
          call.resolve({
            setup: call.held.revision === 0 ? null : call.held,
            canEdit: true,
            boardPreset: null,
            profiles: [],
          });
        }
        break;
      }
      case 'answer-save': {
        const call = saves.splice(s.which % Math.max(1, saves.length), 1)[0];
        if (!call) break;
        if (s.fail) {
          call.reject(new SetupServiceError('unavailable', 'down', 503));
        } else if (call.base !== service.revision) {
          call.reject(new SetupServiceError('conflict', 'conflict', 409, service));
        } else {
          const saved = store_({ ...call.draft, revision: service.revision + 1 });
          if (unsaved !== null && call.draft === unsaved && store.getState().draft === unsaved) {
            unsaved = null;
          }
          call.resolve(saved);
        }
        break;
      }
    }
    await settle();

    const state = store.getState();
    expect(state.saved.revision).toBeGreaterThanOrEqual(lastRevision);
    lastRevision = state.saved.revision;
    expect(stored.has(JSON.stringify(state.saved))).toBe(true);
    if (unsaved !== null) expect(state.draft.bindings).toEqual(unsaved.bindings);
    expect(state.draftDirty).toBe(!sameDeckSetup(state.draft, state.saved));
    if (store.isReady()) expect(state.saved.revision).toBeGreaterThan(0);
    // The bindings that drive are the saved setup's, or none after a failed load.
    const bindings = store.profileBindings();
    if (Object.keys(bindings).length > 0 || (store.isReady() && state.load.kind === 'ready')) {
      expect(bindings).toEqual(state.saved.bindings);
    }
  }
  store.dispose();
}

describe('setup store merge', () => {
  it('never goes back, never invents a setup, never loses an unsaved edit', async () => {
    await fc.assert(
      fc.asyncProperty(fc.array(step, { minLength: 5, maxLength: 40, size: 'max' }), (steps) =>
        run(steps),
      ),
      { numRuns: 400 },
    );
  });
});
