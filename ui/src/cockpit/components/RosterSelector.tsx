import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type ReactElement,
} from 'react';
import { createPortal } from 'react-dom';

import { useServiceNow } from '../../settings/clock/useServiceNow';
import { rosterListPlacement, rosterStateLabel, type LinkTone } from '../access/access';
import { hoverCues, useCues } from '../../shared/cues';
import type { CockpitSkerrit } from '../types';

function Portrait({
  skerrit,
  failed,
  onFail,
}: {
  skerrit: CockpitSkerrit | null;
  failed: boolean;
  onFail: () => void;
}) {
  const url = skerrit?.image?.url;
  if (!url || failed) {
    return (
      <span className="roster-portrait roster-portrait-generic" aria-hidden="true">
        <svg viewBox="0 0 24 24" width="22" height="22">
          <rect
            x="4"
            y="8"
            width="16"
            height="9"
            rx="2"
            fill="none"
            stroke="currentColor"
            strokeWidth="1.5"
          />
          <circle cx="8" cy="19" r="2" fill="currentColor" />
          <circle cx="16" cy="19" r="2" fill="currentColor" />
          <path d="M12 8V4M9 4h6" stroke="currentColor" strokeWidth="1.5" />
        </svg>
      </span>
    );
  }
  return <img className="roster-portrait" src={url} alt="" onError={onFail} />;
}

export interface RosterSelectorProps {
  readonly skerrit: CockpitSkerrit | null;
  readonly roster: readonly CockpitSkerrit[];
  readonly statusText: string;
  readonly statusTone: LinkTone;
  readonly onSelect: (id: string) => void;
  /** Told whether the list is open, so the cockpit's Escape leaves it alone. */
  readonly onOpenChange?: (open: boolean) => void;
}

/** The open Skerrit's plate; with several Skerrits a button that opens the roster list. */
export function RosterSelector(props: RosterSelectorProps): ReactElement {
  const { skerrit, roster, statusText, statusTone, onSelect, onOpenChange } = props;
  const cues = useCues();
  const [open, setOpen] = useState(false);
  // A portrait that failed once is not retried while the cockpit is open.
  const [failed, setFailed] = useState<ReadonlySet<string>>(() => new Set());
  const buttonRef = useRef<HTMLButtonElement>(null);
  const listRef = useRef<HTMLDivElement>(null);
  const [place, setPlace] = useState<{ left: number; top: number; width: number } | null>(null);
  const now = useServiceNow(open);

  const markFailed = useCallback((id: string) => {
    setFailed((prev) => (prev.has(id) ? prev : new Set(prev).add(id)));
  }, []);

  const setOpenState = useCallback(
    (next: boolean) => {
      setOpen(next);
      onOpenChange?.(next);
    },
    [onOpenChange],
  );

  const place_ = useCallback(() => {
    const button = buttonRef.current;
    if (!button) return;
    const rect = button.getBoundingClientRect();
    setPlace(
      rosterListPlacement(
        { left: rect.left, bottom: rect.bottom, width: rect.width },
        window.innerWidth,
      ),
    );
  }, []);

  useLayoutEffect(() => {
    if (!open) return undefined;
    place_();
    window.addEventListener('resize', place_);
    window.addEventListener('scroll', place_, true);
    return () => {
      window.removeEventListener('resize', place_);
      window.removeEventListener('scroll', place_, true);
    };
  }, [open, place_]);

  useEffect(() => {
    if (!open) return undefined;
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      // Only the list closes: the cockpit must not also leave.
      event.stopImmediatePropagation();
      event.preventDefault();
      setOpenState(false);
      buttonRef.current?.focus();
    };
    const onPointer = (event: PointerEvent) => {
      const target = event.target as Node | null;
      if (target && (listRef.current?.contains(target) || buttonRef.current?.contains(target)))
        return;
      setOpenState(false);
    };
    window.addEventListener('keydown', onKey, true);
    window.addEventListener('pointerdown', onPointer, true);
    return () => {
      window.removeEventListener('keydown', onKey, true);
      window.removeEventListener('pointerdown', onPointer, true);
    };
  }, [open, setOpenState]);

  useEffect(() => {
    if (open)
      listRef.current
        ?.querySelector<HTMLElement>('[aria-selected="true"], [role="option"]')
        ?.focus();
  }, [open]);

  const plate = (
    <>
      <Portrait
        skerrit={skerrit}
        failed={skerrit ? failed.has(skerrit.id) : false}
        onFail={() => {
          if (skerrit) markFailed(skerrit.id);
        }}
      />
      <span className="roster-text">
        <span className="roster-name">{skerrit?.name ?? 'NO SKERRIT'}</span>
        <span className="roster-id">{skerrit?.id ?? '--'}</span>
      </span>
      <span className={`roster-status roster-status-${statusTone}`}>
        <span className="status-dot" aria-hidden="true" />
        {statusText}
      </span>
    </>
  );

  if (roster.length <= 1) {
    return <div className="roster-plate">{plate}</div>;
  }

  const choose = (id: string) => {
    cues.playClick();
    onSelect(id);
    setOpenState(false);
    buttonRef.current?.focus();
  };

  const onListKey = (event: React.KeyboardEvent<HTMLDivElement>) => {
    const options = [...(listRef.current?.querySelectorAll<HTMLElement>('[role="option"]') ?? [])];
    const index = options.indexOf(document.activeElement as HTMLElement);
    let next = -1;
    if (event.key === 'ArrowDown') next = Math.min(options.length - 1, index + 1);
    else if (event.key === 'ArrowUp') next = Math.max(0, index - 1);
    else if (event.key === 'Home') next = 0;
    else if (event.key === 'End') next = options.length - 1;
    if (next >= 0) {
      event.preventDefault();
      // Arrow keys move in the list instead of driving the Skerrit.
      event.stopPropagation();
      options[next]?.focus();
    }
  };

  return (
    <>
      <button
        ref={buttonRef}
        type="button"
        className="roster-plate roster-button"
        aria-haspopup="listbox"
        aria-expanded={open}
        onClick={() => {
          cues.playClick();
          setOpenState(!open);
        }}
      >
        {plate}
        <span className="roster-caret" aria-hidden="true">
          ▾
        </span>
      </button>
      {open &&
        createPortal(
          <div
            ref={listRef}
            role="listbox"
            aria-label="Available Skerrits"
            className="roster-list"
            style={
              place
                ? { left: place.left, top: place.top, width: place.width }
                : { visibility: 'hidden' }
            }
            onKeyDown={onListKey}
          >
            {roster.map((entry) => {
              const current = entry.id === skerrit?.id;
              return (
                <div
                  key={entry.id}
                  role="option"
                  tabIndex={-1}
                  aria-selected={current}
                  className={`roster-option${current ? ' is-current' : ''}`}
                  onClick={() => {
                    choose(entry.id);
                  }}
                  onKeyDown={(event) => {
                    if (event.key === 'Enter' || event.key === ' ') {
                      event.preventDefault();
                      event.stopPropagation();
                      choose(entry.id);
                    }
                  }}
                  {...hoverCues(cues)}
                >
                  <Portrait
                    skerrit={entry}
                    failed={failed.has(entry.id)}
                    onFail={() => {
                      markFailed(entry.id);
                    }}
                  />
                  <span className="roster-text">
                    <span className="roster-name">{entry.name}</span>
                    <span className="roster-id">{entry.id}</span>
                  </span>
                  <span className="roster-state">{rosterStateLabel(entry, now)}</span>
                  <span className="roster-check" aria-hidden="true">
                    {current ? '✓' : ''}
                  </span>
                </div>
              );
            })}
          </div>,
          document.body,
        )}
    </>
  );
}
