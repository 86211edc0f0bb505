// The application root: owns the session, the system settings, the selected Skerrit and the
// current screen, and shows exactly one full-window screen at a time.

import { lazy, Suspense, useCallback, useEffect, useMemo, useState } from 'react';
import { CuesContext } from '../shared/cues';
import { browserStorage } from '../shared/storage';
import { exitApp } from '../platform/app';
import { serviceConfig } from '../platform/config';
import {
  bookingStore,
  mergeLeasedSkerrits,
  skerritFromBooking,
  useHealthPing,
  useLeasePoller,
  type TestDriveBooking,
} from '../rentals';
import { useSession, type Skerrit } from '../session';
import { serviceClock } from '../settings/clock';
import { SystemSettingsScreen } from '../settings/SystemSettingsScreen';
import { UpdatePanel } from '../updates/UpdatePanel';
import {
  applyAudioSettings,
  interfaceCues,
  playClick,
  playWarning,
  soundManager,
} from '../settings/soundManager';
import {
  readSystemSettings,
  writeSystemSettings,
  type SystemSettings,
} from '../settings/systemSettings';
import { CockpitSlot } from './cockpitSlot';
import { MainMenu, type MenuChoice } from './MainMenu';
import {
  activeSkerrit,
  bookingStillRuns,
  cockpitCandidate,
  escapeAction,
  isExpiredRental,
  readStoredSelection,
  reconcileSelection,
  storeSelection,
  type EnteredSkerrit,
  type PendingBooking,
  type ReturnTarget,
  type ScreenName,
} from './rootRules';
import { useTorquelBadge } from './useTorquelBadge';

// Screens that most runs never open load on first use.
const WorkshopScreen = lazy(async () => ({
  default: (await import('../workshop/WorkshopScreen')).WorkshopScreen,
}));
const SiteMapScreen = lazy(async () => ({
  default: (await import('../sitemap/SiteMapScreen')).SiteMapScreen,
}));

export function App() {
  const session = useSession();
  const token = session.authToken;
  const [settings, setSettings] = useState<SystemSettings>(() =>
    readSystemSettings(serviceConfig().hubUrl),
  );
  const [screen, setScreen] = useState<ScreenName>('menu');
  const [selectedId, setSelectedId] = useState<string | null>(() =>
    readStoredSelection(browserStorage()),
  );
  const [entered, setEntered] = useState<EnteredSkerrit | null>(null);
  const [returnTarget, setReturnTarget] = useState<ReturnTarget>('menu');
  const [pending, setPending] = useState<PendingBooking<TestDriveBooking> | null>(null);
  const badge = useTorquelBadge(session.profile?.activeTorquelId ?? null);

  // The rental agreements of this session, and the account's Skerrits joined with the Skerrits
  // of current leases (service now at the moment either changes).
  useHealthPing();
  const agreements = useLeasePoller(token, session.rejectSession);
  const merged = useMemo(
    () => mergeLeasedSkerrits(session.skerrits, agreements, serviceClock.now()),
    [session.skerrits, agreements],
  );
  const listLoaded = session.ready && session.skerritsLoaded;
  const active = activeSkerrit({ merged, selectedId, screen, entered, token });

  // The whole record is stored and the audio members applied at start and after every change.
  useEffect(() => {
    writeSystemSettings(settings);
    applyAudioSettings(soundManager(), settings);
  }, [settings]);

  const changeSetting = useCallback(
    <K extends keyof SystemSettings>(key: K, value: SystemSettings[K]) => {
      setSettings((previous) => ({ ...previous, [key]: value }));
    },
    [],
  );

  // Keep the selection pointing at a listed Skerrit (adjusted while rendering, so no frame shows
  // a stale selection).
  const outcome = reconcileSelection({ merged, listLoaded, selectedId, screen, entered, token });
  if (outcome.leaveCockpit) {
    setEntered(null);
    setScreen('menu');
  }
  if (outcome.selectedId !== selectedId) setSelectedId(outcome.selectedId);

  // Once the list is loaded, every selection is remembered across runs.
  useEffect(() => {
    if (listLoaded) storeSelection(browserStorage(), selectedId);
  }, [listLoaded, selectedId]);

  const backToMenu = useCallback(() => {
    setReturnTarget('menu');
    setEntered(null);
    setScreen('menu');
  }, []);

  const openCockpit = useCallback(
    (record: Skerrit, target: ReturnTarget) => {
      setSelectedId(record.id);
      setReturnTarget(target);
      setEntered({ record, token });
      setScreen('cockpit');
    },
    [token],
  );

  // The map's control button: the listed record, unless it is a rental that has ended.
  const openFromMap = useCallback(
    (id: string) => {
      const record = merged.find((r) => r.id === id);
      if (!record || isExpiredRental(record, serviceClock.now())) {
        playWarning();
        return;
      }
      openCockpit(record, 'map');
    },
    [merged, openCockpit],
  );

  // The booked Skerrit: the merged list's record, else the record made from the booking.
  const enterTestDrive = useCallback(
    (booking: TestDriveBooking) => {
      if (token === null || !bookingStillRuns(booking, serviceClock.now())) return;
      openCockpit(
        merged.find((r) => r.id === booking.skerritId) ?? skerritFromBooking(booking),
        'menu',
      );
    },
    [token, merged, openCockpit],
  );

  const choose = useCallback(
    (choice: MenuChoice) => {
      switch (choice) {
        case 'cockpit': {
          // A pending booking is used up by every attempt.
          setPending(null);
          const candidate = cockpitCandidate({
            pending,
            token,
            serviceNow: serviceClock.now(),
            merged,
            active,
            recordFromBooking: skerritFromBooking,
          });
          if (!candidate) {
            playWarning();
            return;
          }
          openCockpit(candidate, 'menu');
          return;
        }
        case 'workshop':
          if (!active || isExpiredRental(active, serviceClock.now())) {
            playWarning();
            return;
          }
          setScreen('workshop');
          return;
        case 'map':
          setScreen('map');
          return;
        case 'settings':
          setScreen('settings');
          return;
        case 'exit':
          void exitApp();
          return;
      }
    },
    [pending, token, merged, active, openCockpit],
  );

  // Escape on the window (the account card catches its own Escape first).
  const hasActive = active !== null;
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== 'Escape' || event.repeat) return;
      switch (escapeAction(screen, hasActive)) {
        case 'exit':
          playWarning();
          void exitApp();
          return;
        case 'back':
          playClick();
          backToMenu();
          return;
        case 'ignore':
          return;
      }
    };
    window.addEventListener('keydown', onKeyDown);
    return () => {
      window.removeEventListener('keydown', onKeyDown);
    };
  }, [screen, hasActive, backToMenu]);

  // Music may only start after a user gesture.
  useEffect(() => soundManager().startOnFirstGesture(window), []);

  // Signing out first clears the test drive of this session.
  const signInOperation = useCallback(() => {
    if (session.isAuthenticated) bookingStore.setBooking(null, token);
    session.toggleAuthentication().catch((error: unknown) => {
      console.warn('[APP] The sign-in page could not be opened.', error);
    });
  }, [session, token]);

  const roster = useMemo(
    () => (active && !merged.some((r) => r.id === active.id) ? [...merged, active] : merged),
    [merged, active],
  );

  switch (screen) {
    case 'cockpit':
      if (active) {
        return (
          <CuesContext.Provider value={interfaceCues}>
            <CockpitSlot
              key={active.id}
              skerrit={active}
              roster={roster}
              hubUrl={settings.hubUrl}
              crtOverlay={settings.crtOverlay}
              microphoneLabel={settings.desktopMicrophoneLabel}
              operatorName={session.operatorName}
              badge={badge}
              authToken={token}
              onBack={() => {
                setEntered(null);
                setScreen(returnTarget === 'map' ? 'map' : 'menu');
              }}
              onSelectSkerrit={(id) => {
                const record = merged.find((r) => r.id === id);
                if (!record) return;
                setEntered({ record, token });
                setSelectedId(id);
              }}
            />
          </CuesContext.Provider>
        );
      }
      break;
    case 'workshop':
      if (active) {
        return (
          <Suspense fallback={<div className="screen-loading">UPGRADE WORKSHOP</div>}>
            <WorkshopScreen skerrit={active} onBack={backToMenu} />
          </Suspense>
        );
      }
      break;
    case 'map':
      return (
        <Suspense fallback={<div className="screen-loading">QUENMOR MAP</div>}>
          <SiteMapScreen onBack={backToMenu} onSelectSectorSkerrit={openFromMap} />
        </Suspense>
      );
    case 'settings':
      return (
        <SystemSettingsScreen
          settings={settings}
          onChange={changeSetting}
          onBack={backToMenu}
          updatePanel={<UpdatePanel token={token} profile={session.profile} />}
        />
      );
    case 'menu':
      break;
  }

  return (
    <MainMenu
      isAuthenticated={session.isAuthenticated}
      operatorName={session.operatorName}
      subject={session.profile?.supertokens_id ?? null}
      badge={badge}
      signInUrl={serviceConfig().signInUrl}
      onSignInOperation={signInOperation}
      onChoose={choose}
      authToken={token}
      onEnterTestDrive={enterTestDrive}
      onSelectTestDrive={(booking) => {
        setPending({ booking, token });
      }}
    />
  );
}
