import { describe, expect, it } from 'vitest';
import {
  canAddShortcut,
  canSave,
  KEY_ALPHABET,
  keyChoices,
  newShortcut,
  profileOptions,
  statusLine,
  type EditorShortcut,
  type StatusInputs,
} from './editorRules';

const cmd = (key: string, i = 0): EditorShortcut => ({
  id: `c${key}${i}`,
  key,
  behavior: 'trigger',
  profileId: '',
  offProfileId: '',
  label: '',
});

describe('keyboard command keys', () => {
  it('offers the row its own key and the unused keys, in alphabet order', () => {
    const list = [cmd('C'), cmd('B')];
    expect(keyChoices(list, 0).slice(0, 3)).toEqual(['C', 'E', 'F']);
    expect(keyChoices(list, 1).slice(0, 3)).toEqual(['B', 'E', 'F']);
    expect(keyChoices(list.slice(1), 0)).toContain('C');
  });
  it('never offers W, A, S or D', () => {
    expect(keyChoices([], 0).join('')).toBe(KEY_ALPHABET);
    expect(KEY_ALPHABET).not.toMatch(/[WASD]/);
  });
  it('adds a trigger command on the first free key until 32', () => {
    const list = [cmd('B'), cmd('E')];
    expect(newShortcut(list, () => 'uuid-1')).toEqual({
      id: 'uuid-1',
      key: 'C',
      behavior: 'trigger',
      profileId: '',
      offProfileId: '',
      label: '',
    });
    const full = KEY_ALPHABET.split('').map((k) => cmd(k));
    expect(canAddShortcut(full)).toBe(false);
    expect(newShortcut(full, () => 'x')).toBeNull();
    expect(canAddShortcut(full.slice(1))).toBe(true);
  });
});

describe('profile choice', () => {
  const offered = [{ id: 'lamp', label: 'Roof lamp' }, { id: 'horn' }];
  it('lists the placeholder, an unavailable current value, then the offered profiles', () => {
    expect(profileOptions('gone', offered, 'Unassigned').map((o) => o.label)).toEqual([
      'Unassigned',
      'gone (unavailable)',
      'Roof lamp',
      'horn',
    ]);
    expect(profileOptions('lamp', offered, 'Unassigned')).toHaveLength(3);
    expect(profileOptions('', offered, 'Unassigned')).toHaveLength(3);
  });
});

describe('status line', () => {
  const base: StatusInputs = {
    load: { kind: 'ready' },
    save: { kind: 'idle' },
    canEdit: true,
    draftDirty: false,
    savedRevision: 3,
  };
  it.each<[string, Partial<StatusInputs>, string, string]>([
    ['loading', { load: { kind: 'loading' } }, 'LOADING FROM WELKARD…', 'idle'],
    ['not loaded', { load: { kind: 'unavailable', message: 'x' } }, 'SETUP NOT LOADED', 'alert'],
    ['forbidden', { load: { kind: 'forbidden', message: 'x' } }, 'SETUP NOT LOADED', 'alert'],
    ['read only', { canEdit: false, draftDirty: true }, 'READ ONLY · REVISION 3', 'idle'],
    [
      // The refusal turned the editor read-only; the operator must still learn the edits are lost.
      'save refused, now read only',
      {
        canEdit: false,
        draftDirty: true,
        save: {
          kind: 'error',
          message: 'Only the Skerrit operator or its active renter can open this setup.',
        },
      },
      'NOT SAVED · ONLY THE SKERRIT OPERATOR OR ITS ACTIVE RENTER CAN OPEN THIS SETUP.',
      'alert',
    ],
    ['saving', { save: { kind: 'saving' }, draftDirty: true }, 'SAVING TO THE SKERRIT…', 'dirty'],
    [
      'failed save',
      { save: { kind: 'error', message: 'Welkard rejected this setup.' }, draftDirty: true },
      'NOT SAVED · WELKARD REJECTED THIS SETUP.',
      'alert',
    ],
    [
      'conflict, dirty',
      { save: { kind: 'conflict' }, draftDirty: true, savedRevision: 4 },
      'CHANGED ON ANOTHER CLIENT · THE DECK NOW RUNS REVISION 4 · YOUR EDITS ARE KEPT',
      'alert',
    ],
    [
      'conflict, clean',
      { save: { kind: 'conflict' } },
      'CHANGED ON ANOTHER CLIENT · REVISION 3 LOADED',
      'alert',
    ],
    ['dirty', { draftDirty: true }, 'UNSAVED CHANGES · THE DECK RUNS REVISION 3', 'dirty'],
    [
      'dirty, nothing saved',
      { draftDirty: true, savedRevision: 0 },
      'UNSAVED CHANGES · THE DECK RUNS NO SETUP',
      'dirty',
    ],
    ['just saved', { save: { kind: 'saved' } }, 'SAVED TO THE SKERRIT · REVISION 3', 'saved'],
    ['idle', {}, 'STORED WITH THE SKERRIT · REVISION 3', 'idle'],
    [
      'idle, nothing saved',
      { savedRevision: 0 },
      'STORED WITH THE SKERRIT · NOTHING SAVED YET',
      'idle',
    ],
  ])('%s', (_n, over, text, tone) => {
    expect(statusLine({ ...base, ...over })).toEqual({ text, tone });
  });

  it('allows saving only for a loaded, editable, changed, idle setup without stale ids', () => {
    const ok = { ...base, draftDirty: true, staleIds: [] };
    expect(canSave(ok)).toBe(true);
    expect(canSave({ ...ok, staleIds: ['gone'] })).toBe(false);
    expect(canSave({ ...ok, save: { kind: 'saving' } })).toBe(false);
    expect(canSave({ ...ok, canEdit: false })).toBe(false);
    expect(canSave({ ...ok, draftDirty: false })).toBe(false);
    expect(canSave({ ...ok, load: { kind: 'loading' } })).toBe(false);
  });
});
