import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { MainMenu, type MenuChoice } from './MainMenu';
import { menuSkeletonMarkup } from './menuSkeleton';

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

function renderMenu() {
  vi.stubGlobal(
    'matchMedia',
    vi.fn(() => ({ matches: true, addEventListener: vi.fn(), removeEventListener: vi.fn() })),
  );
  const order: string[] = [];
  const cues = {
    playClick: vi.fn(() => order.push('click')),
    playHover: vi.fn(() => order.push('hover')),
    playUnhover: vi.fn(() => order.push('unhover')),
    playWarning: vi.fn(() => order.push('warning')),
  };
  const onChoose = vi.fn((choice: MenuChoice) => order.push(`choose ${choice}`));
  render(
    <MainMenu
      isAuthenticated={false}
      operatorName={null}
      subject={null}
      badge={null}
      signInUrl="http://127.0.0.1:1/signin"
      onSignInOperation={vi.fn()}
      onChoose={onChoose}
      authToken={null}
      onEnterTestDrive={vi.fn()}
      onSelectTestDrive={vi.fn()}
      cues={cues}
      serviceNow={Date.parse('2030-01-01T17:00:00Z')}
    />,
  );
  return { order, onChoose };
}

describe('main menu navigation', () => {
  it('lists the five entries with their descriptions under the navigation label', () => {
    renderMenu();
    const nav = screen.getByRole('navigation', { name: 'Helmbay navigation' });
    const entries = within(nav).getAllByRole('button');
    expect(entries.map((e) => e.querySelector('.nav-title')?.textContent)).toEqual([
      'SKERRIT CONTROL',
      'UPGRADE WORKSHOP',
      'QUENMOR MAP',
      'HELMBAY SETTINGS',
      'EXIT APP',
    ]);
    expect(entries[4]!.textContent).toContain(
      'TERMINATE SESSION, KEEP SKERRIT ONLINE, DISABLE LIVE VIDEO',
    );
  });

  it.each<[string, MenuChoice, string]>([
    ['SKERRIT CONTROL', 'cockpit', 'click'],
    ['UPGRADE WORKSHOP', 'workshop', 'click'],
    ['QUENMOR MAP', 'map', 'click'],
    ['HELMBAY SETTINGS', 'settings', 'click'],
    ['EXIT APP', 'exit', 'warning'],
  ])('%s plays hover, unhover and its %s cue before the choice', (title, choice, cue) => {
    const { order } = renderMenu();
    const entry = screen.getByRole('button', { name: new RegExp(title) });
    fireEvent.mouseEnter(entry);
    fireEvent.mouseLeave(entry);
    fireEvent.click(entry);
    expect(order).toEqual(['hover', 'unhover', cue, `choose ${choice}`]);
  });

  it('shows the version footer and the conditions panel', () => {
    renderMenu();
    expect(screen.getByText('TAVRUNE HELMBAY // v0.1.35')).toBeTruthy();
    expect(screen.getByRole('region', { name: 'Quenmor conditions' })).toBeTruthy();
  });
});

/** Elements, sorted attributes and text: the same for markup however its attributes were set. */
function shape(node: Element | null | undefined): string {
  if (!node) return 'missing';
  const attributes = [...node.attributes]
    .map((a) => `${a.name}=${a.value}`)
    .sort()
    .join(' ');
  const inside = [...node.childNodes]
    .map((child) => (child instanceof Element ? shape(child) : (child.textContent ?? '')))
    .join('');
  return `<${node.tagName.toLowerCase()} ${attributes}>${inside}</>`;
}

describe("the entry page's static menu", () => {
  it('is the live menu without its state, and inert', () => {
    renderMenu();
    const skeleton = document.createElement('div');
    skeleton.innerHTML = menuSkeletonMarkup();
    for (const part of ['.menu-backdrop', '.brand', '.menu-intro', '.menu-footer']) {
      expect(shape(skeleton.querySelector(part)), part).toBe(shape(document.querySelector(part)));
    }
    // The entries look the same inside, but are no buttons until the live menu is in place.
    const liveEntries = [...document.querySelectorAll('.nav-entry')];
    const stillEntries = [...skeleton.querySelectorAll('.nav-entry')];
    expect(stillEntries.map((e) => e.tagName)).toEqual(liveEntries.map(() => 'DIV'));
    expect(stillEntries.map((e) => [e.className, ...[...e.children].map(shape)])).toEqual(
      liveEntries.map((e) => [e.className, ...[...e.children].map(shape)]),
    );
    const screenRoot = skeleton.querySelector('.menu-screen');
    expect(screenRoot?.hasAttribute('inert')).toBe(true);
    // Nothing that needs the session or the clock: no access button, conditions or strip.
    expect(skeleton.querySelectorAll('button, a, input, [tabindex]')).toHaveLength(0);
    expect(skeleton.querySelector('.conditions')).toBeNull();
  });
});
