import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { deferred } from '../shared/testing/deferred';
import { parseLicenceList, type LicenceEntry } from './licences';
import { ThirdPartyLicences } from './ThirdPartyLicences';

afterEach(cleanup);

const ENTRIES: LicenceEntry[] = [
  {
    name: '@fontsource/cinzel',
    version: '5.3.0',
    licence: 'OFL-1.1',
    kind: 'font',
    text: 'Copyright 2020 The Cinzel Project Authors\nSIL OPEN FONT LICENSE Version 1.1',
    file: 'fonts/cinzel/LICENSE.txt',
  },
  { name: 'react', version: '19.3.1', licence: 'MIT', kind: 'library', text: 'MIT License' },
  { name: 'libsodium', version: '', licence: 'ISC', kind: 'system', text: '' },
];

const cues = () => ({ playClick: vi.fn(), playHover: vi.fn(), playUnhover: vi.fn() });

describe('ThirdPartyLicences', () => {
  it('reads the list only when opened, then shows each group with its licences', async () => {
    const pending = deferred<LicenceEntry[]>();
    const load = vi.fn(() => pending.promise);
    render(<ThirdPartyLicences cues={cues()} load={load} />);
    const toggle = screen.getByRole('button', { name: 'SHOW' });
    expect(toggle.getAttribute('aria-expanded')).toBe('false');
    expect(load).not.toHaveBeenCalled();

    fireEvent.click(toggle);
    expect(load).toHaveBeenCalledTimes(1);
    expect(screen.getByText('READING LICENCE LIST…')).toBeTruthy();
    await act(async () => {
      pending.resolve(ENTRIES);
      await pending.promise;
    });

    const groups = ['FONTS', 'LIBRARIES', 'SYSTEM LIBRARIES'].map(
      (title) => screen.getByRole('heading', { name: title }).parentElement as HTMLElement,
    );
    expect(within(groups[0] as HTMLElement).getByText('@fontsource/cinzel')).toBeTruthy();
    expect(within(groups[0] as HTMLElement).getByText('OFL-1.1')).toBeTruthy();
    expect(within(groups[1] as HTMLElement).getByText('react')).toBeTruthy();
    expect(within(groups[2] as HTMLElement).getByText('libsodium')).toBeTruthy();
    // Bundled components carry their full text; system ones point to the system's copy.
    expect(screen.getByLabelText('Licence text of @fontsource/cinzel').textContent).toContain(
      'SIL OPEN FONT LICENSE Version 1.1',
    );
    expect(screen.queryByLabelText('Licence text of libsodium')).toBeNull();
    expect(
      within(groups[2] as HTMLElement).getByText(/licence texts are installed with them/),
    ).toBeTruthy();
  });

  it('says when the list cannot be read, and tries again when reopened', async () => {
    const load = vi
      .fn<() => Promise<LicenceEntry[]>>()
      .mockRejectedValueOnce(new Error('The licence list could not be loaded (404).'))
      .mockResolvedValueOnce(ENTRIES);
    render(<ThirdPartyLicences cues={cues()} load={load} />);
    fireEvent.click(screen.getByRole('button', { name: 'SHOW' }));
    expect((await screen.findByRole('alert')).textContent).toBe('LICENCE LIST UNAVAILABLE');

    fireEvent.click(screen.getByRole('button', { name: 'HIDE' }));
    fireEvent.click(screen.getByRole('button', { name: 'SHOW' }));
    expect(await screen.findByText('react')).toBeTruthy();
    expect(screen.queryByRole('alert')).toBeNull();
    expect(load).toHaveBeenCalledTimes(2);
  });

  it('drops an answer that arrives after the module was closed', async () => {
    const pending = deferred<LicenceEntry[]>();
    render(<ThirdPartyLicences cues={cues()} load={() => pending.promise} />);
    fireEvent.click(screen.getByRole('button', { name: 'SHOW' }));
    fireEvent.click(screen.getByRole('button', { name: 'HIDE' }));
    await act(async () => {
      pending.resolve(ENTRIES);
      await pending.promise;
    });
    expect(screen.getByRole('button', { name: 'SHOW' }).getAttribute('aria-expanded')).toBe(
      'false',
    );
    expect(screen.queryByText('react')).toBeNull();
  });
});

describe('parseLicenceList', () => {
  it('reads what the build writes', () => {
    expect(parseLicenceList(JSON.parse(JSON.stringify(ENTRIES)))).toEqual(ENTRIES);
  });

  it.each([
    ['not a list', { entries: [] }],
    ['an entry without a name', [{ ...ENTRIES[1], name: '' }]],
    ['an unknown kind', [{ ...ENTRIES[1], kind: 'tool' }]],
    ['a version that is not text', [{ ...ENTRIES[1], version: 19 }]],
    ['a bundled library without its text', [{ ...ENTRIES[1], text: ' ' }]],
    ['a file that is not text', [{ ...ENTRIES[0], file: 3 }]],
  ])('refuses %s', (_what, value) => {
    expect(() => parseLicenceList(value)).toThrow('The licence list is unreadable.');
  });
});
