// A full-window screen for parts of the console that this build does not carry yet.

import { useEffect } from 'react';
import { interfaceCues } from '../settings/soundManager';
import { ScreenHeader } from '../shared/ScreenHeader';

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
      <ScreenHeader kicker={kicker} title={title} cues={interfaceCues} onBack={onBack} />
      <main className="placeholder-body">
        <p className="placeholder-note">{note}</p>
      </main>
    </div>
  );
}
