// Rules of the device setup editor that do not need React: which keys a row may take, what a
// profile choice offers, what the status line says and when saving is possible.

import {
  KEY_ALPHABET,
  MAX_LABEL_LENGTH,
  MAX_SHORTCUTS,
  type DeckSetup,
  type Shortcut,
} from '../deckSetup';
import { holdsAngle, isAssignable, type HardwareProfile } from '../hardwareProfiles';
import type { LoadState, SaveState } from '../setupStore';

export { KEY_ALPHABET, MAX_LABEL_LENGTH, MAX_SHORTCUTS, holdsAngle, isAssignable };
export type { ServoWidget, ShortcutBehavior } from '../deckSetup';
export type EditorShortcut = Shortcut;
export type EditorSetup = DeckSetup;
export type EditorProfile = HardwareProfile;

const ALPHABET_KEYS: readonly string[] = KEY_ALPHABET.split('');

function usedKeys(shortcuts: readonly EditorShortcut[]): Set<string> {
  return new Set(shortcuts.map((s) => s.key));
}

/** The row's own key and every alphabet key no command uses, in alphabet order. */
export function keyChoices(shortcuts: readonly EditorShortcut[], rowIndex: number): string[] {
  const own = shortcuts[rowIndex]?.key;
  const used = usedKeys(shortcuts);
  return ALPHABET_KEYS.filter((k) => k === own || !used.has(k));
}

export function firstFreeKey(shortcuts: readonly EditorShortcut[]): string | null {
  const used = usedKeys(shortcuts);
  return ALPHABET_KEYS.find((k) => !used.has(k)) ?? null;
}

export function canAddShortcut(shortcuts: readonly EditorShortcut[]): boolean {
  return shortcuts.length < MAX_SHORTCUTS && firstFreeKey(shortcuts) !== null;
}

export function newShortcut(
  shortcuts: readonly EditorShortcut[],
  makeId: () => string,
): EditorShortcut | null {
  if (!canAddShortcut(shortcuts)) return null;
  const key = firstFreeKey(shortcuts);
  if (key === null) return null;
  return { id: makeId(), key, behavior: 'trigger', profileId: '', offProfileId: '', label: '' };
}

export function toggleLacksProfiles(shortcut: EditorShortcut): boolean {
  return (
    shortcut.behavior === 'toggle' && (shortcut.profileId === '' || shortcut.offProfileId === '')
  );
}

export interface ProfileOption {
  readonly value: string;
  readonly label: string;
  readonly unavailable?: boolean;
}

/** Placeholder, then the current value when it is not offered, then the offered profiles. */
export function profileOptions(
  value: string,
  offered: readonly EditorProfile[],
  placeholder: string,
): ProfileOption[] {
  const options: ProfileOption[] = [{ value: '', label: placeholder }];
  if (value !== '' && !offered.some((p) => p.id === value)) {
    options.push({ value, label: `${value} (unavailable)`, unavailable: true });
  }
  for (const profile of offered) {
    options.push({
      value: profile.id,
      label: profile.label && profile.label !== '' ? profile.label : profile.id,
    });
  }
  return options;
}

// The editor shows the setup store's load and save states as they are.
export type { LoadState, SaveState } from '../setupStore';

export type StatusTone = 'alert' | 'dirty' | 'saved' | 'idle';

export interface StatusInputs {
  readonly load: LoadState;
  readonly save: SaveState;
  readonly canEdit: boolean;
  readonly draftDirty: boolean;
  readonly savedRevision: number;
}

export function statusLine(input: StatusInputs): { text: string; tone: StatusTone } {
  const rev = input.savedRevision > 0 ? `REVISION ${input.savedRevision}` : 'NOTHING SAVED YET';
  const { load, save } = input;
  const notLoaded = load.kind === 'unavailable' || load.kind === 'forbidden';
  const failed = save.kind === 'error';
  const conflict = save.kind === 'conflict';
  let tone: StatusTone = 'idle';
  if (notLoaded || failed || conflict) tone = 'alert';
  else if (input.draftDirty && input.canEdit) tone = 'dirty';
  else if (save.kind === 'saved') tone = 'saved';

  let text: string;
  if (load.kind === 'loading') text = 'LOADING FROM WELKARD…';
  else if (notLoaded) text = 'SETUP NOT LOADED';
  // A failed save comes before READ ONLY: a refused save (403) turns the editor read-only, and
  // the operator must still see that the edits were not saved, and why. The read-only line above
  // the tabs says who manages the setup.
  else if (save.kind === 'error') text = `NOT SAVED · ${save.message.toUpperCase()}`;
  else if (!input.canEdit) text = `READ ONLY · ${rev}`;
  else if (save.kind === 'saving') text = 'SAVING TO THE SKERRIT…';
  else if (conflict && input.draftDirty)
    text = `CHANGED ON ANOTHER CLIENT · THE DECK NOW RUNS ${rev} · YOUR EDITS ARE KEPT`;
  else if (conflict) text = `CHANGED ON ANOTHER CLIENT · ${rev} LOADED`;
  else if (input.draftDirty)
    text = `UNSAVED CHANGES · THE DECK RUNS ${input.savedRevision > 0 ? rev : 'NO SETUP'}`;
  else if (save.kind === 'saved') text = `SAVED TO THE SKERRIT · ${rev}`;
  else text = `STORED WITH THE SKERRIT · ${rev}`;
  return { text, tone };
}

/** DISCARD and SAVE show only for a loaded, editable, changed setup. */
export function showsEditButtons(input: StatusInputs): boolean {
  return input.load.kind === 'ready' && input.canEdit && input.draftDirty;
}

export function canSave(input: StatusInputs & { readonly staleIds: readonly string[] }): boolean {
  return showsEditButtons(input) && input.save.kind !== 'saving' && input.staleIds.length === 0;
}

export function staleWarning(staleIds: readonly string[]): string {
  return `NOT IN WELKARD ANY MORE: ${staleIds.join(', ')} · REASSIGN OR CLEAR BEFORE SAVING`;
}
