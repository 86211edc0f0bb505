import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { recordingCues } from '../shared/testing/recordingCues';
import { MapStateStore } from './mapStore';
import { SiteMapScreen } from './SiteMapScreen';

afterEach(cleanup);

function setup(store = new MapStateStore()) {
  const cues = recordingCues();
  const { heard } = cues;
  const onBack = vi.fn();
  const onSelectSectorSkerrit = vi.fn();
  const view = render(
    <SiteMapScreen
      onBack={onBack}
      onSelectSectorSkerrit={onSelectSectorSkerrit}
      cues={cues}
      store={store}
    />,
  );
  return { heard, onBack, onSelectSectorSkerrit, store, unmount: view.unmount };
}

const stage = () => screen.getByRole('application', { name: /Interactive technopark map/ });
const readout = () => screen.getByText(/^CENTER /).textContent;
const title = () => document.getElementById('sm-details-title')?.textContent;
const searchBox = () => screen.getByRole('textbox', { name: 'Search structure or address' });
const key = (k: string) => fireEvent.keyDown(stage(), { key: k });

describe('site map', () => {
  it('opens on the whole park with the Senate House selected and announced', () => {
    setup();
    expect(readout()).toBe('CENTER 100E / 200N // ZOOM 1.00');
    expect(title()).toBe('SENATE HOUSE');
    expect(screen.getByText('2.0 × 1.0 M / 2.00 M²')).toBeTruthy();
    expect(screen.getByText('100.0E / 195.5N')).toBeTruthy();
    expect(screen.getByText('SENATE HOUSE selected, OPERATIONAL')).toBeTruthy();
  });

  it('zooms, pans and fits from the keyboard; arrows do nothing at zoom 1', () => {
    const { heard } = setup();
    key('ArrowLeft');
    expect(readout()).toBe('CENTER 100E / 200N // ZOOM 1.00');
    key('+');
    key('=');
    expect(screen.getByText('150%')).toBeTruthy();
    key('ArrowLeft');
    expect(readout()).toBe('CENTER 92E / 200N // ZOOM 1.50');
    key('-');
    expect(readout()).toBe('CENTER 92E / 200N // ZOOM 1.25');
    key('Home');
    expect(readout()).toBe('CENTER 100E / 200N // ZOOM 1.00');
    expect(heard).toEqual(['click']);
  });

  it('searches, frames the result and turns the buildings layer back on', () => {
    setup();
    const buildings = screen.getByRole('switch', { name: /BUILDINGS/ });
    fireEvent.click(buildings);
    expect(buildings.getAttribute('aria-checked')).toBe('false');
    fireEvent.change(searchBox(), { target: { value: 'nothing here' } });
    expect(screen.getByText('NO MATCHING PARK OBJECTS')).toBeTruthy();
    fireEvent.change(searchBox(), { target: { value: 'gate' } });
    const results = screen.getByRole('list', { name: 'Search results' });
    fireEvent.click(within(results).getByRole('button', { name: /GATE CONTROL/ }));
    expect(buildings.getAttribute('aria-checked')).toBe('true');
    expect(title()).toBe('GATE CONTROL');
    expect(readout()).toBe('CENTER 101E / 368N // ZOOM 12.00');
    expect((searchBox() as HTMLInputElement).value).toBe('');
  });

  it('keeps the view between visits of the same run', () => {
    const store = new MapStateStore();
    const first = setup(store);
    fireEvent.click(
      within(screen.getByRole('list', { name: 'District index' })).getByRole('button', {
        name: /D-06/,
      }),
    );
    key('+');
    first.unmount();
    setup(store);
    expect(title()).toBe('REGIO INSULARIS');
    expect(readout()).toBe('CENTER 71E / 257N // ZOOM 1.65');
  });

  it('previews a route and raises the Skerrit of a structure with the upgrade cue', () => {
    const { heard, onSelectSectorSkerrit } = setup();
    fireEvent.change(searchBox(), { target: { value: 'custodia' } });
    fireEvent.click(
      within(screen.getByRole('list', { name: 'Search results' })).getByRole('button', {
        name: /CUSTODIA COMMAND/,
      }),
    );
    expect(screen.getByText('ASSIGNED SKERRIT')).toBeTruthy();
    heard.length = 0;
    fireEvent.click(screen.getByRole('button', { name: 'PREVIEW ROUTE' }));
    expect(screen.getByText(/SKR-1851 \/\/ APPROX\. \d+ M/)).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: /OPEN SKR-1851 CONTROL/ }));
    expect(heard).toEqual(['upgrade', 'upgrade']);
    expect(onSelectSectorSkerrit).toHaveBeenCalledWith('SKR-1851');
  });

  it('draws the plan text as HTML in the drawing, and a press on a name picks its structure', () => {
    setup();
    const drawing = document.querySelector<HTMLElement>('.sm-drawing');
    if (!drawing) throw new Error('no drawing');
    // SVG text would be laid out again on every frame of a zoom gesture.
    expect(drawing.querySelectorAll('text, tspan')).toHaveLength(0);
    for (const label of ['VIA PRINCIPALIS', 'D-03', 'MINERVALIS', 'SKR-1851', '50 M'])
      expect(within(drawing).getByText(label).closest('foreignObject')).not.toBeNull();
    fireEvent.click(within(drawing).getByText('GATE CONTROL'));
    expect(title()).toBe('GATE CONTROL');
  });

  it('undoes one level per Escape and ignores a held key', () => {
    const { onBack, heard } = setup();
    fireEvent.click(screen.getByRole('button', { name: 'PREVIEW ROUTE' }));
    fireEvent.change(searchBox(), { target: { value: 'via' } });
    heard.length = 0;
    const escape = (repeat = false) => fireEvent.keyDown(window, { key: 'Escape', repeat });
    escape();
    expect((searchBox() as HTMLInputElement).value).toBe('');
    escape(true);
    expect(screen.getByText('ILLUSTRATIVE ROUTE ACTIVE')).toBeTruthy();
    escape();
    expect(screen.queryByText('ILLUSTRATIVE ROUTE ACTIVE')).toBeNull();
    escape();
    expect(title()).toBe('REGIO CAPITOLINA');
    escape();
    expect(title()).toBe('SELECT A DISTRICT OR BUILDING');
    expect(screen.getByText('Full technopark overview selected')).toBeTruthy();
    expect(onBack).not.toHaveBeenCalled();
    escape();
    expect(onBack).toHaveBeenCalledTimes(1);
    expect(heard).toEqual(['click']);
  });
});
