import { cleanup, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ConditionsPanel } from './ConditionsPanel';

function reducedMotion(reduce: boolean) {
  vi.stubGlobal(
    'matchMedia',
    vi.fn(() => ({
      matches: reduce,
      addEventListener: vi.fn(),
      removeEventListener: vi.fn(),
    })),
  );
}

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

const readingValues = () =>
  within(screen.getByRole('list', { name: 'Environmental telemetry channels' }))
    .getAllByRole('listitem')
    .map((item) => item.querySelector('.reading-value')?.textContent);

describe('QUENMOR CONDITIONS', () => {
  it('shows the service date and time of the instant', () => {
    reducedMotion(true);
    render(<ConditionsPanel serviceNow={Date.parse('2030-01-01T17:00:00Z')} />);
    const panel = screen.getByRole('region', { name: 'Quenmor conditions' });
    expect(panel.textContent).toContain('02 IANUARIUS 3152');
    const time = panel.querySelector('time')!;
    expect(time.textContent).toBe('00:00:00');
    expect(time.getAttribute('datetime')).toBe('2030-01-01T17:00:00.000Z');
  });

  it('with reduced motion shows the readings at once and sets the second hand per tick', () => {
    reducedMotion(true);
    const { container } = render(
      <ConditionsPanel serviceNow={Date.parse('2030-01-01T17:00:15Z')} />,
    );
    expect(readingValues()).toEqual(['31.4°C', '18%', '12KM/H', '6.2INDEX']);
    const second = container.querySelector<SVGElement>('.clock-hand--second')!;
    expect(second.classList.contains('clock-hand--sweep')).toBe(false);
    expect(second.style.transform).toBe('rotate(90deg)');
  });

  it('otherwise counts the readings up from zero and sweeps the second hand', () => {
    reducedMotion(false);
    const { container } = render(
      <ConditionsPanel serviceNow={Date.parse('2030-01-01T17:00:15.560Z')} />,
    );
    expect(readingValues()).toEqual(['0.0°C', '0%', '0KM/H', '0.0INDEX']);
    const second = container.querySelector<SVGElement>('.clock-hand--second')!;
    expect(second.classList.contains('clock-hand--sweep')).toBe(true);
    expect(second.style.animationDelay).toBe('-15.5s');
  });
});
