// The second step of the test-drive panel: a week of service days, the free slots of the chosen
// day in either clock, and the booking of one of them.

import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { isAbort, TavruneApiError } from '../session';
import type { BookingStore } from './bookingStore';
import {
  formatClockTag,
  formatDate,
  formatSlotLength,
  formatSlotText,
  formatTime,
  formatWeekLabel,
  formatWeekday,
  upcomingSlots,
  type ClockChoice,
} from './formats';
import { PanelFooter } from './PanelFooter';
import type { PanelCues } from './panelCues';
import type { RentalClient } from './rentalClient';
import type { ScheduleDay, ScheduleSlot, TestDriveUnit } from './rentalRecords';
import { MAX_WEEK_OFFSET, windowDayStarts, windowStartFor } from './schedule';
import {
  BOOKING_FAILED,
  canBook,
  dayStatus,
  firstOpenDay,
  takenLabel,
  type BookingState,
  type LoadState,
} from './scheduleView';

interface Keyed<T> {
  key: string;
  value: T;
}

interface LoadResult {
  key: string;
  state: 'ready' | 'error';
  days: ScheduleDay[];
  /** The day selected when the week arrives. */
  firstDay: number;
}

interface BookingRun {
  token: string | null;
  state: BookingState;
  message: string;
}

export interface ScheduleViewProps {
  unit: TestDriveUnit;
  token: string | null;
  isAuthenticated: boolean;
  /** Service now, refreshed every whole second. */
  now: number;
  /** Service now at the moment of asking. */
  readNow: () => number;
  clockChoice: ClockChoice;
  onClockChoice: (choice: ClockChoice) => void;
  onBack: () => void;
  onSignIn: () => void;
  client: Pick<RentalClient, 'fetchWeekSchedule' | 'bookSlot'>;
  store: BookingStore;
  cues: PanelCues;
}

export function ScheduleView({
  unit,
  token,
  isAuthenticated,
  now,
  readNow,
  clockChoice,
  onClockChoice,
  onBack,
  onSignIn,
  client,
  store,
  cues,
}: ScheduleViewProps) {
  const [weekOffset, setWeekOffset] = useState(0);
  const [reload, setReload] = useState(0);
  const [loaded, setLoaded] = useState<LoadResult | null>(null);
  const [dayChoice, setDayChoice] = useState<Keyed<number> | null>(null);
  const [selection, setSelection] = useState<Keyed<ScheduleSlot | null> | null>(null);
  const [run, setRun] = useState<BookingRun>({ token, state: 'idle', message: '' });
  const running = useRef<AbortController | null>(null);

  // Worked out from the ticking clock: at service midnight the window moves on and reloads.
  const windowStart = windowStartFor(now, weekOffset);
  const dayStarts = windowDayStarts(windowStart);
  // Every load is for one unit, window, token and reload; what belongs to an older load is
  // not shown (a new load starts with no week and no selection).
  const loadKey = JSON.stringify([unit.id, windowStart, token, reload]);
  const current = loaded?.key === loadKey ? loaded : null;
  const loadState: LoadState = current ? current.state : 'loading';
  const days = current?.days ?? [];
  const selectedDay = dayChoice?.key === loadKey ? dayChoice.value : (current?.firstDay ?? 0);
  const selected = selection?.key === loadKey ? selection.value : null;
  // A booking belongs to the token it was made with.
  const bookingState: BookingState = run.token === token ? run.state : 'idle';
  const booking = bookingState === 'booking';

  useEffect(() => {
    const controller = new AbortController();
    client.fetchWeekSchedule(unit.id, windowStart, token, controller.signal).then(
      (week) => {
        if (controller.signal.aborted) return;
        setLoaded({
          key: loadKey,
          state: 'ready',
          days: week,
          firstDay: firstOpenDay(week, readNow()),
        });
      },
      (error: unknown) => {
        if (controller.signal.aborted || isAbort(error)) return;
        console.warn('[RENTALS] The week schedule could not be loaded.', error);
        setLoaded({ key: loadKey, state: 'error', days: [], firstDay: 0 });
      },
    );
    return () => {
      controller.abort();
    };
  }, [client, unit.id, windowStart, token, loadKey, readNow]);

  // A running booking is cancelled when the token changes and when the view goes.
  useEffect(
    () => () => {
      running.current?.abort();
      running.current = null;
    },
    [token],
  );

  const select = (slot: ScheduleSlot | null) => {
    setSelection({ key: loadKey, value: slot });
  };

  const changeWeek = (delta: number) => {
    if (booking) return;
    cues.playClick();
    setWeekOffset((offset) => Math.min(MAX_WEEK_OFFSET, Math.max(0, offset + delta)));
  };

  const book = () => {
    cues.playClick();
    if (token === null || !canBook(selected, now, bookingState)) return;
    const slot = selected;
    setRun({ token, state: 'booking', message: '' });
    const controller = new AbortController();
    running.current = controller;
    client.bookSlot(unit, slot, token, controller.signal).then(
      (made) => {
        if (controller.signal.aborted) return;
        running.current = null;
        store.setBooking(made, token);
        store.requestLeaseRefresh();
        setRun({ token, state: 'idle', message: '' });
      },
      (error: unknown) => {
        if (controller.signal.aborted) return;
        running.current = null;
        const message = error instanceof TavruneApiError ? error.message : BOOKING_FAILED;
        setRun({ token, state: 'failed', message });
        store.requestLeaseRefresh();
        if (error instanceof TavruneApiError && error.status === 409) setReload((n) => n + 1);
      },
    );
  };

  const day = days[selectedDay];
  const upcoming = upcomingSlots(day, now);
  const selectedStart = selected ? Date.parse(selected.start) : Number.NaN;

  const onClockKey = (event: KeyboardEvent<HTMLDivElement>) => {
    const next =
      event.key === 'ArrowLeft' ? 'tavrune' : event.key === 'ArrowRight' ? 'local' : null;
    if (next === null) return;
    event.preventDefault();
    if (next !== clockChoice) {
      cues.playClick();
      onClockChoice(next);
    }
    event.currentTarget.querySelector<HTMLButtonElement>(`[data-clock="${next}"]`)?.focus();
  };

  let slotArea;
  if (loadState === 'loading') {
    slotArea = <p className="td-slots-note">LOADING SCHEDULE…</p>;
  } else if (loadState === 'error') {
    slotArea = (
      <div className="td-slots-note td-slots-note--error">
        <span>SCHEDULE UNAVAILABLE</span>
        <button
          type="button"
          className="td-retry"
          onClick={() => {
            cues.playClick();
            setReload((n) => n + 1);
          }}
        >
          RETRY
        </button>
      </div>
    );
  } else if (upcoming.length === 0) {
    slotArea = <p className="td-slots-note">NO SLOTS LEFT THIS DAY</p>;
  } else {
    slotArea = (
      <ul className="td-slots" aria-label="Slots">
        {upcoming.map((slot) => {
          const isSelected = selected?.id === slot.id;
          return (
            <li key={slot.id}>
              <button
                type="button"
                className={
                  !slot.available
                    ? 'td-slot td-slot--taken'
                    : isSelected
                      ? 'td-slot td-slot--selected'
                      : 'td-slot'
                }
                disabled={!slot.available || booking}
                aria-pressed={slot.available ? isSelected : undefined}
                onClick={() => {
                  cues.playClick();
                  setRun({ token, state: 'idle', message: '' });
                  select(isSelected ? null : slot);
                }}
              >
                <span className="td-slot-time">
                  {formatTime(Date.parse(slot.start), clockChoice)}
                </span>
                <span className="td-slot-state">
                  {!slot.available ? takenLabel(slot) : isSelected ? 'SELECTED' : 'OPEN'}
                </span>
              </button>
            </li>
          );
        })}
      </ul>
    );
  }

  return (
    <>
      <div className="td-body">
        <div className="td-schedule-top">
          <button
            type="button"
            className="td-back"
            aria-label="Back to the Skerrit choice"
            onClick={() => {
              cues.playClick();
              onBack();
            }}
          >
            ‹ BACK
          </button>
          <span className="td-unit-line">
            {unit.name} <span className="td-dim">{unit.id}</span>
          </span>
          <div className="td-week">
            <button
              type="button"
              className="td-week-step"
              aria-label="Previous week"
              disabled={weekOffset === 0}
              onClick={() => {
                changeWeek(-1);
              }}
            >
              ‹
            </button>
            <span className="td-week-label">{formatWeekLabel(dayStarts)}</span>
            <button
              type="button"
              className="td-week-step"
              aria-label="Next week"
              disabled={weekOffset === MAX_WEEK_OFFSET}
              onClick={() => {
                changeWeek(1);
              }}
            >
              ›
            </button>
          </div>
        </div>
        <div className="td-days" role="group" aria-label="Days">
          {dayStarts.map((start, index) => {
            const status = dayStatus(days[index], loadState, now);
            return (
              <button
                key={start}
                type="button"
                className={index === selectedDay ? 'td-day td-day--selected' : 'td-day'}
                disabled={loadState !== 'ready'}
                aria-pressed={index === selectedDay}
                onClick={() => {
                  if (booking) return;
                  cues.playClick();
                  setDayChoice({ key: loadKey, value: index });
                  select(null);
                }}
              >
                <span className="td-day-name">
                  {weekOffset === 0 && index === 0 ? 'TODAY' : formatWeekday(start)}
                </span>
                <span className="td-day-date">{formatDate(start)}</span>
                <span
                  className={
                    status === 'FULL'
                      ? 'td-day-status td-day-status--full'
                      : status.endsWith('OPEN')
                        ? 'td-day-status td-day-status--open'
                        : 'td-day-status'
                  }
                >
                  {status}
                </span>
              </button>
            );
          })}
        </div>
        <div className="td-slots-head">
          <span className="td-label">{formatSlotLength(days)}</span>
          <div className="td-clock" role="radiogroup" aria-label="Clock" onKeyDown={onClockKey}>
            {(
              [
                ['tavrune', 'TAVRUNE'],
                ['local', 'YOUR TIME'],
              ] as const
            ).map(([choice, label]) => (
              <button
                key={choice}
                type="button"
                role="radio"
                data-clock={choice}
                aria-checked={clockChoice === choice}
                tabIndex={clockChoice === choice ? 0 : -1}
                className={
                  clockChoice === choice ? 'td-clock-option td-clock-option--on' : 'td-clock-option'
                }
                onClick={() => {
                  if (clockChoice === choice) return;
                  cues.playClick();
                  onClockChoice(choice);
                }}
              >
                {label}
              </button>
            ))}
          </div>
        </div>
        {slotArea}
      </div>
      <PanelFooter
        label={selected ? 'SELECTED SLOT' : 'NO SLOT SELECTED'}
        value={
          selected ? formatSlotText(selectedStart, Date.parse(selected.end), clockChoice) : null
        }
        hint="CHOOSE A TIME ABOVE"
        extra={
          <>
            {selected ? (
              <span className="td-clock-tag">{formatClockTag(clockChoice, selectedStart)}</span>
            ) : null}
            {bookingState === 'failed' ? (
              <span className="td-error" role="alert">
                {run.message}
              </span>
            ) : null}
          </>
        }
        action={
          isAuthenticated ? (
            <button
              type="button"
              className="td-action"
              disabled={token === null || !canBook(selected, now, bookingState)}
              onClick={book}
            >
              {booking ? 'BOOKING…' : 'BOOK TEST DRIVE'}
            </button>
          ) : (
            <button
              type="button"
              className="td-action"
              onClick={() => {
                cues.playClick();
                onSignIn();
              }}
            >
              SIGN IN TO BOOK
            </button>
          )
        }
      />
    </>
  );
}
