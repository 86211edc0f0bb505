import { useEffect, useRef, type ReactElement } from 'react';

export const ASSISTIVE_BRAKE_MS = 120;

export interface BrakeButtonProps {
  readonly braking: boolean;
  readonly disabled: boolean;
  readonly onEngage: () => void;
  readonly onRelease: () => void;
}

/** Only the primary pointer, and for a mouse only its main button. */
export function isDrivePointer(event: {
  isPrimary: boolean;
  pointerType: string;
  button: number;
}): boolean {
  return event.isPrimary && (event.pointerType !== 'mouse' || event.button === 0);
}

/**
 * BRAKE: held with a pointer, with Space or Enter while focused, or activated once by assistive
 * technology (a click without a pointer), which brakes for a short moment.
 */
export function BrakeButton({
  braking,
  disabled,
  onEngage,
  onRelease,
}: BrakeButtonProps): ReactElement {
  const assistiveTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const keyHeld = useRef(false);
  useEffect(
    () => () => {
      if (assistiveTimer.current !== null) clearTimeout(assistiveTimer.current);
    },
    [],
  );
  const release = () => {
    onRelease();
  };
  return (
    <button
      type="button"
      className={`brake-button${braking ? ' is-lit' : ''}`}
      aria-label="Brake and stop all movement"
      aria-keyshortcuts="Space"
      aria-pressed={braking}
      disabled={disabled}
      onPointerDown={(event) => {
        if (!isDrivePointer(event)) return;
        event.currentTarget.setPointerCapture(event.pointerId);
        onEngage();
      }}
      onPointerUp={release}
      onPointerCancel={release}
      onPointerLeave={release}
      onLostPointerCapture={release}
      onContextMenu={(event) => {
        event.preventDefault();
      }}
      onKeyDown={(event) => {
        if (event.key !== ' ' && event.key !== 'Enter') return;
        // No synthetic click: the key itself holds the brake.
        event.preventDefault();
        if (event.repeat) return;
        keyHeld.current = true;
        onEngage();
      }}
      onKeyUp={(event) => {
        if (event.key !== ' ' && event.key !== 'Enter') return;
        event.preventDefault();
        if (!keyHeld.current) return;
        keyHeld.current = false;
        onRelease();
      }}
      onClick={(event) => {
        // A click with no pointer behind it comes from assistive technology.
        if (event.detail !== 0) return;
        onEngage();
        if (assistiveTimer.current !== null) clearTimeout(assistiveTimer.current);
        assistiveTimer.current = setTimeout(() => {
          assistiveTimer.current = null;
          onRelease();
        }, ASSISTIVE_BRAKE_MS);
      }}
    >
      BRAKE
      <kbd>SPACE</kbd>
    </button>
  );
}
