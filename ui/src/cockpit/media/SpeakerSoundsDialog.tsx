// The cockpit's speaker-sounds dialog: plays one of the Deck UI's own sound files through the
// Skerrit's speaker over the media link, and shows which desktop microphone is chosen (the
// operator's own microphone is never used).

import { useEffect, useRef, type KeyboardEvent } from 'react';

import { SOUND_ASSETS } from '../../settings/soundAssets';
import { hoverCues, useCues } from '../../shared/cues';
import './speakerSounds.css';

export interface SpeakerSound {
  readonly name: string;
  readonly url: string;
}

/** The sound files, in the order of their file names. */
export const SPEAKER_SOUNDS: readonly SpeakerSound[] = Object.entries(SOUND_ASSETS)
  .map(([name, url]) => ({ name, url }))
  .sort((a, b) => {
    const fileA = a.url.slice(a.url.lastIndexOf('/') + 1);
    const fileB = b.url.slice(b.url.lastIndexOf('/') + 1);
    return fileA < fileB ? -1 : fileA > fileB ? 1 : 0;
  });

export interface SpeakerSoundsDialogProps {
  /** The Skerrit's speaker can be reached (the media connection is up). */
  readonly speakerReady: boolean;
  /** The cockpit's speaker volume. */
  readonly volume: number;
  /** A sound is playing on the Skerrit. */
  readonly soundPlaying: boolean;
  /** The desktop microphone chosen in the settings; empty for the system default. */
  readonly microphoneLabel: string;
  readonly sounds?: readonly SpeakerSound[];
  readonly onPlay: (url: string) => void;
  readonly onStop: () => void;
  readonly onClose: () => void;
}

function enabledButtons(root: HTMLElement): HTMLButtonElement[] {
  return [...root.querySelectorAll<HTMLButtonElement>('button')].filter((b) => !b.disabled);
}

export function SpeakerSoundsDialog(props: SpeakerSoundsDialogProps) {
  const { onClose } = props;
  const cues = useCues();
  const dialogRef = useRef<HTMLDivElement | null>(null);
  const sounds = props.sounds ?? SPEAKER_SOUNDS;
  const soundsEnabled = props.speakerReady && props.volume !== 0;

  useEffect(() => {
    const before = document.activeElement;
    const frame = requestAnimationFrame(() => {
      dialogRef.current?.focus();
    });
    return () => {
      cancelAnimationFrame(frame);
      if (before instanceof HTMLElement && before.isConnected) before.focus();
    };
  }, []);

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    // Every key stays inside the dialog: the cockpit's own keys must not drive meanwhile.
    event.stopPropagation();
    if (event.key === 'Escape') {
      event.preventDefault();
      onClose();
      return;
    }
    if (event.key !== 'Tab') return;
    event.preventDefault();
    const dialog = dialogRef.current;
    if (!dialog) return;
    const buttons = enabledButtons(dialog);
    if (buttons.length === 0) return;
    const index = buttons.indexOf(document.activeElement as HTMLButtonElement);
    const next = event.shiftKey
      ? index <= 0
        ? buttons.length - 1
        : index - 1
      : index < 0 || index === buttons.length - 1
        ? 0
        : index + 1;
    buttons[next]?.focus();
  };

  return (
    <div
      className="dialog-backdrop speaker-backdrop"
      onPointerDown={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div
        ref={dialogRef}
        className="speaker-dialog"
        role="dialog"
        aria-modal="true"
        aria-labelledby="speaker-sounds-title"
        tabIndex={-1}
        onKeyDown={onKeyDown}
        onKeyUp={(event) => {
          event.stopPropagation();
        }}
      >
        <header className="speaker-header">
          <div>
            <p className="speaker-kicker">SKERRIT / AUDIO OUTPUT</p>
            <h2 id="speaker-sounds-title">SPEAKER SOUNDS</h2>
            <p className="speaker-lead">Select a sound to play through the robot speaker.</p>
          </div>
          <button
            type="button"
            className="speaker-close"
            aria-label="Close speaker sounds"
            onClick={onClose}
            {...hoverCues(cues)}
          >
            ✕
          </button>
        </header>

        <section className="speaker-library" aria-labelledby="speaker-library-title">
          <h3 id="speaker-library-title">
            SOUND FILES{' '}
            <span className="speaker-count">{String(sounds.length).padStart(2, '0')}</span>
          </h3>
          {props.volume === 0 && (
            <p className="speaker-note">Speaker volume is 0%. Raise it to hear sounds.</p>
          )}
          {sounds.length === 0 ? (
            <p className="speaker-empty">No WAV or MP3 files in the sound folder.</p>
          ) : (
            <div className="speaker-grid">
              {sounds.map((sound) => (
                <button
                  key={sound.name}
                  type="button"
                  className="speaker-sound"
                  disabled={!soundsEnabled}
                  onClick={() => {
                    props.onPlay(sound.url);
                    onClose();
                  }}
                  {...hoverCues(cues)}
                >
                  {sound.name}
                </button>
              ))}
            </div>
          )}
          <button
            type="button"
            className="speaker-stop"
            disabled={!props.soundPlaying}
            onClick={props.onStop}
            {...hoverCues(cues)}
          >
            <span aria-hidden="true">■</span> STOP SOUND
          </button>
        </section>

        <section className="speaker-mic" aria-labelledby="speaker-mic-title">
          <h3 id="speaker-mic-title">YOUR MICROPHONE</h3>
          <p className="speaker-mic-name">{props.microphoneLabel || 'System default microphone'}</p>
          <p className="speaker-mic-hint">
            Desktop microphone selected in Settings. This is your input, separate from the robot
            microphone.
          </p>
          <div className="speaker-ptt">
            <button type="button" disabled aria-label="Desktop push-to-talk coming later">
              <kbd>SPACE</kbd> HOLD TO TALK
            </button>
            <small>COMING LATER</small>
          </div>
        </section>
      </div>
    </div>
  );
}
