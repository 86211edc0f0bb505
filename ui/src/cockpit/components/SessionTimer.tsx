import type { ReactElement } from 'react';

import {
  TIMER_CAPTION,
  timerMode,
  timerRingShare,
  timerText,
  type LeasePhase,
} from '../access/access';

/** The lease countdown in the header; absent while the phase is "standing". */
export function SessionTimer({ phase }: { readonly phase: LeasePhase }): ReactElement | null {
  const mode = timerMode(phase);
  if (mode === null) return null;
  const caption = TIMER_CAPTION[mode];
  const text = timerText(phase.remainingMs);
  const share = timerRingShare(phase);
  const radius = 15;
  const circumference = 2 * Math.PI * radius;
  return (
    <div className={`session-timer timer-${mode}`} role="timer" aria-label={`${caption} ${text}`}>
      <svg className="timer-ring" viewBox="0 0 36 36" aria-hidden="true">
        <circle cx="18" cy="18" r={radius} className="timer-ring-track" />
        <circle
          cx="18"
          cy="18"
          r={radius}
          className="timer-ring-fill"
          strokeDasharray={`${circumference * share} ${circumference}`}
          transform="rotate(-90 18 18)"
        />
      </svg>
      <span className="timer-text" aria-hidden="true">
        <span className="timer-caption">{caption}</span>
        <span className="timer-value">{text}</span>
      </span>
    </div>
  );
}
