// The test-drive strip of the main menu: no booking, a booking counting down to its slot, or a
// live slot whose click enters control.

import { useEffect } from 'react';
import { serviceClock, useServiceNow, type ServiceClock } from '../settings/clock';
import { interfaceCues } from '../settings/soundManager';
import { bookingStore as defaultStore, type BookingStore } from './bookingStore';
import { formatCountdown } from './formats';
import { bookingPhase } from './bookingPhase';
import type { TestDriveBooking } from './rentalRecords';
import type { PanelCues } from './panelCues';
import { useBooking } from './useRentals';
import './rentals.css';

export interface TestDriveStripProps {
  token: string | null;
  onOpenPanel: () => void;
  onEnterControl: (booking: TestDriveBooking) => void;
  cues?: PanelCues;
  store?: BookingStore;
  clock?: ServiceClock;
}

export function TestDriveStrip({
  token,
  onOpenPanel,
  onEnterControl,
  cues = interfaceCues,
  store = defaultStore,
  clock = serviceClock,
}: TestDriveStripProps) {
  const booking = useBooking(token, store);
  // The strip's clock ticks only while there is a booking to count down to.
  const now = useServiceNow(booking !== null, clock);
  const phase = booking ? bookingPhase(booking, now) : null;

  useEffect(() => {
    if (booking && phase === 'ended') store.setBooking(null, token);
  }, [booking, phase, store, token]);

  let small = 'DEMO STAGE';
  let title = 'FREE TEST DRIVE';
  let tone = 'idle';
  if (booking && phase === 'upcoming') {
    small = 'TEST DRIVE · ACCESS IN';
    title = formatCountdown(Date.parse(booking.start) - now);
    tone = 'countdown';
  } else if (booking && phase === 'live') {
    small = 'TEST DRIVE';
    title = 'ACCESS OPEN';
    tone = 'live';
  }

  return (
    <section className="test-drive-strip" aria-label="Test drives">
      <button
        type="button"
        className={`test-drive-strip-button test-drive-strip-button--${tone}`}
        onMouseEnter={cues.playHover}
        onMouseLeave={cues.playUnhover}
        onClick={() => {
          cues.playClick();
          if (booking && phase === 'live') onEnterControl(booking);
          else onOpenPanel();
        }}
      >
        <span className="test-drive-strip-small">{small}</span>
        <span className="test-drive-strip-title">{title}</span>
        <span className="test-drive-strip-arrow" aria-hidden="true">
          ›
        </span>
      </button>
    </section>
  );
}
