// Deck setup: what other parts of the Deck UI import.
//
// - `deckSetup.ts`: `DeckSetup`, `Shortcut`, `BINDING_IDS`, `parseDeckSetup`, `deckSetupToWire`,
//   `sameDeckSetup`, `staleProfileIds`, `migrateLegacySetup`.
// - `hardwareProfiles.ts`: `HardwareProfile`, `isAssignable`, `holdsAngle`, catalogue readers.
// - `controlSettings.ts`: `readControlSettings` / `writeControlSettings`, `isInStandby`,
//   `MediaBoardMemo`, the light table `LIGHTS`.
// - `deckCommands.ts`: `DeckCommands` (lights, rocker, slider angle, keyboard commands).
// - `useSetupStore({skerritId, token, log, adoptSetupBoard})` → `{store, state}`; the store's
//   `readyRef` and `profileBindingsRef` go to the hub link as `setupReadyRef` and
//   `profileBindingsRef`, and `store.reloadOnGrant` as `reloadSetupOnGrant`.

export * from './controlSettings';
export * from './deckCommands';
export * from './deckSetup';
export * from './hardwareProfiles';
export * from './setupClient';
export * from './setupStore';
export { useSetupStore, type UseSetupStoreOptions } from './useSetupStore';
