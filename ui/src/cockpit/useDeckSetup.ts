// The cockpit's view of the setup store: the editor model, readiness and the current profiles.

import { useMemo } from 'react';

import { staleProfileIds } from '../setup/deckSetup';
import { useSetupStore } from '../setup/useSetupStore';
import type { DeckSetupStore, SetupStoreArgs } from './deckPort';

export function useDeckSetup(args: SetupStoreArgs): DeckSetupStore {
  const { store, state } = useSetupStore({
    skerritId: args.skerritId,
    token: args.authToken,
    log: args.log,
    adoptSetupBoard: args.adoptManifestBoard,
  });
  const staleIds = useMemo(
    () => staleProfileIds(state.draft, state.setupProfiles),
    [state.draft, state.setupProfiles],
  );
  return useMemo(
    () => ({
      editor: {
        load: state.load,
        canEdit: state.canEdit,
        draft: state.draft,
        saved: state.saved,
        draftDirty: state.draftDirty,
        save: state.save,
        setupProfiles: state.setupProfiles,
        staleIds,
        changeDraft: (setup) => {
          store.changeDraft(setup);
        },
        saveDraft: () => {
          store.saveDraft();
        },
        discardDraft: () => {
          store.discardDraft();
        },
        reload: () => {
          store.reload();
        },
      },
      saved: state.saved,
      loaded: state.load.kind === 'ready',
      readyRef: store.readyRef,
      profileBindingsRef: store.profileBindingsRef,
      hardwareProfiles: state.hardwareProfiles,
      openDeckSettings: () => {
        store.openDeckSettings();
      },
      closeDeckSettings: () => {
        store.closeDeckSettings();
      },
      reloadOnGrant: () => {
        store.reloadOnGrant();
      },
      applyHardwareProfiles: (rules) => {
        store.applyHardwareProfiles(rules);
      },
    }),
    [store, state, staleIds],
  );
}
