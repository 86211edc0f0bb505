import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { mockCues } from '../../shared/testing/mockCues';

import { CuesContext } from '../../shared/cues';
import { EMPTY_DECK_SETUP, KEY_ALPHABET, type DeckSetup } from '../deckSetup';
import { SetupEditor, type SetupEditorModel } from './SetupEditor';

const catalogue = [
  { id: 'lamp-on', label: 'Roof lamp on' },
  { id: 'lamp-off', label: 'Roof lamp off' },
  { id: 'motion.fwd' },
  { id: 'arm', mode: 'servo', servo_mode: 'hold' as const },
  { id: 'pan', mode: 'axis' },
];

function model(over: Partial<SetupEditorModel> = {}): SetupEditorModel {
  const saved: DeckSetup = { ...EMPTY_DECK_SETUP, revision: 3 };
  return {
    skerritName: 'ALPHA',
    load: { kind: 'ready' },
    canEdit: true,
    draft: saved,
    saved,
    draftDirty: false,
    save: { kind: 'idle' },
    setupProfiles: catalogue,
    staleIds: [],
    changeDraft: vi.fn(),
    saveDraft: vi.fn(),
    discardDraft: vi.fn(),
    reload: vi.fn(),
    close: vi.fn(),
    ...over,
  };
}

function show(m: SetupEditorModel) {
  const cues = mockCues();
  const click = cues.playClick;
  const view = render(
    <CuesContext.Provider value={cues}>
      <SetupEditor model={m} makeId={() => 'new-id'} />
    </CuesContext.Provider>,
  );
  return { click, view };
}

const tab = (name: string) => screen.getByRole('tab', { name: new RegExp(name) });

describe('device setup editor', () => {
  afterEach(cleanup);

  it('opens on WIDGETS; another tab plays the click cue, the current one plays nothing', () => {
    const { click } = show(model());
    expect(tab('WIDGETS').getAttribute('aria-selected')).toBe('true');
    expect(screen.getByRole('list', { name: 'Helmbay layout' })).toBeTruthy();
    fireEvent.click(tab('WIDGETS'));
    expect(click).not.toHaveBeenCalled();
    fireEvent.click(tab('KEYBOARD'));
    expect(click).toHaveBeenCalledTimes(1);
    expect(screen.getByText('NO PROFILE COMMANDS ASSIGNED')).toBeTruthy();
    fireEvent.click(tab('PROFILE BINDINGS'));
    expect(screen.getByRole('combobox', { name: 'Motion FORWARD profile' })).toBeTruthy();
  });

  it('choosing the other servo card changes the working copy', () => {
    const m = model();
    show(m);
    fireEvent.click(screen.getByRole('radio', { name: /Angle slider/ }));
    expect(m.changeDraft).toHaveBeenCalledWith(
      expect.objectContaining({ servoWidget: 'servo-slider' }),
    );
  });

  it('read-only: the notice, the status, disabled inputs, no DISCARD/SAVE and no stale warning', () => {
    const draft: DeckSetup = {
      ...EMPTY_DECK_SETUP,
      revision: 3,
      bindings: { 'motion.forward': 'gone' },
    };
    show(model({ canEdit: false, draft, draftDirty: true, staleIds: ['gone'] }));
    expect(screen.getByText(/READ ONLY · THE SKERRIT OPERATOR MANAGES THIS SETUP/)).toBeTruthy();
    expect(screen.getByText('READ ONLY · REVISION 3')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'SAVE TO SKERRIT' })).toBeNull();
    expect(screen.queryByRole('button', { name: 'DISCARD' })).toBeNull();
    expect(screen.queryByRole('alert')).toBeNull();
    for (const radio of screen.getAllByRole('radio'))
      expect((radio as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(tab('PROFILE BINDINGS'));
    expect(
      screen.getByRole<HTMLSelectElement>('combobox', { name: 'Motion FORWARD profile' }).disabled,
    ).toBe(true);
    expect(screen.getByRole('button', { name: 'CLOSE' })).toBeTruthy();
  });

  it('a binding to a profile that left the catalogue is shown unavailable and blocks saving', () => {
    const draft: DeckSetup = {
      ...EMPTY_DECK_SETUP,
      revision: 3,
      bindings: { 'motion.forward': 'gone' },
    };
    show(model({ draft, draftDirty: true, staleIds: ['gone'] }));
    expect(screen.getByRole('alert').textContent).toBe(
      'NOT IN WELKARD ANY MORE: gone · REASSIGN OR CLEAR BEFORE SAVING',
    );
    expect(
      screen.getByRole<HTMLButtonElement>('button', { name: 'SAVE TO SKERRIT' }).disabled,
    ).toBe(true);
    fireEvent.click(tab('PROFILE BINDINGS'));
    const select = screen.getByRole<HTMLSelectElement>('combobox', {
      name: 'Motion FORWARD profile',
    });
    expect(select.value).toBe('gone');
    expect(within(select).getByRole('option', { name: 'gone (unavailable)' })).toBeTruthy();
  });

  it('offers only hold-mode servo profiles for the angle binding', () => {
    show(model());
    fireEvent.click(tab('PROFILE BINDINGS'));
    const select = screen.getByRole('combobox', { name: 'Servo ANGLE / SLIDER profile' });
    expect(
      within(select)
        .getAllByRole('option')
        .map((o) => o.textContent),
    ).toEqual(['Unassigned', 'arm']);
  });

  it('keyboard rows: assignable profiles only, an axis profile shows as unavailable, toggle warning', () => {
    const draft: DeckSetup = {
      ...EMPTY_DECK_SETUP,
      revision: 3,
      shortcuts: [
        { id: 'k1', key: 'B', behavior: 'toggle', profileId: 'pan', offProfileId: '', label: '' },
      ],
    };
    show(model({ draft, draftDirty: true }));
    fireEvent.click(tab('KEYBOARD'));
    const on = screen.getByRole('combobox', { name: 'Shortcut hardware profile' });
    expect(
      within(on)
        .getAllByRole('option')
        .map((o) => o.textContent),
    ).toEqual(['Select a profile…', 'pan (unavailable)', 'Roof lamp on', 'Roof lamp off', 'arm']);
    expect(screen.getByText('ASSIGN BOTH ON AND OFF PROFILES TO ENABLE THIS KEY')).toBeTruthy();
    expect(screen.getByText('ON PROFILE')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Remove B shortcut' })).toBeTruthy();
  });

  it('adds a command on the first free key and stops at 32', () => {
    const m = model();
    show(m);
    fireEvent.click(tab('KEYBOARD'));
    fireEvent.click(screen.getByRole('button', { name: /Add keyboard command/ }));
    expect(m.changeDraft).toHaveBeenCalledWith(
      expect.objectContaining({
        shortcuts: [
          {
            id: 'new-id',
            key: 'B',
            behavior: 'trigger',
            profileId: '',
            offProfileId: '',
            label: '',
          },
        ],
      }),
    );
    cleanup();
    const full: DeckSetup = {
      ...EMPTY_DECK_SETUP,
      revision: 3,
      shortcuts: KEY_ALPHABET.split('').map((key) => ({
        id: `k${key}`,
        key,
        behavior: 'trigger' as const,
        profileId: '',
        offProfileId: '',
        label: '',
      })),
    };
    show(model({ draft: full, draftDirty: true }));
    fireEvent.click(tab('KEYBOARD'));
    expect(
      screen.getByRole<HTMLButtonElement>('button', { name: /Add keyboard command/ }).disabled,
    ).toBe(true);
  });

  it('shows the failed save message and the footer buttons for a changed setup', () => {
    const m = model({
      draftDirty: true,
      save: { kind: 'error', message: 'Welkard rejected this setup.' },
    });
    show(m);
    expect(screen.getByText('NOT SAVED · WELKARD REJECTED THIS SETUP.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'SAVE TO SKERRIT' }));
    fireEvent.click(screen.getByRole('button', { name: 'DISCARD' }));
    expect(m.saveDraft).toHaveBeenCalledTimes(1);
    expect(m.discardDraft).toHaveBeenCalledTimes(1);
  });

  it('while saving, SAVE reads SAVING… and both edit buttons are disabled', () => {
    show(model({ draftDirty: true, save: { kind: 'saving' } }));
    const save = screen.getByRole<HTMLButtonElement>('button', { name: 'SAVING…' });
    expect(save.disabled).toBe(true);
    expect(screen.getByRole<HTMLButtonElement>('button', { name: 'DISCARD' }).disabled).toBe(true);
  });

  it('shows the load panel with RETRY when the setup did not load', () => {
    const m = model({
      load: {
        kind: 'forbidden',
        message: 'Only the Skerrit operator or its active renter can open this setup.',
      },
    });
    show(m);
    expect(screen.getByText('NO ACCESS TO THIS SETUP')).toBeTruthy();
    expect(screen.getByText('SETUP NOT LOADED')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'RETRY' }));
    expect(m.reload).toHaveBeenCalled();
  });

  it('closes from the backdrop but not from a press inside the dialog', () => {
    const m = model();
    show(m);
    fireEvent.pointerDown(screen.getByRole('dialog'));
    expect(m.close).not.toHaveBeenCalled();
    fireEvent.pointerDown(document.querySelector('.editor-backdrop')!);
    fireEvent.click(screen.getByRole('button', { name: 'Close device setup' }));
    expect(m.close).toHaveBeenCalledTimes(2);
  });
});
