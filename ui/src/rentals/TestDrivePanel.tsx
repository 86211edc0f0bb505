// The test-drive panel: a modal dialog over the main menu in which the operator chooses a unit,
// books a free slot and follows the countdown to it.

import { useCallback, useEffect, useRef, useState } from 'react';
import { serviceClock as defaultClock, useServiceNow, type ServiceClock } from '../settings/clock';
import { interfaceCues } from '../settings/soundManager';
import { bookingStore as defaultStore, type BookingStore } from './bookingStore';
import { bookingPhase } from './bookingPhase';
import { formatClockTag, formatCountdown, formatSlotText, type ClockChoice } from './formats';
import type { PanelCues } from './panelCues';
import { rentalClient as defaultClient } from './platformRentals';
import type { RentalClient } from './rentalClient';
import type { TestDriveBooking, TestDriveUnit } from './rentalRecords';
import { ScheduleView } from './ScheduleView';
import { UnitChoice } from './UnitChoice';
import { TEST_DRIVE_UNITS } from './units';
import { useBooking } from './useRentals';
import './rentals.css';

// The clock choice lasts for this run of the program; it is not stored.
let lastClockChoice: ClockChoice = 'tavrune';

export interface TestDrivePanelProps {
  token: string | null;
  isAuthenticated: boolean;
  /** Starts the sign-in; the panel stays open. */
  onSignIn: () => void;
  onEnterControl: (booking: TestDriveBooking) => void;
  onClose: () => void;
  units?: readonly TestDriveUnit[];
  client?: Pick<RentalClient, 'fetchWeekSchedule' | 'bookSlot'>;
  store?: BookingStore;
  clock?: ServiceClock;
  cues?: PanelCues;
}

type Step = 'skerrit' | 'schedule';

const FOCUSABLE =
  'button:not([disabled]), [href], input:not([disabled]), [tabindex]:not([tabindex="-1"])';

export function TestDrivePanel({
  token,
  isAuthenticated,
  onSignIn,
  onEnterControl,
  onClose,
  units = TEST_DRIVE_UNITS,
  client = defaultClient,
  store = defaultStore,
  clock = defaultClock,
  cues = interfaceCues,
}: TestDrivePanelProps) {
  const [step, setStep] = useState<Step>('skerrit');
  const [unit, setUnit] = useState<TestDriveUnit | null>(null);
  const [clockChoice, setClockChoice] = useState<ClockChoice>(lastClockChoice);
  const booking = useBooking(token, store);
  const now = useServiceNow(true, clock);
  const readNow = useCallback(() => clock.now(), [clock]);
  const dialog = useRef<HTMLDivElement>(null);
  const closeRef = useRef(onClose);
  useEffect(() => {
    closeRef.current = onClose;
  }, [onClose]);

  const chooseClock = useCallback((choice: ClockChoice) => {
    lastClockChoice = choice;
    setClockChoice(choice);
  }, []);

  // The dialog takes the focus, and its Escape comes before any other Escape handling.
  useEffect(() => {
    dialog.current?.focus();
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      event.preventDefault();
      event.stopImmediatePropagation();
      if (!event.repeat) closeRef.current();
    };
    window.addEventListener('keydown', onKeyDown, true);
    return () => {
      window.removeEventListener('keydown', onKeyDown, true);
    };
  }, []);

  // Tab stays inside the dialog.
  const onDialogKey = (event: React.KeyboardEvent<HTMLDivElement>) => {
    if (event.key !== 'Tab' || !dialog.current) return;
    const items = [...dialog.current.querySelectorAll<HTMLElement>(FOCUSABLE)];
    const first = items[0];
    const last = items[items.length - 1];
    if (!first || !last) return;
    const active = document.activeElement;
    if (event.shiftKey && (active === first || active === dialog.current)) {
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && active === last) {
      event.preventDefault();
      first.focus();
    }
  };

  let body;
  if (booking) {
    body = (
      <BookedView
        booking={booking}
        now={now}
        clockChoice={clockChoice}
        cues={cues}
        onDone={onClose}
        onEnterControl={() => {
          onEnterControl(booking);
        }}
      />
    );
  } else if (step === 'schedule' && unit) {
    body = (
      <ScheduleView
        unit={unit}
        token={token}
        isAuthenticated={isAuthenticated}
        now={now}
        readNow={readNow}
        clockChoice={clockChoice}
        onClockChoice={chooseClock}
        onBack={() => {
          setStep('skerrit');
        }}
        onSignIn={onSignIn}
        client={client}
        store={store}
        cues={cues}
      />
    );
  } else {
    body = (
      <UnitChoice
        units={units}
        chosen={unit}
        onChoose={setUnit}
        onNext={() => {
          setStep('schedule');
        }}
        cues={cues}
      />
    );
  }

  return (
    <div
      className="td-backdrop"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div
        ref={dialog}
        className="td-panel"
        role="dialog"
        aria-modal="true"
        aria-labelledby="td-heading"
        tabIndex={-1}
        onKeyDown={onDialogKey}
      >
        <header className="td-header">
          <h2 id="td-heading" className="td-heading">
            {booking ? 'TEST DRIVE BOOKED' : 'FREE TEST DRIVE'}
          </h2>
          <span className="td-tag">DEMO STAGE</span>
          <button type="button" className="td-close" aria-label="Close" onClick={onClose}>
            ×
          </button>
        </header>
        {body}
      </div>
    </div>
  );
}

interface BookedViewProps {
  booking: TestDriveBooking;
  now: number;
  clockChoice: ClockChoice;
  cues: PanelCues;
  onDone: () => void;
  onEnterControl: () => void;
}

function BookedView({ booking, now, clockChoice, cues, onDone, onEnterControl }: BookedViewProps) {
  const start = Date.parse(booking.start);
  const live = bookingPhase(booking, now) === 'live';
  return (
    <>
      <div className="td-body td-booked">
        <span className="td-unit-line">
          {booking.skerritName.toUpperCase()} <span className="td-dim">{booking.skerritId}</span>
        </span>
        <span className="td-booked-slot">
          {formatSlotText(start, Date.parse(booking.end), clockChoice)}
        </span>
        <span className="td-clock-tag">{formatClockTag(clockChoice, start)}</span>
        <div className={live ? 'td-access td-access--live' : 'td-access'}>
          <span className="td-access-label">{live ? 'ACCESS' : 'ACCESS IN'}</span>
          <span className="td-access-value">{live ? 'OPEN' : formatCountdown(start - now)}</span>
        </div>
        <p className="td-access-note">
          {live ? 'YOUR SLOT IS LIVE' : 'SKERRIT CONTROL OPENS WHEN YOUR SLOT STARTS'}
        </p>
      </div>
      <footer className="td-footer td-footer--booked">
        <span className="td-price">FREE</span>
        {live ? (
          <button
            type="button"
            className="td-action td-action--live"
            onClick={() => {
              cues.playClick();
              onEnterControl();
            }}
          >
            SKERRIT CONTROL
          </button>
        ) : (
          <button type="button" className="td-action" onClick={onDone}>
            DONE
          </button>
        )}
      </footer>
    </>
  );
}
