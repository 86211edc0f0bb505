// The cockpit screen: lays out the header, the video console with its HUD, the control deck and
// the communications column, and forwards what the operator does to the cockpit session. All
// state lives in the session (./cockpitSession.ts); this file only reads it and forwards.

import {
  useEffect,
  useRef,
  useState,
  type ReactElement,
  type ReactNode,
  type RefObject,
} from 'react';

import { TorquelBadgeCanvas, type TorquelBadge } from '../session';
import { serviceClock } from '../settings/clock/serviceClock';
import {
  playLanyxBack,
  playLanyxError,
  playLanyxNavigate,
  playLanyxSelect,
  playLanyxToggle,
} from '../settings/soundManager';
import { angleProfile } from '../setup/deckCommands';
import { SetupEditor } from '../setup/editor/SetupEditor';
import { setupClient } from '../setup/setupService';
import { CuesContext, type InterfaceCues } from '../shared/cues';
import { browserStorage } from '../shared/storage';
import { shallowEqual } from '../shared/store';
import { browserTimers } from '../shared/timers';
import { useStoreSelector } from '../shared/useStore';
import { linkStatus, slotScreenLines } from './access/access';
import { CockpitSession, type CockpitSessionDeps } from './cockpitSession';
import { consoleView, resolutionButtons } from './consoleView';
import { CockpitHeader } from './components/CockpitHeader';
import { CommsPanel } from './components/CommsPanel';
import { ProximityScanner } from './components/ProximityScanner';
import {
  DriveSection,
  LightingSection,
  OpticsSection,
  ServoSection,
  StandbySwitch,
} from './components/ControlDeck';
import { SafeStateScreen, SlotScreen } from './components/ScreenOverlays';
import { SessionTimer } from './components/SessionTimer';
import { VideoConsole } from './components/VideoConsole';
import { HudShortcuts, LiveHudClock, LiveHudInstruments } from './hud/Hud';
import { HudSurfaceLayer } from './hud/HudCanvas';
import { hudFrames } from './hud/hudFrames';
import { focusKindOf } from './input/keyDispatch';
import { SpeakerSoundsDialog } from './media/SpeakerSoundsDialog';
import { createHubSocket } from '../hub/hubSocket';
import type { CockpitSkerrit } from './types';
import { CockpitContext, useCockpit, useCockpitSession } from './useCockpit';
// The cockpit's sheets in cascade order: the base first, then each component's own sheet, all
// after the sheets of the dialogs imported above (a later rule wins over one of the same weight).
import './cockpit.css';
import './components/CockpitHeader.css';
import './components/RosterSelector.css';
import './components/SessionTimer.css';
import './components/VideoConsole.css';
import './hud/Hud.css';
import './components/ScreenOverlays.css';
import './components/ControlDeck.css';
import './components/BrakeButton.css';
import './components/CommsPanel.css';
import { mediaStatusLine } from './video/board';
import { frameSizeOf } from './video/jpegFrames';

export { LEAVE_DELAY_MS } from './cockpitSession';

export interface CockpitScreenProps {
  readonly skerrit: CockpitSkerrit;
  /** The roster selector's list. */
  readonly roster: readonly CockpitSkerrit[];
  readonly hubUrl: string;
  readonly authToken: string | null;
  readonly operatorName: string | null;
  readonly badge: TorquelBadge | null;
  readonly crtOverlay: boolean;
  /** The desktop microphone chosen in the settings (empty: the system default). */
  readonly microphoneLabel?: string;
  readonly cues: InterfaceCues;
  /** Back to where the cockpit was opened from, once it has stood down. */
  readonly onBack: () => void;
  /** Open another Skerrit from the roster selector. */
  readonly onSelectSkerrit: (id: string) => void;
  /** Replaces parts of what the cockpit runs on (tests: a fake socket, timers, setup service). */
  readonly deps?: Partial<CockpitSessionDeps>;
}

/** The cockpit of one Skerrit; another Skerrit gets a fresh cockpit. */
export function CockpitScreen(props: CockpitScreenProps): ReactElement {
  return (
    <CuesContext.Provider value={props.cues}>
      <Cockpit key={props.skerrit.id} {...props} />
    </CuesContext.Provider>
  );
}

function createSession(props: CockpitScreenProps): CockpitSession {
  return new CockpitSession({
    clock: serviceClock,
    timers: browserTimers,
    storage: browserStorage(),
    createSocket: createHubSocket,
    setupClient,
    decodeFrame: (blob) => createImageBitmap(blob),
    lanyxCues: {
      playClick: () => {
        props.cues.playClick();
      },
      playLanyxNavigate,
      playLanyxSelect,
      playLanyxBack,
      playLanyxToggle,
      playLanyxError,
    },
    ...props.deps,
    skerrit: props.skerrit,
    hubUrl: props.hubUrl,
    authToken: props.authToken,
    cues: props.cues,
  });
}

function Cockpit(props: CockpitScreenProps): ReactElement {
  const [session] = useState(() => createSession(props));
  useEffect(() => {
    session.start();
    return () => {
      session.stop();
    };
  }, [session]);

  const { hubUrl, authToken, onBack } = props;
  useEffect(() => {
    session.setTarget(hubUrl, authToken);
  }, [session, hubUrl, authToken]);

  const left = useStoreSelector(session, (s) => s.left);
  useEffect(() => {
    if (left) onBack();
  }, [left, onBack]);

  return (
    <CockpitContext.Provider value={session}>
      <CockpitLayout
        roster={props.roster}
        operatorName={props.operatorName}
        badge={
          props.badge ? (
            <TorquelBadgeCanvas
              badge={props.badge}
              className="access-badge"
              label="Torquel badge"
            />
          ) : null
        }
        crtOverlay={props.crtOverlay}
        microphoneLabel={props.microphoneLabel ?? ''}
        onSelectSkerrit={props.onSelectSkerrit}
      />
    </CockpitContext.Provider>
  );
}

/** Window keys, blur and visibility go to the session while the roster list is closed. */
function useCockpitKeyboard(rosterOpen: RefObject<boolean>): void {
  const session = useCockpitSession();
  useEffect(() => {
    const focus = () => focusKindOf(document.activeElement);
    const onKeyDown = (event: KeyboardEvent) => {
      if (rosterOpen.current) return;
      if (session.keyDown(event, focus()) === 'prevent') event.preventDefault();
    };
    const onKeyUp = (event: KeyboardEvent) => {
      if (session.keyUp(event, focus()) === 'prevent') event.preventDefault();
    };
    const release = () => {
      session.releaseHeldInput();
    };
    const onVisibility = () => {
      if (document.hidden) release();
    };
    window.addEventListener('keydown', onKeyDown);
    window.addEventListener('keyup', onKeyUp);
    window.addEventListener('blur', release);
    document.addEventListener('visibilitychange', onVisibility);
    return () => {
      window.removeEventListener('keydown', onKeyDown);
      window.removeEventListener('keyup', onKeyUp);
      window.removeEventListener('blur', release);
      document.removeEventListener('visibilitychange', onVisibility);
    };
  }, [session, rosterOpen]);
}

/** Lends the session the console's canvas for the JPEG path. */
function useVideoCanvas(): RefObject<HTMLCanvasElement | null> {
  const session = useCockpitSession();
  const canvasRef = useRef<HTMLCanvasElement | null>(null);
  useEffect(() => {
    session.setVideoSurface({
      draw: (frame) => {
        const canvas = canvasRef.current;
        const context = canvas?.getContext('2d');
        if (!canvas || !context) return;
        if (canvas.width !== frame.width || canvas.height !== frame.height) {
          canvas.width = frame.width;
          canvas.height = frame.height;
        }
        context.drawImage(frame as CanvasImageSource, 0, 0);
        // The HUD's steps that have fallen due are drawn now, to be shown with this frame.
        hudFrames.videoDrawn();
      },
      clear: () => {
        const canvas = canvasRef.current;
        canvas?.getContext('2d')?.clearRect(0, 0, canvas.width, canvas.height);
      },
    });
    return () => {
      session.setVideoSurface(null);
    };
  }, [session]);
  return canvasRef;
}

/** Lends the session the console's video element for the WebRTC path, and its picture size. */
function useMediaVideo(): RefObject<HTMLVideoElement | null> {
  const session = useCockpitSession();
  const videoRef = useRef<HTMLVideoElement | null>(null);
  useEffect(() => {
    const video = videoRef.current;
    session.setVideoElement(video);
    if (!video) return undefined;
    const onResize = () => {
      session.setMediaAspect(
        video.videoWidth > 0 && video.videoHeight > 0 ? video.videoWidth / video.videoHeight : null,
      );
    };
    video.addEventListener('resize', onResize);
    video.addEventListener('loadedmetadata', onResize);
    return () => {
      video.removeEventListener('resize', onResize);
      video.removeEventListener('loadedmetadata', onResize);
      session.setVideoElement(null);
    };
  }, [session]);
  return videoRef;
}

interface LayoutProps {
  readonly roster: readonly CockpitSkerrit[];
  readonly operatorName: string | null;
  readonly badge: ReactNode;
  readonly crtOverlay: boolean;
  readonly microphoneLabel: string;
  readonly onSelectSkerrit: (id: string) => void;
}

function CockpitLayout(props: LayoutProps): ReactElement {
  const session = useCockpitSession();
  const view = useCockpit(
    (s) => ({
      skerrit: s.skerrit,
      // The members of the link state the layout shows, not the state itself: the hub's lease
      // notices replace it every second.
      isConnecting: s.link.isConnecting,
      isConnected: s.link.isConnected,
      isSkerritOnline: s.link.isSkerritOnline,
      lastLog: s.link.lastLog,
      movement: s.movement,
      deck: s.deck,
      shortcuts: s.shortcuts,
      setup: s.setup,
      staleProfileIds: s.staleProfileIds,
      board: s.board,
      // Not the drawn frame rate, which changes every second: the HUD reads that itself.
      jpegVideo: s.video.hasVideo,
      jpegAspect: s.video.measuredAspect,
      mediaAspect: s.mediaAspect,
      mediaVideo: s.media.video,
      mediaStatus: s.media.status,
      mediaProfileError: s.media.profileError,
      mediaProfiles: s.media.profiles,
      robotAudio: s.media.robotAudio,
      speakerReady: s.media.speakerReady,
      soundPlaying: s.media.sound,
      confirmedVolume: s.media.volume,
      micOn: s.micOn,
      speakerOn: s.speakerOn,
      speakerVolume: s.speakerVolume,
      speakerDialogOpen: s.speakerDialogOpen,
      standby: s.standby,
      frameSize: s.frameSize,
      servoAngle: s.servoAngle,
      exiting: s.exiting,
      setupOpen: s.setupOpen,
      phase: s.phase,
      levels: s.levels,
    }),
    shallowEqual,
  );
  const { levels, standby, board, setup } = view;
  const skerritId = view.skerrit.id;

  const rosterOpen = useRef(false);
  useCockpitKeyboard(rosterOpen);
  const canvasRef = useVideoCanvas();
  const videoRef = useMediaVideo();

  const driveAllowed = levels.driveControlAllowed;
  const { webrtc, showing, placeholder, aspect } = consoleView({
    board,
    video: { hasVideo: view.jpegVideo, measuredAspect: view.jpegAspect },
    mediaAspect: view.mediaAspect,
    standby,
    frameSize: view.frameSize,
    skerritId,
    phase: view.phase.phase,
    isConnecting: view.isConnecting,
    isConnected: view.isConnected,
    mediaVideo: view.mediaVideo,
  });
  const slotLines = slotScreenLines(view.skerrit, view.phase.phase);
  const overlay = slotLines ? (
    <SlotScreen lines={slotLines} phase={view.phase.phase} />
  ) : standby ? (
    <SafeStateScreen skerritId={skerritId} />
  ) : null;
  const status = linkStatus({
    exiting: view.exiting,
    connecting: view.isConnecting,
    connected: view.isConnected,
    skerritOnline: view.isSkerritOnline,
  });
  const sliderProfile = angleProfile(setup.saved.bindings, setup.hardwareProfiles);

  const hud = (
    <>
      <div aria-hidden="true" className="hud-top">
        <HudSurfaceLayer>
          <LiveHudClock />
          {view.isSkerritOnline && <LiveHudInstruments />}
        </HudSurfaceLayer>
      </div>
      <HudShortcuts
        shortcuts={view.shortcuts.visible.map((s) => ({ ...s, toggle: s.behavior === 'toggle' }))}
        pressedKeys={view.shortcuts.pressedKeys}
        latchedIds={view.shortcuts.latchedIds}
      />
    </>
  );

  const lightsEnabled = driveAllowed && !standby;
  return (
    <div className={`cockpit${view.exiting ? ' is-exiting' : ''}`}>
      <CockpitHeader
        skerrit={view.skerrit}
        roster={props.roster}
        statusText={status.text}
        statusTone={status.tone}
        connecting={view.isConnecting}
        exiting={view.exiting}
        relinkCalls={!view.isConnected || !view.isSkerritOnline}
        timer={<SessionTimer phase={view.phase} />}
        operatorName={props.operatorName}
        badge={props.badge}
        onSelect={props.onSelectSkerrit}
        onRosterOpenChange={(open) => {
          rosterOpen.current = open;
        }}
        onRelink={() => {
          session.relink();
        }}
        onDeviceSetup={() => {
          session.openSetup();
        }}
        onMenu={() => {
          session.leave();
        }}
      />
      <main className="cockpit-main">
        <div className="cockpit-left">
          <VideoConsole
            canvasRef={canvasRef}
            videoRef={videoRef}
            showing={showing}
            placeholder={placeholder}
            aspect={aspect}
            crtOverlay={props.crtOverlay}
            hud={hud}
            lastLog={view.lastLog}
            overlay={overlay}
          />
          <div className="control-deck" role="region" aria-label="Skerrit controls">
            <DriveSection
              enabled={driveAllowed}
              activeDirections={view.movement.activeDirections}
              braking={view.movement.braking}
              drivePower={view.movement.drivePower}
              maneuverPower={view.movement.maneuverPower}
              onStart={(direction, source) => {
                session.startDirection(direction, source, true);
              }}
              onStop={(direction, source) => {
                session.stopDirection(direction, source);
              }}
              onBrake={() => {
                session.engageBrake();
              }}
              onBrakeRelease={() => {
                session.releaseBrake();
              }}
              onDrivePower={(v) => {
                session.setDrivePower(v);
              }}
              onManeuverPower={(v) => {
                session.setManeuverPower(v);
              }}
            />
            <LightingSection
              enabled={lightsEnabled}
              on={view.deck.auxState}
              levels={view.deck.lightSettings}
              onToggle={(light) => {
                session.toggleLight(light);
              }}
              onLevel={(light, level) => {
                session.selectLightSetting(light, level);
              }}
            />
            <ServoSection
              widget={setup.saved.servoWidget}
              enabled={driveAllowed}
              position={view.deck.servoPosition}
              angle={view.servoAngle}
              sliderUsable={driveAllowed && sliderProfile !== undefined}
              angleBound={Boolean(setup.saved.bindings['servo.angle'])}
              onPosition={(position) => {
                session.selectServoPosition(position);
              }}
              onAngle={(value) => {
                session.setServoAngle(value);
              }}
            />
            <OpticsSection
              resolutions={resolutionButtons({
                board,
                driveAllowed,
                mediaProfiles: view.mediaProfiles,
              })}
              frameSize={frameSizeOf(view.frameSize).code}
              onResolution={(code) => {
                session.selectFrameSize(code);
              }}
              webrtc={webrtc}
              micEnabled={driveAllowed && webrtc && view.robotAudio}
              micOn={view.micOn}
              speakerEnabled={driveAllowed && webrtc && view.speakerReady}
              speakerOn={view.speakerOn}
              volume={view.speakerVolume}
              confirmedVolume={view.confirmedVolume}
              onMic={() => {
                session.toggleMicrophone();
              }}
              onSpeaker={() => {
                session.openSpeakerSounds();
              }}
              onVolume={(value) => {
                session.setSpeakerVolume(value);
              }}
              onVolumeRelease={() => {
                session.releaseSpeakerVolume();
              }}
              statusLine={mediaStatusLine(board, {
                status: view.mediaStatus,
                profileError: view.mediaProfileError,
              })}
              standbySwitch={
                <StandbySwitch
                  standby={standby}
                  enabled={levels.targetAvailable}
                  onPress={() => {
                    session.pressStandby();
                  }}
                />
              }
            />
          </div>
        </div>
        <aside className="cockpit-right" aria-label="Communications and proximity systems">
          <ProximityScanner />
          <CommsPanel />
        </aside>
      </main>
      {view.speakerDialogOpen && (
        <SpeakerSoundsDialog
          speakerReady={view.speakerReady}
          volume={view.speakerVolume}
          soundPlaying={view.soundPlaying}
          microphoneLabel={props.microphoneLabel}
          onPlay={(url) => {
            session.playSpeakerSound(url);
          }}
          onStop={() => {
            session.stopSpeakerSound();
          }}
          onClose={() => {
            session.closeSpeakerSounds();
          }}
        />
      )}
      {view.setupOpen && (
        <SetupEditor
          model={{
            skerritName: view.skerrit.name,
            load: setup.load,
            canEdit: setup.canEdit,
            draft: setup.draft,
            saved: setup.saved,
            draftDirty: setup.draftDirty,
            save: setup.save,
            setupProfiles: setup.setupProfiles,
            staleIds: view.staleProfileIds,
            changeDraft: (draft) => {
              session.changeSetupDraft(draft);
            },
            saveDraft: () => {
              session.saveSetupDraft();
            },
            discardDraft: () => {
              session.discardSetupDraft();
            },
            reload: () => {
              session.reloadSetup();
            },
            close: () => {
              session.closeSetup();
            },
          }}
        />
      )}
    </div>
  );
}
