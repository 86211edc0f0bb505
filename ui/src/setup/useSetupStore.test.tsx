import { act, renderHook } from '@testing-library/react';
import { describe, expect, it } from 'vitest';

import { EMPTY_DECK_SETUP } from './deckSetup';
import type { SetupClient, SetupSnapshot } from './setupClient';
import { useSetupStore } from './useSetupStore';

describe('useSetupStore', () => {
  it('loads for the Skerrit, reloads on a new token and starts afresh for another Skerrit', async () => {
    const loads: { args: string[]; resolve(s: SetupSnapshot): void }[] = [];
    const client: SetupClient = {
      load: (skerritId, token) =>
        new Promise((resolve) => {
          loads.push({ args: [skerritId, token], resolve });
        }),
      save: () => Promise.reject(new Error('not used')),
    };
    const log: string[] = [];
    const { result, rerender } = renderHook(
      (props: { skerritId: string; token: string }) =>
        useSetupStore({ ...props, client, log: (t) => log.push(t) }),
      { initialProps: { skerritId: 'SK-1', token: 'tok' } },
    );
    expect(loads.map((l) => l.args)).toEqual([['SK-1', 'tok']]);
    await act(async () => {
      loads[0]!.resolve({
        setup: { ...EMPTY_DECK_SETUP, revision: 2 },
        canEdit: true,
        boardPreset: null,
        profiles: [],
      });
      await Promise.resolve();
    });
    expect(result.current.state.load.kind).toBe('ready');
    expect(result.current.store.readyRef.current).toBe(true);
    expect(log).toEqual(['DECK SETUP // REVISION 2 LOADED FROM WELKARD']);

    rerender({ skerritId: 'SK-1', token: 'tok2' });
    expect(loads.map((l) => l.args)).toEqual([
      ['SK-1', 'tok'],
      ['SK-1', 'tok2'],
    ]);

    const first = result.current.store;
    rerender({ skerritId: 'SK-2', token: 'tok2' });
    expect(result.current.store).not.toBe(first);
    expect(result.current.state.load.kind).toBe('loading');
    expect(loads.at(-1)!.args).toEqual(['SK-2', 'tok2']);
  });
});
