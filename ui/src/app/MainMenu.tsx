// The main menu: brand and operator access, the navigation list, the conditions panel, the
// footer with the Deck UI's version, and the test-drive strip.

import { useState } from 'react';
import { DECK_VERSION } from '../platform/app';
import { TestDrivePanel, TestDriveStrip, useBooking, type TestDriveBooking } from '../rentals';
import type { TorquelBadge } from '../session';
import { ConditionsPanel } from '../settings/ConditionsPanel';
import { OperatorAccess, type MenuCues } from './AccountCard';
import { Icon, type IconName } from '../shared/Icon';
import { interfaceCues } from '../settings/soundManager';

export type MenuChoice = 'cockpit' | 'workshop' | 'map' | 'settings' | 'exit';

interface Entry {
  choice: MenuChoice;
  title: string;
  description: string;
  icon: IconName;
}

export const MENU_ENTRIES: readonly Entry[] = [
  {
    choice: 'cockpit',
    title: 'SKERRIT CONTROL',
    description: 'VIEW LIVE VIDEO STREAM AND REMOTE CONTROL YOUR ROBOTS',
    icon: 'control',
  },
  {
    choice: 'workshop',
    title: 'UPGRADE WORKSHOP',
    description: 'BROWSE AVAILABLE PARTS, PURCHASE, AND SCHEDULE INSTALLATION',
    icon: 'workshop',
  },
  {
    choice: 'map',
    title: 'QUENMOR MAP',
    description: 'VIEW ALL STREETS, BUILDINGS, AND ADDRESSES WITHIN TAVRUNE',
    icon: 'map',
  },
  {
    choice: 'settings',
    title: 'HELMBAY SETTINGS',
    description: 'ADJUST LANGUAGE, AUDIO, INTERFACE, AND CONNECTION OPTIONS',
    icon: 'settings',
  },
  {
    choice: 'exit',
    title: 'EXIT APP',
    description: 'TERMINATE SESSION, KEEP SKERRIT ONLINE, DISABLE LIVE VIDEO',
    icon: 'exit',
  },
];

// The first entry's title carries the paint-timing mark that start-up measurements wait for:
// the moment the operator can read the menu.
const MENU_TEXT_MARK: Record<string, string> = { elementtiming: 'main-menu' };

export interface MainMenuProps {
  isAuthenticated: boolean;
  operatorName: string | null;
  subject: string | null;
  badge: TorquelBadge | null;
  signInUrl: string;
  onSignInOperation: () => void;
  /** A navigation choice; the menu has already played its cue. */
  onChoose: (choice: MenuChoice) => void;
  /** The session token the test-drive strip and panel work for. */
  authToken: string | null;
  /** Enter control of the booked Skerrit (from the strip or the panel). */
  onEnterTestDrive: (booking: TestDriveBooking) => void;
  /** The test-drive panel was closed while a booking exists. */
  onSelectTestDrive: (booking: TestDriveBooking) => void;
  cues?: MenuCues;
  /** Fixed service time for the conditions panel (tests); the live ticker otherwise. */
  serviceNow?: number;
}

export function MainMenu({
  isAuthenticated,
  operatorName,
  subject,
  badge,
  signInUrl,
  onSignInOperation,
  onChoose,
  authToken,
  onEnterTestDrive,
  onSelectTestDrive,
  cues = interfaceCues,
  serviceNow,
}: MainMenuProps) {
  const [panelOpen, setPanelOpen] = useState(false);
  const booking = useBooking(authToken);
  const enterTestDrive = (entered: TestDriveBooking) => {
    setPanelOpen(false);
    onEnterTestDrive(entered);
  };
  return (
    <div className="menu-screen">
      <div className="menu-backdrop" aria-hidden="true">
        <div className="menu-hero" />
        <div className="menu-gradient" />
        <div className="menu-noise" />
        <div className="menu-signal-band" />
      </div>
      <header className="menu-header">
        <div className="brand">
          <img className="brand-logo" src="/assets/logo.svg" alt="" width="40" height="40" />
          <span className="brand-word">TAVRUNE</span>
        </div>
        <OperatorAccess
          isAuthenticated={isAuthenticated}
          operatorName={operatorName}
          subject={subject}
          badge={badge}
          signInUrl={signInUrl}
          onSignInOperation={onSignInOperation}
          cues={cues}
        />
      </header>
      <main className="menu-body">
        <div className="menu-intro">
          <span className="menu-kicker">REMOTE FIELD OPERATIONS</span>
          <h1 className="menu-title">HELMBAY</h1>
        </div>
        <nav className="menu-nav" aria-label="Helmbay navigation">
          <ul>
            {MENU_ENTRIES.map((entry, index) => (
              <li key={entry.choice}>
                <button
                  type="button"
                  className={entry.choice === 'exit' ? 'nav-entry nav-entry--exit' : 'nav-entry'}
                  onMouseEnter={cues.playHover}
                  onMouseLeave={cues.playUnhover}
                  onClick={() => {
                    if (entry.choice === 'exit') cues.playWarning();
                    else cues.playClick();
                    onChoose(entry.choice);
                  }}
                >
                  <span className="nav-index" aria-hidden="true">
                    {String(index + 1).padStart(2, '0')}
                  </span>
                  <Icon name={entry.icon} className="nav-icon" />
                  <span className="nav-text">
                    <span className="nav-title" {...(index === 0 ? MENU_TEXT_MARK : {})}>
                      {entry.title}
                    </span>
                    <span className="nav-description">{entry.description}</span>
                  </span>
                  <Icon name="arrow-right" className="nav-arrow" />
                </button>
              </li>
            ))}
          </ul>
        </nav>
        <ConditionsPanel serviceNow={serviceNow} />
      </main>
      <footer className="menu-footer">
        <span>TAVRUNE HELMBAY // v{DECK_VERSION}</span>
      </footer>
      <TestDriveStrip
        token={authToken}
        cues={cues}
        onOpenPanel={() => {
          setPanelOpen(true);
        }}
        onEnterControl={enterTestDrive}
      />
      {panelOpen ? (
        <TestDrivePanel
          token={authToken}
          isAuthenticated={isAuthenticated}
          onSignIn={onSignInOperation}
          onEnterControl={enterTestDrive}
          cues={cues}
          onClose={() => {
            cues.playClick();
            setPanelOpen(false);
            if (booking) onSelectTestDrive(booking);
          }}
        />
      ) : null}
    </div>
  );
}
