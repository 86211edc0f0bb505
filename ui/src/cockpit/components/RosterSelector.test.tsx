import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { mockCues } from '../../shared/testing/mockCues';

import { CuesContext } from '../../shared/cues';
import type { CockpitSkerrit } from '../types';
import { RosterSelector } from './RosterSelector';

const alpha: CockpitSkerrit = {
  id: 'SK-A',
  name: 'ALPHA',
  accessBasis: 'operator',
  availability: 'online',
  image: null,
};
const beta: CockpitSkerrit = {
  id: 'SK-B',
  name: 'BETA',
  accessBasis: 'registrar',
  availability: 'maintenance',
};

function renderRoster(roster: readonly CockpitSkerrit[], onSelect = vi.fn()) {
  const cues = mockCues();
  const click = cues.playClick;
  const onOpenChange = vi.fn();
  render(
    <CuesContext.Provider value={cues}>
      <RosterSelector
        skerrit={alpha}
        roster={roster}
        statusText="DEVICE ONLINE"
        statusTone="online"
        onSelect={onSelect}
        onOpenChange={onOpenChange}
      />
    </CuesContext.Provider>,
  );
  return { click, onSelect, onOpenChange };
}

describe('roster selector', () => {
  afterEach(cleanup);

  it('is a static plate with one Skerrit', () => {
    renderRoster([alpha]);
    expect(screen.queryByRole('button')).toBeNull();
    expect(screen.getByText('ALPHA')).toBeTruthy();
    expect(screen.getByText('DEVICE ONLINE')).toBeTruthy();
  });

  it('opens a list box with state labels and a mark on the open Skerrit', () => {
    const { click } = renderRoster([alpha, beta]);
    fireEvent.click(screen.getByRole('button', { expanded: false }));
    expect(click).toHaveBeenCalledTimes(1);
    const list = screen.getByRole('listbox', { name: 'Available Skerrits' });
    const options = within(list).getAllByRole('option');
    expect(options.map((o) => o.getAttribute('aria-selected'))).toEqual(['true', 'false']);
    expect(within(options[1]!).getByText('MAINTENANCE')).toBeTruthy();
    expect(within(options[0]!).getByText('ONLINE')).toBeTruthy();
  });

  it('choosing an option selects it, closes the list and returns the focus', () => {
    const { onSelect, click } = renderRoster([alpha, beta]);
    const button = screen.getByRole('button');
    fireEvent.click(button);
    fireEvent.click(screen.getByRole('option', { name: /BETA/ }));
    expect(onSelect).toHaveBeenCalledWith('SK-B');
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(document.activeElement).toBe(button);
    expect(click).toHaveBeenCalledTimes(2);
  });

  it('Escape closes only the list: the window never sees it', () => {
    const { onOpenChange } = renderRoster([alpha, beta]);
    fireEvent.click(screen.getByRole('button'));
    const windowSaw = vi.fn();
    window.addEventListener('keydown', windowSaw);
    fireEvent.keyDown(screen.getByRole('listbox'), { key: 'Escape' });
    window.removeEventListener('keydown', windowSaw);
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(windowSaw).not.toHaveBeenCalled();
    expect(onOpenChange.mock.calls).toEqual([[true], [false]]);
  });

  it('a pointer press outside closes the list', () => {
    renderRoster([alpha, beta]);
    fireEvent.click(screen.getByRole('button'));
    fireEvent.pointerDown(document.body);
    expect(screen.queryByRole('listbox')).toBeNull();
  });

  it('falls back to the generic portrait when the image fails', () => {
    const pictured = { ...alpha, image: { url: 'http://img.localhost/a.png' } };
    render(
      <RosterSelector
        skerrit={pictured}
        roster={[pictured]}
        statusText="LINKING"
        statusTone="linking"
        onSelect={vi.fn()}
      />,
    );
    const img = document.querySelector('img.roster-portrait')!;
    fireEvent.error(img);
    expect(document.querySelector('img.roster-portrait')).toBeNull();
    expect(document.querySelector('.roster-portrait-generic')).toBeTruthy();
  });
});
