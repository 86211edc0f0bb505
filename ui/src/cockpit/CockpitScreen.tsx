import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  useSyncExternalStore,
  type ReactElement,
  type ReactNode,
} from 'react';

import { serviceConfig } from '../platform/config';
import { useServiceNow } from '../settings/clock/useServiceNow';
import { SetupEditor } from '../setup/editor/SetupEditor';
import {
  availability,
  effectiveAccess,
  isPhaseOpen,
  leasePhase,
  linkStatus,
  slotScreenLines,
  timerMode,
  timerModeWarns,
  type TimerMode,
} from './access/access';
import { pressStandbySwitch, standbyNeedsLightsOff } from './access/standby';
import { CockpitHeader } from './components/CockpitHeader';
import { CommsPanel } from './components/CommsPanel';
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
import { CuesContext, type InterfaceCues } from '../shared/cues';
import type { DeckSetupStore, UseSetupStore } from './deckPort';
import {
  readControlSettings,
  readMediaBoard,
  writeControlSettings,
  writeMediaBoard,
  type LightName,
} from '../setup/controlSettings';
import { angleProfile, DeckCommands, type DeckCommandState } from '../setup/deckCommands';
import { HudShortcuts, LiveHudClock, LiveHudInstruments } from './hud/Hud';
import { hudFrameRate } from './hud/hudRules';
import {
  dispatchKeyDown,
  dispatchKeyUp,
  focusKindOf,
  type KeyDispatchPorts,
} from './input/keyDispatch';
import { MovementModel } from './input/movement';
import { useHubLink, type HubLink, type HubLinkCockpit } from './link';
import { OUTBOUND, type CameraEvent, type ProfileCommand } from '../hub/messages';
import { useTelemetry } from './link/useTelemetry';
import type { CockpitSkerrit } from './types';
import { useDeckSetup } from './useDeckSetup';
import { useJpegVideo } from './useJpegVideo';
import './cockpit.css';
import {
  adoptLinkBoard,
  adoptManifestBoard,
  initialBoard,
  mediaStatusLine,
  resolutionButton,
  webrtcPathInUse,
  type BoardState,
} from './video/board';
import {
  cameraStartCommands,
  defaultAspect,
  FRAME_SIZES,
  frameSizeOf,
  type FrameSizeCode,
} from './video/jpegFrames';

export const LEAVE_DELAY_MS = 120;

export interface CockpitSession {
  readonly authToken: string | null;
  readonly operatorName: string | null;
}

export interface CockpitScreenProps {
  readonly skerrit: CockpitSkerrit;
  readonly roster: readonly CockpitSkerrit[];
  readonly session: CockpitSession;
  /** Back: leave the cockpit. */
  readonly onLeave: () => void;
  /** Open another Skerrit from the roster selector. */
  readonly onSelect?: (id: string) => void;
  readonly hubUrl?: string;
  readonly crtOverlay?: boolean;
  readonly badge?: ReactNode;
  readonly cues: InterfaceCues;
  /** The setup store hook; tests may pass one of their own. */
  readonly useSetupStore?: UseSetupStore;
}

/** The cockpit of one Skerrit; another Skerrit gets a fresh cockpit. */
export function CockpitScreen(props: CockpitScreenProps): ReactElement {
  return (
    <CuesContext.Provider value={props.cues}>
      <Cockpit key={props.skerrit.id} {...props} />
    </CuesContext.Provider>
  );
}

/** A ref that follows a value, for handlers that must read the newest value. */
function useRefValue<T>(value: T): { current: T } {
  const ref = useRef(value);
  useLayoutEffect(() => {
    ref.current = value;
  });
  return ref;
}

interface LiveRefs {
  readonly controlEnabledRef: { readonly current: boolean };
  readonly connectedRef: { readonly current: boolean };
  readonly driveAllowedRef: { readonly current: boolean };
  readonly bindingsRef: {
    readonly current: { readonly current: Readonly<Record<string, string>> };
  };
  readonly setupRef: { readonly current: Pick<DeckSetupStore, 'saved' | 'hardwareProfiles'> };
}

/** The movement model of a cockpit, sending each drive binding's bound profile through the gate. */
function createMovement(
  refs: LiveRefs,
  send: (frame: ProfileCommand) => void,
  cues: InterfaceCues,
  powers: { drivePower: number; maneuverPower: number },
): MovementModel {
  return new MovementModel(
    {
      driveInputAllowed: () => refs.controlEnabledRef.current,
      isConnected: () => refs.connectedRef.current,
      sendBinding: (binding, enabled, value) => {
        // Drive and brake send the bound id as stored, without a profile-list lookup.
        const profileId = refs.bindingsRef.current.current[binding];
        if (!profileId) return;
        send(
          value === undefined
            ? { profile_id: profileId, enabled }
            : { profile_id: profileId, enabled, value },
        );
      },
      playClick: () => {
        cues.playClick();
      },
      playWarning: () => {
        cues.playWarning();
      },
    },
    powers,
  );
}

/** Lights, rocker, slider and keyboard commands of the saved setup. */
function createDeckCommands(
  refs: LiveRefs,
  send: (frame: ProfileCommand) => void,
  cues: InterfaceCues,
  log: (text: string) => void,
  changed: () => void,
  initial: DeckCommandState,
): DeckCommands {
  return new DeckCommands(
    {
      send,
      connected: () => refs.connectedRef.current,
      driveAllowed: () => refs.driveAllowedRef.current,
      profiles: () => refs.setupRef.current.hardwareProfiles,
      bindings: () => refs.bindingsRef.current.current,
      shortcuts: () => refs.setupRef.current.saved.shortcuts,
      log,
      click: () => {
        cues.playClick();
      },
      changed,
    },
    initial,
  );
}

function Cockpit(props: CockpitScreenProps): ReactElement {
  const { skerrit, cues } = props;
  const robotId = skerrit.id;
  const hubUrl = props.hubUrl ?? serviceConfig().hubUrl;
  const [initial] = useState(() => readControlSettings(robotId));

  // ---- Flags shared with the hub link ----
  const exitingRef = useRef(false);
  const feedPausedRef = useRef(initial.isFeedPaused);
  const leaseOpenRef = useRef(true);
  const p4AvailableRef = useRef(false);
  const controlEnabledRef = useRef(false);
  const connectedRef = useRef(false);
  const driveAllowedRef = useRef(false);
  const closedRef = useRef(false);
  const exitTimer = useRef<number | null>(null);

  const [exiting, setExiting] = useState(false);
  const [standby, setStandby] = useState(initial.isFeedPaused);
  const [frameSize, setFrameSize] = useState<FrameSizeCode>(initial.resolution);
  const frameSizeRef = useRefValue(frameSize);
  const [servoAngle, setServoAngle] = useState(initial.servoAngle);
  const [setupOpen, setSetupOpen] = useState(false);
  const setupOpenRef = useRefValue(setupOpen);
  const [rosterOpen, setRosterOpen] = useState(false);
  const rosterOpenRef = useRefValue(rosterOpen);

  const [board, setBoard] = useState<BoardState>(() => initialBoard(readMediaBoard(robotId)));
  const boardRef = useRef(board);
  const adoptBoard = useCallback(
    (result: { state: BoardState; memo: 'p4' | 's3' | null }) => {
      boardRef.current = result.state;
      p4AvailableRef.current = webrtcPathInUse(result.state);
      setBoard(result.state);
      if (result.memo) writeMediaBoard(robotId, result.memo === 'p4');
    },
    [robotId],
  );

  const canvasRef = useRef<HTMLCanvasElement | null>(null);
  const videoRef = useRef<HTMLVideoElement | null>(null);
  const jpeg = useJpegVideo(
    canvasRef,
    () => !closedRef.current && !feedPausedRef.current && !p4AvailableRef.current,
  );
  const telemetry = useTelemetry();

  // The hub link is created below; the setup store and the controls log and send through it.
  const linkRef = useRef<HubLink | null>(null);
  const log = useCallback((text: string) => {
    linkRef.current?.pushLog(text);
  }, []);
  const sendProfile = useCallback((frame: ProfileCommand) => {
    linkRef.current?.send(OUTBOUND.profileCommand, frame);
  }, []);
  const sendCockpitCommand = useCallback(
    (event: CameraEvent, payload: string) => {
      const link = linkRef.current;
      if (!link || p4AvailableRef.current || !link.getState().isConnected) return;
      link.send(OUTBOUND.cockpitCommand, { skerrit_id: robotId, event, payload });
    },
    [robotId],
  );

  const adoptSetupBoard = useCallback(
    (preset: string) => {
      adoptBoard(adoptManifestBoard(boardRef.current, preset));
    },
    [adoptBoard],
  );
  const { useSetupStore: useStore = useDeckSetup } = props;
  const setup = useStore({
    skerritId: robotId,
    authToken: props.session.authToken,
    log,
    adoptManifestBoard: adoptSetupBoard,
  });
  const bindingsRef = useRef(setup.profileBindingsRef);
  const setupRef = useRef(setup);
  const refs: LiveRefs = {
    controlEnabledRef,
    connectedRef,
    driveAllowedRef,
    bindingsRef,
    setupRef,
  };

  // The models keep the refs and read them only in input handlers, never while rendering.
  // eslint-disable-next-line react-hooks/refs
  const [movement] = useState(() => createMovement(refs, sendProfile, cues, initial));
  const moves = useSyncExternalStore(movement.subscribe, movement.snapshot);
  const [deckState, setDeckState] = useState<DeckCommandState>(() => ({
    auxState: initial.auxState,
    lightSettings: initial.lightSettings,
    servoPosition: initial.servoPosition,
  }));
  // eslint-disable-next-line react-hooks/refs
  const [commands] = useState(() => {
    const holder: { commands: DeckCommands | null } = { commands: null };
    holder.commands = createDeckCommands(
      refs,
      sendProfile,
      cues,
      log,
      () => {
        if (holder.commands) setDeckState(holder.commands.snapshot());
      },
      initial,
    );
    return holder.commands;
  });

  const cockpitLink: HubLinkCockpit = {
    exitingRef,
    feedPausedRef,
    leaseOpenRef,
    setupReadyRef: setup.readyRef,
    p4AvailableRef,
    profileBindingsRef: setup.profileBindingsRef,
    controlEnabledRef,
    clearLocalMovement: () => {
      // The link sends the stand-still frames itself; here only local state is forgotten.
      movement.forgetBrake();
      movement.clearLocal();
    },
    clearTelemetry: () => {
      telemetry.clearTelemetry();
    },
    applyTelemetry: (readings) => {
      telemetry.applyTelemetry(readings);
    },
    clearStreamRate: () => {
      jpeg.clearRate();
    },
    clearVideo: () => {
      jpeg.blank();
    },
    drawJpegFrame: (frame, isDisposed) => {
      jpeg.draw(frame, isDisposed);
    },
    resumeLegacyMedia: () => {
      for (const command of cameraStartCommands(feedPausedRef.current, frameSizeRef.current)) {
        sendCockpitCommand(command.event, command.payload);
      }
    },
    adoptLinkBoard: (preset) => {
      adoptBoard(adoptLinkBoard(boardRef.current, preset));
    },
    applyHardwareProfiles: (rules) => {
      setup.applyHardwareProfiles(rules);
    },
    reloadSetupOnGrant: () => {
      setup.reloadOnGrant();
    },
    cancelExitTimer: () => {
      if (exitTimer.current !== null) window.clearTimeout(exitTimer.current);
      exitTimer.current = null;
    },
    playClick: () => {
      cues.playClick();
    },
  };

  const { link, state: linkState } = useHubLink({
    hubUrl,
    authToken: props.session.authToken,
    robotId,
    cockpit: cockpitLink,
  });

  useEffect(
    () => () => {
      closedRef.current = true;
    },
    [],
  );

  // ---- Access model ----
  const effective = effectiveAccess(skerrit, linkState.leaseState);
  const now = useServiceNow(effective.accessBasis === 'renter');
  const phase = leasePhase(effective, now);
  const phaseOpen = isPhaseOpen(phase.phase);
  const levels = availability({
    connected: linkState.isConnected,
    controlGranted: linkState.hasControlGrant,
    skerritOnline: linkState.isSkerritOnline,
    exiting,
    phaseOpen,
    standby,
    setupLoaded: setup.loaded,
    savedRevision: setup.saved.revision,
  });
  const driveAllowed = levels.driveControlAllowed;

  // Handlers registered once read the newest values through these refs.
  useLayoutEffect(() => {
    linkRef.current = link;
    connectedRef.current = linkState.isConnected;
    leaseOpenRef.current = phaseOpen;
    driveAllowedRef.current = driveAllowed;
    bindingsRef.current = setup.profileBindingsRef;
    setupRef.current = setup;
  });

  // The link's drive flag follows the drive level whenever that changes.
  const previousDrive = useRef(driveAllowed);
  useLayoutEffect(() => {
    if (previousDrive.current === driveAllowed) return;
    previousDrive.current = driveAllowed;
    controlEnabledRef.current = driveAllowed;
    if (!driveAllowed) {
      movement.driveControlRevoked();
      commands.releaseShortcutPresses();
    }
  }, [driveAllowed, movement, commands]);

  // Entering the warning or the final minute sounds the warning cue once.
  const mode = timerMode(phase);
  const previousMode = useRef<TimerMode | null>(mode);
  useEffect(() => {
    if (timerModeWarns(previousMode.current, mode)) cues.playWarning();
    previousMode.current = mode;
  }, [mode, cues]);

  // In standby, the lights are sent off again each time the target becomes available.
  const previousTarget = useRef(levels.targetAvailable);
  useEffect(() => {
    if (standbyNeedsLightsOff(previousTarget.current, levels.targetAvailable, standby)) {
      commands.sendStandbyLightsOff();
    }
    previousTarget.current = levels.targetAvailable;
  }, [levels.targetAvailable, standby, commands]);

  // ---- Persistence: the whole record whenever one of its members changes ----
  useEffect(() => {
    writeControlSettings(robotId, {
      qualityLevel: 8,
      resolution: frameSize,
      drivePower: moves.drivePower,
      maneuverPower: moves.maneuverPower,
      servoPosition: deckState.servoPosition,
      servoAngle,
      isFeedPaused: standby,
      auxState: deckState.auxState,
      lightSettings: deckState.lightSettings,
      microphoneEnabled: initial.microphoneEnabled,
      speakerEnabled: initial.speakerEnabled,
      speakerVolume: initial.speakerVolume,
    });
  }, [
    robotId,
    frameSize,
    moves.drivePower,
    moves.maneuverPower,
    deckState,
    servoAngle,
    standby,
    initial,
  ]);

  // ---- Servo slider ----
  const sliderProfile = angleProfile(setup.saved.bindings, setup.hardwareProfiles);
  const onServoAngle = (value: number) => {
    const angle = Math.min(180, Math.max(0, Math.round(value)));
    setServoAngle(angle);
    if (sliderProfile) commands.sendServoAngle(sliderProfile.id, angle);
  };

  // ---- Standby ----
  const onStandby = () => {
    pressStandbySwitch(
      {
        playClick: () => {
          cues.playClick();
        },
        cancelLanyxRequest: () => undefined,
        disableDriveInput: () => {
          controlEnabledRef.current = false;
        },
        releaseBrake: () => {
          movement.releaseBrake();
        },
        releaseShortcutPresses: () => {
          commands.releaseShortcutPresses();
        },
        clearLatchedShortcuts: () => {
          commands.clearLatchedShortcuts();
        },
        stopAllMovement: () => {
          movement.stopAll();
        },
        resetLanyxToStandby: () => undefined,
        blankVideo: () => {
          jpeg.blank();
        },
        setStandbyFlag: (value) => {
          feedPausedRef.current = value;
          setStandby(value);
        },
        setFeedPaused: (paused) => {
          // On a P4 board the WebRTC media controller pauses here instead.
          sendCockpitCommand('camera:stream', paused ? '0' : '1');
        },
        switchLightsOff: () => {
          if (levels.targetAvailable) commands.sendStandbyLightsOff();
          else commands.switchAllLightsOff();
        },
        log,
      },
      { standby, targetAvailable: levels.targetAvailable },
    );
  };

  // ---- Resolution ----
  const onResolution = (code: number) => {
    if (!levels.mediaControlAllowed) return;
    const size = FRAME_SIZES.find((f) => f.code === code);
    if (!size) return;
    cues.playClick();
    jpeg.forgetAspect();
    setFrameSize(size.code);
    sendCockpitCommand('camera:framesize', String(size.code));
    log(`OPTICS // FRAME SIZE ${size.s3Label}`);
  };

  // ---- Leaving (Esc or MENU), once only ----
  const { onLeave } = props;
  const leave = useCallback(() => {
    if (exitingRef.current) return;
    movement.releaseBrake();
    controlEnabledRef.current = false;
    exitingRef.current = true;
    setExiting(true);
    cues.playClick();
    movement.stopAll();
    sendCockpitCommand('camera:stream', '0');
    exitTimer.current = window.setTimeout(() => {
      exitTimer.current = null;
      onLeave();
    }, LEAVE_DELAY_MS);
  }, [movement, cues, sendCockpitCommand, onLeave]);

  useEffect(
    () => () => {
      if (exitTimer.current !== null) window.clearTimeout(exitTimer.current);
    },
    [],
  );

  const openSetup = () => {
    if (movement.anyHeld()) movement.stopAll();
    commands.releaseShortcutPresses();
    setSetupOpen(true);
    setup.openDeckSettings();
  };
  const closeSetup = () => {
    setSetupOpen(false);
    setup.closeDeckSettings();
  };

  // ---- Keyboard, focus and visibility ----
  const keyPorts = useRef<KeyDispatchPorts | null>(null);
  useLayoutEffect(() => {
    keyPorts.current = {
      speakerDialogOpen: () => false,
      setupDialogOpen: () => setupOpenRef.current,
      closeSetupDialog: closeSetup,
      lanyxTakesKeys: () => false,
      lanyxKeyDown: () => undefined,
      lanyxShown: () => false,
      lanyxReleaseSoftKey: () => undefined,
      focus: () => focusKindOf(document.activeElement),
      leave,
      shortcutKeyDown: (event, name) => commands.handleShortcutKeyDown(event, name),
      shortcutKeyUp: (event, name) => commands.handleShortcutKeyUp(event, name),
      isShortcutKey: (name) => commands.isShortcutKey(name),
      engageBrake: () => {
        movement.engageBrake();
      },
      releaseBrake: () => {
        movement.releaseBrake();
      },
      startDirection: (direction, source) => {
        movement.start(direction, source);
      },
      stopDirection: (direction, source) => {
        movement.stop(direction, source);
      },
    };
  });

  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      const ports = keyPorts.current;
      if (!ports || rosterOpenRef.current) return;
      if (dispatchKeyDown(ports, event) === 'prevent') event.preventDefault();
    };
    const onKeyUp = (event: KeyboardEvent) => {
      const ports = keyPorts.current;
      if (!ports) return;
      if (dispatchKeyUp(ports, event) === 'prevent') event.preventDefault();
    };
    const release = () => {
      movement.releaseBrake();
      commands.releaseShortcutPresses();
      movement.stopAll();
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
  }, [movement, commands, rosterOpenRef]);

  // ---- Video console ----
  const webrtc = webrtcPathInUse(board);
  const showVideo = !standby && phaseOpen;
  const showing = showVideo && !webrtc && jpeg.hasVideo ? 'jpeg' : null;
  const placeholder: readonly [string, string] | null =
    showVideo && showing === null
      ? [
          linkState.isConnecting ? 'ACQUIRING DECK SIGNAL' : 'VIDEO CHANNEL STANDBY',
          linkState.isConnected ? `WAITING FOR ${robotId}` : 'HUB LINK REQUIRED',
        ]
      : null;
  const aspect = jpeg.measuredAspect ?? defaultAspect(board.p4Hardware, frameSize);
  const slotLines = slotScreenLines(effective, phase.phase);
  const overlay = slotLines ? (
    <SlotScreen lines={slotLines} phase={phase.phase} />
  ) : standby ? (
    <SafeStateScreen skerritId={robotId} />
  ) : null;
  const fps = hudFrameRate(standby, jpeg.rate, null, webrtc);
  const status = linkStatus({
    exiting,
    connecting: linkState.isConnecting,
    connected: linkState.isConnected,
    skerritOnline: linkState.isSkerritOnline,
  });

  const hud = (
    <>
      <div aria-hidden="true" className="hud-top">
        <LiveHudClock />
        {linkState.isSkerritOnline && <LiveHudInstruments feed={telemetry} fps={fps} />}
      </div>
      <HudShortcuts
        shortcuts={commands
          .visibleShortcuts()
          .map((s) => ({ ...s, toggle: s.behavior === 'toggle' }))}
        pressedKeys={commands.pressedShortcutKeys()}
        latchedIds={commands.activeShortcutIds()}
      />
    </>
  );

  const lightsEnabled = driveAllowed && !standby;
  return (
    <div className={`cockpit${exiting ? ' is-exiting' : ''}`}>
      <CockpitHeader
        skerrit={skerrit}
        roster={props.roster}
        statusText={status.text}
        statusTone={status.tone}
        connecting={linkState.isConnecting}
        exiting={exiting}
        relinkCalls={!linkState.isConnected || !linkState.isSkerritOnline}
        timer={<SessionTimer phase={phase} />}
        operatorName={props.session.operatorName}
        badge={props.badge}
        onSelect={(id) => props.onSelect?.(id)}
        onRosterOpenChange={setRosterOpen}
        onRelink={() => {
          if (link.relink()) movement.forgetBrake();
        }}
        onDeviceSetup={openSetup}
        onMenu={leave}
      />
      <main className="cockpit-main">
        <div className="cockpit-left">
          <VideoConsole
            canvasRef={canvasRef}
            videoRef={videoRef}
            showing={showing}
            placeholder={placeholder}
            aspect={aspect}
            crtOverlay={props.crtOverlay ?? false}
            hud={hud}
            lastLog={linkState.lastLog}
            overlay={overlay}
          />
          <div className="control-deck" role="region" aria-label="Skerrit controls">
            <DriveSection
              enabled={driveAllowed}
              activeDirections={moves.activeDirections}
              braking={moves.braking}
              drivePower={moves.drivePower}
              maneuverPower={moves.maneuverPower}
              onStart={(direction, source) => {
                movement.start(direction, source, true);
              }}
              onStop={(direction, source) => {
                movement.stop(direction, source);
              }}
              onBrake={() => {
                movement.engageBrake();
              }}
              onBrakeRelease={() => {
                movement.releaseBrake();
              }}
              onDrivePower={(v) => {
                movement.setDrivePower(v);
              }}
              onManeuverPower={(v) => {
                movement.setManeuverPower(v);
              }}
            />
            <LightingSection
              enabled={lightsEnabled}
              on={deckState.auxState}
              levels={deckState.lightSettings}
              onToggle={(light: LightName) => {
                if (lightsEnabled) commands.toggleLight(light);
              }}
              onLevel={(light: LightName, level: number) => {
                if (lightsEnabled) commands.selectLightSetting(light, level);
              }}
            />
            <ServoSection
              widget={setup.saved.servoWidget}
              enabled={driveAllowed}
              position={deckState.servoPosition}
              angle={servoAngle}
              sliderUsable={driveAllowed && sliderProfile !== undefined}
              angleBound={Boolean(setup.saved.bindings['servo.angle'])}
              onPosition={(position) => {
                commands.selectServoPosition(position);
              }}
              onAngle={onServoAngle}
            />
            <OpticsSection
              resolutions={FRAME_SIZES.map((size) => ({
                code: size.code,
                ...resolutionButton(board, size),
                // On the WebRTC path the media controller decides which profiles it supports.
                enabled: driveAllowed && board.boardKnown && !webrtc,
              }))}
              frameSize={frameSizeOf(frameSize).code}
              onResolution={onResolution}
              webrtc={webrtc}
              micEnabled={false}
              micOn={false}
              speakerEnabled={false}
              speakerOn={false}
              volume={initial.speakerVolume}
              confirmedVolume={null}
              onMic={() => undefined}
              onSpeaker={() => undefined}
              onVolume={() => undefined}
              onVolumeRelease={() => undefined}
              statusLine={mediaStatusLine(board, null)}
              standbySwitch={
                <StandbySwitch
                  standby={standby}
                  enabled={levels.targetAvailable}
                  onPress={onStandby}
                />
              }
            />
          </div>
        </div>
        <aside className="cockpit-right" aria-label="Communications and proximity systems">
          <CommsPanel />
        </aside>
      </main>
      {setupOpen && (
        <SetupEditor model={{ ...setup.editor, skerritName: skerrit.name, close: closeSetup }} />
      )}
    </div>
  );
}
