// React glue for the setup store: one store per Skerrit, reloading when the token changes.

import { useEffect, useState, useSyncExternalStore } from 'react';

import { browserStorage } from '../shared/storage';
import type { SetupClient } from './setupClient';
import { setupClient } from './setupService';
import { SetupStore, type SetupStoreState } from './setupStore';

export interface UseSetupStoreOptions {
  skerritId: string;
  token: string | null;
  log: (text: string) => void;
  adoptSetupBoard?: ((preset: string) => void) | undefined;
  client?: SetupClient;
}

function createStore(options: UseSetupStoreOptions): SetupStore {
  return new SetupStore(options.skerritId, options.token, {
    client: options.client ?? setupClient,
    storage: browserStorage(),
    log: options.log,
    adoptSetupBoard: options.adoptSetupBoard,
  });
}

export function useSetupStore(options: UseSetupStoreOptions): {
  store: SetupStore;
  state: SetupStoreState;
} {
  const [store, setStore] = useState(() => createStore(options));
  if (store.skerritId !== options.skerritId) setStore(createStore(options));

  const { log, adoptSetupBoard, token } = options;
  useEffect(() => {
    store.setCallbacks(log, adoptSetupBoard);
  }, [store, log, adoptSetupBoard]);

  useEffect(() => {
    store.start();
    return () => {
      store.dispose();
    };
  }, [store]);

  useEffect(() => {
    store.setToken(token);
  }, [store, token]);

  const state = useSyncExternalStore(store.subscribe, store.getState, store.getState);
  return { store, state };
}
