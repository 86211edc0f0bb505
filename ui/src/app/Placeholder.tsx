// A full-window screen for parts of the console that this build does not carry yet.

import { useEffect } from 'react';
import { interfaceCues } from '../settings/soundManager';
import { Icon } from './Icon';

export interface PlaceholderScreenProps {
  kicker: string;
  title: string;
  note: string;
  onBack: () => void;
  /** The screen handles Escape itself (back), as the screen it stands in for would. */
  handlesEscape?: boolean;
}

export function PlaceholderScreen({
  kicker,
  title,
  note,
  onBack,
  handlesEscape = false,
}: PlaceholderScreenProps) {
  useEffect(() => {
    if (!handlesEscape) return undefined;
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== 'Escape' || event.repeat) return;
      interfaceCues.playClick();
      onBack();
    };
    window.addEventListener('keydown', onKeyDown);
    return () => {
      window.removeEventListener('keydown', onKeyDown);
    };
  }, [handlesEscape, onBack]);

  return (
    <div className="placeholder-screen">
      <div className="settings-backdrop" aria-hidden="true" />
      <header className="settings-header">
        <button
          type="button"
          className="back-button"
          aria-label="Return to the Helmbay main menu"
          onMouseEnter={interfaceCues.playHover}
          onMouseLeave={interfaceCues.playUnhover}
          onClick={() => {
            interfaceCues.playClick();
            onBack();
          }}
        >
          <Icon name="back" />
          <span>BACK</span>
        </button>
        <div className="settings-titles">
          <span className="settings-kicker">{kicker}</span>
          <h1 className="settings-title">{title}</h1>
        </div>
      </header>
      <main className="placeholder-body">
        <p className="placeholder-note">{note}</p>
      </main>
    </div>
  );
}
