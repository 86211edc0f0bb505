import { act, cleanup, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ServiceClock } from './clock';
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

/** A reduced-motion setting that the test switches while the panel is shown. */
function switchableMotion(reduce: boolean) {
  const listeners = new Set<() => void>();
  vi.stubGlobal(
    'matchMedia',
    vi.fn(() => ({
      get matches() {
        return reduce;
      },
      addEventListener: (_: string, listener: () => void) => listeners.add(listener),
      removeEventListener: (_: string, listener: () => void) => listeners.delete(listener),
    })),
  );
  return (next: boolean) => {
    reduce = next;
    act(() => {
      listeners.forEach((listener) => {
        listener();
      });
    });
  };
}

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  vi.useRealTimers();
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

  describe('the sweeping second hand follows the service clock', () => {
    const START = Date.parse('2030-01-01T17:00:15.560Z');
    const setUp = (reduce: boolean) => {
      vi.useFakeTimers();
      const setReduced = switchableMotion(reduce);
      let mono = 1000;
      const clock = new ServiceClock(
        () => mono,
        () => START + mono - 1000,
      );
      const { container } = render(<ConditionsPanel clock={clock} />);
      const hand = () => container.querySelector<SVGElement>('.clock-hand--second')!;
      const seconds = () => container.querySelector('time small')!.textContent;
      const advance = (ms: number) => {
        mono += ms;
      };
      return { clock, hand, seconds, advance, setReduced, mono: () => mono };
    };

    it('re-phases when the clock takes a new anchor, restarting the sweep', () => {
      const { clock, hand, seconds, mono } = setUp(false);
      const before = hand();
      expect(before.style.animationDelay).toBe('-15.5s');
      act(() => {
        clock.accept({
          server: Date.parse('2030-01-01T17:00:42.130Z'),
          mono: mono(),
          uncertainty: 4,
        });
      });
      expect(seconds()).toBe(':42');
      expect(hand().style.animationDelay).toBe('-42.125s');
      // A changed delay alone would not move a running animation: the hand starts anew.
      expect(hand()).not.toBe(before);
    });

    it('re-phases when reduced motion is switched off later', () => {
      const { hand, advance, setReduced } = setUp(true);
      expect(hand().classList.contains('clock-hand--sweep')).toBe(false);
      advance(7_000);
      setReduced(false);
      expect(hand().classList.contains('clock-hand--sweep')).toBe(true);
      expect(hand().style.animationDelay).toBe('-22.5s');
    });

    it('keeps its phase across ordinary ticks', () => {
      const { hand, advance } = setUp(false);
      const before = hand();
      advance(3_000);
      act(() => {
        vi.advanceTimersByTime(3_000);
      });
      expect(hand()).toBe(before);
      expect(hand().style.animationDelay).toBe('-15.5s');
    });
  });
});
