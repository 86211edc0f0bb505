import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { recordingCues } from '../shared/testing/recordingCues';
import { WORKSHOP_CATALOG, type WorkshopCatalog } from './catalog';
import { WorkshopScreen } from './WorkshopScreen';

afterEach(cleanup);

const SANDCROWLER = { id: 'SKR-1851', name: 'SANDCROWLER', availability: 'offline' } as const;

function setup(
  skerrit: { id: string; name: string; availability: 'online' | 'offline' } = SANDCROWLER,
  catalog?: WorkshopCatalog,
) {
  const cues = recordingCues();
  const { heard } = cues;
  const onBack = vi.fn();
  render(<WorkshopScreen skerrit={skerrit} onBack={onBack} cues={cues} catalog={catalog} />);
  const last = () => heard.at(-1);
  return { heard, last, onBack };
}

const card = (name: string) => screen.getByRole('button', { name: new RegExp(`^${name},`) });
const rail = (label: string) =>
  within(screen.getByRole('navigation', { name: 'PARTS' })).getByRole('button', {
    name: new RegExp(`^${label},`),
  });
const order = () => screen.getByRole('region', { name: /WORK ORDER/ });
const figure = (label: string) => within(order()).getByText(label).nextElementSibling?.textContent;
const escape = (repeat = false) => fireEvent.keyDown(window, { key: 'Escape', repeat });

describe('upgrade workshop', () => {
  it('shows only the unavailable screen for a Skerrit without a profile', () => {
    const { onBack, heard } = setup({ id: 'SKR-2041', name: 'IRONWAKE', availability: 'online' });
    expect(screen.getByRole('heading', { name: 'WORKSHOP PROFILE UNAVAILABLE' })).toBeTruthy();
    expect(screen.getByText('SKR-2041 // IRONWAKE')).toBeTruthy();
    expect(screen.queryByRole('navigation', { name: 'PARTS' })).toBeNull();
    expect(screen.queryByText(/WORK ORDER/)).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: /RETURN TO MAIN MENU/ }));
    expect(heard).toEqual(['click']);
    expect(onBack).toHaveBeenCalledTimes(1);
  });

  it('adds the chosen replacements to the work order with totals, time and warranty', () => {
    const { last } = setup();
    expect(within(order()).getByText('NO COMPONENTS SELECTED')).toBeTruthy();
    expect(figure('ESTIMATED ATELIER TIME')).toBe('--H --M');
    fireEvent.click(card('GRAPHITE CF SHELL'));
    expect(last()).toBe('upgrade');
    fireEvent.click(rail('BATTERIES'));
    expect(last()).toBe('click');
    fireEvent.click(card('HIGH CAPACITY 12 AH'));
    expect(figure('UPGRADE COMPONENTS')).toBe('€775.00');
    expect(figure('INSTALLED TOTAL')).toBe('€775.00');
    expect(figure('ESTIMATED ATELIER TIME')).toBe('03H 45M');
    expect(figure('PARTS + LABOR WARRANTY')).toBe('18 MONTHS');
    expect(within(order()).getByText('BODY SHELLS // REPLACES SAND PETG SHELL')).toBeTruthy();
    expect(screen.getByRole('heading', { name: /WORK ORDER/ }).textContent).toContain('02');
    // A line of the order shows its category again.
    fireEvent.click(within(order()).getByText('BODY SHELLS // REPLACES SAND PETG SHELL'));
    expect(screen.getByRole('heading', { name: 'BODY SHELLS' })).toBeTruthy();
    expect(screen.getByText('03 UPGRADES AVAILABLE')).toBeTruthy();
  });

  it('refuses the installed product and clears a product pressed twice', () => {
    const { heard } = setup();
    const installed = card('SAND PETG SHELL');
    expect(within(installed).getByText('CURRENT')).toBeTruthy();
    expect(within(installed).getByText('CURRENT COMPONENT')).toBeTruthy();
    fireEvent.click(installed);
    expect(heard).toEqual(['warning']);
    expect(within(order()).getByText('NO COMPONENTS SELECTED')).toBeTruthy();
    fireEvent.click(card('SIGNAL ORANGE SHELL'));
    expect(card('SIGNAL ORANGE SHELL').getAttribute('aria-pressed')).toBe('true');
    expect(rail('BODY SHELLS').textContent).toContain('✓');
    fireEvent.click(card('SIGNAL ORANGE SHELL'));
    expect(card('SIGNAL ORANGE SHELL').getAttribute('aria-pressed')).toBe('false');
    expect(rail('BODY SHELLS').textContent).toContain('03');
  });

  it('marks a confirmed order requested and asks again after a change', () => {
    const { heard, onBack } = setup();
    fireEvent.click(card('SIGNAL ORANGE SHELL'));
    fireEvent.click(screen.getByRole('button', { name: 'CONFIRM WORK ORDER' }));
    expect(screen.getByRole('button', { name: /REQUEST CREATED/ })).toBeTruthy();
    heard.length = 0;
    fireEvent.click(screen.getByRole('button', { name: /REQUEST CREATED/ }));
    expect(heard).toEqual(['warning']);

    fireEvent.click(card('GRAPHITE CF SHELL'));
    expect(screen.getByRole('button', { name: 'CONFIRM WORK ORDER' })).toBeTruthy();
    escape();
    const dialog = screen.getByRole('dialog', { name: 'DISCARD CURRENT BUILD?' });
    expect(document.activeElement).toBe(within(dialog).getByRole('button', { name: 'KEEP BUILD' }));
    escape();
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(onBack).not.toHaveBeenCalled();

    fireEvent.click(screen.getByRole('button', { name: 'CONFIRM WORK ORDER' }));
    heard.length = 0;
    escape();
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(heard).toEqual(['click']);
    expect(onBack).toHaveBeenCalledTimes(1);
  });

  it('discards an unconfirmed build only through the confirmation', () => {
    const { heard, onBack } = setup();
    fireEvent.click(card('GRAPHITE CF SHELL'));
    fireEvent.click(screen.getByRole('button', { name: /Leave the workshop/ }));
    expect(onBack).not.toHaveBeenCalled();
    heard.length = 0;
    fireEvent.click(screen.getByRole('button', { name: /DISCARD & EXIT/ }));
    expect(heard).toEqual(['warning']);
    expect(onBack).toHaveBeenCalledTimes(1);
  });

  it('closes only the image viewer on Escape, and ignores a held Escape', () => {
    const { onBack } = setup();
    fireEvent.click(card('GRAPHITE CF SHELL'));
    fireEvent.click(screen.getByRole('button', { name: 'View picture of GRAPHITE CF SHELL' }));
    const viewer = screen.getByRole('dialog', { name: 'GRAPHITE CF SHELL' });
    expect(within(viewer).getByText('BS-GR-218 // BODY SHELLS')).toBeTruthy();
    expect(within(viewer).getByText('€185.00')).toBeTruthy();
    escape(true);
    expect(screen.getByRole('dialog')).toBeTruthy();
    escape();
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(onBack).not.toHaveBeenCalled();
    // The picture press did not change the order.
    expect(within(order()).getByText(/REPLACES SAND PETG SHELL/)).toBeTruthy();
  });

  it('opens the gallery at the detected chassis, wraps with the arrows and closes on Escape', () => {
    const { heard } = setup();
    const tile = screen.getByRole('button', { name: /DETECTED CHASSIS/ });
    expect(tile.getAttribute('title')).toBe('Click to view all 3 chassis models');
    fireEvent.click(tile, { detail: 1 });
    const gallery = () => screen.getByRole('dialog');
    expect(within(gallery()).getByText('CHASSIS GALLERY // 2 OF 3')).toBeTruthy();
    expect(within(gallery()).getByRole('heading').textContent).toBe('SERVICE DECK [P-02]');
    fireEvent.keyDown(window, { key: 'ArrowRight' });
    fireEvent.keyDown(window, { key: 'ArrowRight' });
    expect(within(gallery()).getByRole('heading').textContent).toBe('COMPACT TRACK [P-01]');
    fireEvent.click(within(gallery()).getByRole('button', { name: 'Previous chassis model' }));
    expect(within(gallery()).getByText('CHASSIS GALLERY // 3 OF 3')).toBeTruthy();
    heard.length = 0;
    escape();
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(heard).toEqual(['click']);
    // Enter or Space on the tile (a click without a pointer) opens at the last position.
    fireEvent.click(tile, { detail: 0 });
    expect(within(gallery()).getByText('CHASSIS GALLERY // 3 OF 3')).toBeTruthy();
    fireEvent.click(within(gallery()).getByRole('button', { name: /P-01/ }));
    expect(within(gallery()).getByText('CHASSIS GALLERY // 1 OF 3')).toBeTruthy();
  });

  it('dims and refuses the categories a custom chassis does not take', () => {
    const catalog: WorkshopCatalog = {
      ...WORKSHOP_CATALOG,
      profiles: {
        'SKR-0900': {
          skerritId: 'SKR-0900',
          platformId: 'custom',
          customBuild: true,
          imageUrl: '/assets/parts/chassis-park-01.svg',
          installedByCategory: {},
        },
      },
    };
    const { heard } = setup({ id: 'SKR-0900', name: 'PATCHWORK', availability: 'online' }, catalog);
    expect(screen.getByRole('heading', { name: 'BODY SHELLS' })).toBeTruthy();
    expect(screen.getByText('00 UPGRADES AVAILABLE')).toBeTruthy();
    for (const label of ['BODY SHELLS', 'MOTORS']) {
      expect(rail(label).getAttribute('aria-disabled')).toBe('true');
      fireEvent.click(rail(label));
    }
    expect(heard).toEqual(['warning', 'warning']);
    fireEvent.click(rail('CAMERAS'));
    fireEvent.click(card('NIGHT WATCH CAMERA'));
    expect(figure('PROVISIONAL TOTAL')).toBe('€184.00');
    expect(within(order()).getByText('CAMERAS // REPLACES EMPTY BAY')).toBeTruthy();
    expect(screen.getByText(/Final price requires mount/)).toBeTruthy();
    expect(screen.getByRole('button', { name: 'REQUEST FIT REVIEW' })).toBeTruthy();
  });
});
