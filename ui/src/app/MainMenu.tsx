// The main menu: brand and operator access, the navigation list, the conditions panel, the
// footer with the Deck UI's version, and the test-drive strip.

import { useState } from 'react';
import { TestDrivePanel, TestDriveStrip, useBooking, type TestDriveBooking } from '../rentals';
import type { TorquelBadge } from '../session';
import { ConditionsPanel } from '../settings/ConditionsPanel';
import { OperatorAccess, type MenuCues } from './AccountCard';
import { interfaceCues } from '../settings/soundManager';
import {
  MenuBackdrop,
  MenuBrand,
  MenuFooter,
  MenuIntro,
  MenuNavigation,
  type MenuChoice,
} from './menuFrame';

export { MENU_ENTRIES, type MenuChoice } from './menuFrame';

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
      <MenuBackdrop />
      <header className="menu-header">
        <MenuBrand />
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
        <MenuIntro />
        <MenuNavigation
          onEnter={cues.playHover}
          onLeave={cues.playUnhover}
          onChoose={(choice) => {
            if (choice === 'exit') cues.playWarning();
            else cues.playClick();
            onChoose(choice);
          }}
        />
        <ConditionsPanel serviceNow={serviceNow} />
      </main>
      <MenuFooter />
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
