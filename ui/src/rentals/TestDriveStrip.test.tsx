import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ServiceClock } from '../settings/clock';
import { BookingStore } from './bookingStore';
import type { TestDriveBooking } from './rentalRecords';
import { TestDriveStrip } from './TestDriveStrip';

const NOW = Date.parse('2030-01-02T12:00:00.000+07:00');

function booking(startOffset: number, length = 30 * 60_000): TestDriveBooking {
  return {
    leaseId: 'l',
    slotId: 's',
    start: new Date(NOW + startOffset).toISOString(),
    end: new Date(NOW + startOffset + length).toISOString(),
    skerritId: 'SKR-9651',
    skerritName: 'RATLAB',
    image: null,
  };
}

function setup(initial: TestDriveBooking | null) {
  const store = new BookingStore();
  store.bindToken('tok');
  store.setBooking(initial, 'tok');
  const onOpenPanel = vi.fn();
  const onEnterControl = vi.fn();
  const cues = { playClick: vi.fn(), playHover: vi.fn(), playUnhover: vi.fn() };
  render(
    <TestDriveStrip
      token="tok"
      store={store}
      clock={new ServiceClock(() => performance.now(), Date.now)}
      cues={cues}
      onOpenPanel={onOpenPanel}
      onEnterControl={onEnterControl}
    />,
  );
  const strip = () => screen.getByRole('button');
  return { store, onOpenPanel, onEnterControl, cues, strip };
}

beforeEach(() => {
  vi.useFakeTimers({ now: NOW });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('test-drive strip', () => {
  it('offers the free test drive without a booking, with cues', () => {
    const { strip, onOpenPanel, cues } = setup(null);
    expect(strip().textContent).toContain('DEMO STAGE');
    expect(strip().textContent).toContain('FREE TEST DRIVE');
    fireEvent.mouseEnter(strip());
    fireEvent.mouseLeave(strip());
    fireEvent.click(strip());
    expect(
      [cues.playHover, cues.playUnhover, cues.playClick].map((c) => c.mock.calls.length),
    ).toEqual([1, 1, 1]);
    expect(onOpenPanel).toHaveBeenCalledTimes(1);
  });

  it('counts down to the slot, opens the panel, then reads ACCESS OPEN and enters control', async () => {
    const booked = booking(86_400_000 + 2_000);
    const { strip, onOpenPanel, onEnterControl } = setup(booked);
    expect(strip().textContent).toContain('TEST DRIVE · ACCESS IN');
    expect(strip().textContent).toContain('01D 00:00:02');
    fireEvent.click(strip());
    expect(onOpenPanel).toHaveBeenCalledTimes(1);
    await act(() => vi.advanceTimersByTimeAsync(86_400_000 + 1_000));
    expect(strip().textContent).toContain('00:00:01');
    await act(() => vi.advanceTimersByTimeAsync(1_000));
    expect(strip().textContent).toContain('ACCESS OPEN');
    fireEvent.click(strip());
    expect(onEnterControl).toHaveBeenCalledWith(booked);
    expect(onOpenPanel).toHaveBeenCalledTimes(1);
  });

  it('clears the booking when it ends and returns to the free test drive', async () => {
    const { strip, store } = setup(booking(-1_000, 3_000));
    expect(strip().textContent).toContain('ACCESS OPEN');
    await act(() => vi.advanceTimersByTimeAsync(2_000));
    expect(store.getBooking('tok')).toBeNull();
    expect(strip().textContent).toContain('FREE TEST DRIVE');
  });
});
