// What the cockpit needs from the deck setup store: the saved setup, the
// editor's working copy and actions, readiness for the hub link, and the current profile list.

import type { DeckSetup } from '../setup/deckSetup';
import type { SetupEditorModel } from '../setup/editor/SetupEditor';
import type { HardwareProfile } from '../setup/hardwareProfiles';

export interface DeckSetupStore {
  /** Everything the device setup editor shows and calls, except its title and closing. */
  readonly editor: Omit<SetupEditorModel, 'skerritName' | 'close'>;
  readonly saved: DeckSetup;
  /** The load state is `ready`. */
  readonly loaded: boolean;
  readonly readyRef: { current: boolean };
  readonly profileBindingsRef: { current: Readonly<Record<string, string>> };
  /** The current profile list: the hub's active list once it arrived, else the catalogue. */
  readonly hardwareProfiles: readonly HardwareProfile[];
  readonly openDeckSettings: () => void;
  readonly closeDeckSettings: () => void;
  readonly reloadOnGrant: () => void;
  readonly applyHardwareProfiles: (rules: unknown[]) => void;
}

export interface SetupStoreArgs {
  readonly skerritId: string;
  readonly authToken: string | null;
  readonly log: (text: string) => void;
  /** The setup service named the board preset (media board memo). */
  readonly adoptManifestBoard: (preset: string) => void;
}

export type UseSetupStore = (args: SetupStoreArgs) => DeckSetupStore;
