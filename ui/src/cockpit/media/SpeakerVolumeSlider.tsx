// The Skerrit speaker's volume slider. A change goes out on every movement (the controller
// debounces what it sends); letting go of it, with the pointer or with the key that moved it,
// is the moment the cockpit confirms the choice (click cue and link-log line).

import { useRef, type ReactElement } from 'react';

/** Keys that move a range input. */
const MOVING_KEYS = new Set([
  'ArrowLeft',
  'ArrowRight',
  'ArrowUp',
  'ArrowDown',
  'Home',
  'End',
  'PageUp',
  'PageDown',
]);

export interface SpeakerVolumeSliderProps {
  readonly value: number;
  readonly enabled: boolean;
  readonly onChange: (value: number) => void;
  readonly onRelease: () => void;
}

export function SpeakerVolumeSlider(props: SpeakerVolumeSliderProps): ReactElement {
  // Only a key that went down on the slider releases it: a key held elsewhere while the focus
  // arrives here is not the operator's volume choice.
  const keysDown = useRef(new Set<string>());
  return (
    <input
      type="range"
      min={0}
      max={100}
      step={1}
      value={props.value}
      aria-label="Speaker volume"
      disabled={!props.enabled}
      onChange={(event) => {
        props.onChange(Number(event.currentTarget.value));
      }}
      onPointerUp={(event) => {
        props.onRelease();
        // The arrow keys drive again.
        event.currentTarget.blur();
      }}
      onKeyDown={(event) => {
        if (MOVING_KEYS.has(event.key)) keysDown.current.add(event.key);
      }}
      onKeyUp={(event) => {
        if (!keysDown.current.delete(event.key)) return;
        // One confirmation for a burst of keys: the last one let go.
        if (keysDown.current.size === 0) props.onRelease();
      }}
      onBlur={() => {
        keysDown.current.clear();
      }}
    />
  );
}
