// The header of a full-window screen: BACK to the main menu, then the screen's kicker and title.

import type { ReactNode } from 'react';

import type { InterfaceCues } from './cues';
import { Icon } from './Icon';

export interface ScreenHeaderProps {
  kicker: string;
  title: string;
  lede?: string;
  cues: Pick<InterfaceCues, 'playHover' | 'playUnhover' | 'playClick'>;
  onBack: () => void;
  /** Shown after the titles, at the header's far end. */
  children?: ReactNode;
}

export function ScreenHeader({ kicker, title, lede, cues, onBack, children }: ScreenHeaderProps) {
  return (
    <header className="settings-header">
      <button
        type="button"
        className="back-button"
        aria-label="Return to the Helmbay main menu"
        onMouseEnter={cues.playHover}
        onMouseLeave={cues.playUnhover}
        onClick={() => {
          cues.playClick();
          onBack();
        }}
      >
        <Icon name="back" />
        <span>BACK</span>
      </button>
      <div className="settings-titles">
        <span className="settings-kicker">{kicker}</span>
        <h1 className="settings-title">{title}</h1>
        {lede === undefined ? null : <p className="settings-lede">{lede}</p>}
      </div>
      {children}
    </header>
  );
}
