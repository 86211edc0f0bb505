import { describe, expect, it, vi } from 'vitest';
import { BookingStore } from './bookingStore';
import type { TestDriveBooking } from './rentalRecords';

const booking: TestDriveBooking = {
  leaseId: 'l',
  slotId: 's',
  start: '2030-01-03T09:00:00+07:00',
  end: '2030-01-03T09:30:00+07:00',
  skerritId: 'SKR-9651',
  skerritName: 'RATLAB',
  image: null,
};

describe('bookingStore', () => {
  it('holds a booking for the bound token only', () => {
    const store = new BookingStore();
    const changed = vi.fn();
    store.subscribe(changed);
    store.bindToken('a');
    store.setBooking(booking, 'b');
    expect(store.getBooking('a')).toBeNull();
    store.setBooking(booking, 'a');
    expect(store.getBooking('a')).toBe(booking);
    expect(store.getBooking('b')).toBeNull();
    expect(changed).toHaveBeenCalledTimes(2);
  });

  it('clears the booking when another token is bound, not when the same one is', () => {
    const store = new BookingStore();
    store.bindToken('a');
    store.setBooking(booking, 'a');
    const changed = vi.fn();
    store.subscribe(changed);
    store.bindToken('a');
    expect(store.getBooking('a')).toBe(booking);
    expect(changed).not.toHaveBeenCalled();
    store.bindToken(null);
    expect(store.getBooking('a')).toBeNull();
    expect(store.getBooking(null)).toBeNull();
    expect(changed).toHaveBeenCalledTimes(1);
  });

  it('calls refresh listeners until they are removed, and a failing listener spares the rest', () => {
    const store = new BookingStore();
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const broken = vi.fn(() => {
      throw new Error('broken');
    });
    const refresh = vi.fn();
    store.onLeaseRefresh(broken);
    const off = store.onLeaseRefresh(refresh);
    store.requestLeaseRefresh();
    off();
    store.requestLeaseRefresh();
    expect(refresh).toHaveBeenCalledTimes(1);
    expect(broken).toHaveBeenCalledTimes(2);
    expect(error).toHaveBeenCalled();
  });
});
