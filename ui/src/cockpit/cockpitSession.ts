// The cockpit session: everything one opening of the cockpit for one Skerrit owns, outside React.
// It holds the hub link (with its control lease and outbound gate), the controllers that live on
// the link (the JPEG video path and the Lanyx panel), the movement model, the deck commands, the setup store,
// the telemetry feed and the board recognition, and publishes one immutable snapshot. Screens
// read it through one selector hook and forward the operator's actions as method calls.
//
// Time, timers, storage, the socket factory and the setup client come in as parameters, so tests
// drive a whole cockpit with a fake socket and fake timers. Another Skerrit gets a new session.
//
// A new capability that lives on the hub link (the WebRTC media path, the Lanyx panel) is one more
// `LinkController` handed to the link in the constructor, with its own slice of the snapshot and
// its own entries in the hub's message table (ui/src/hub/messages.ts).

import type { SocketFactory } from '../hub/hubSocket';
import { OUTBOUND, type CameraEvent } from '../hub/messages';
import { LanyxPanel, type LanyxCues, type LanyxSnapshot } from '../lanyx/panel';
import type { KeyValueStore } from '../shared/storage';
import type { InterfaceCues } from '../shared/cues';
import { shallowEqual, Store, type Readable, type Unsubscribe } from '../shared/store';
import type { Timers } from '../shared/timers';
import { startServiceTicker } from '../settings/clock/ticker';
import {
  readControlSettings,
  readMediaBoard,
  writeControlSettings,
  writeMediaBoard,
  type ControlSettings,
  type LightName,
} from '../setup/controlSettings';
import {
  angleProfile,
  DeckCommands,
  type DeckCommandState,
  type VisibleShortcut,
} from '../setup/deckCommands';
import { staleProfileIds, type DeckSetup } from '../setup/deckSetup';
import type { SetupClient } from '../setup/setupClient';
import { SetupStore, type SetupStoreState } from '../setup/setupStore';
import {
  availability,
  effectiveAccess,
  isPhaseOpen,
  leasePhase,
  timerMode,
  timerModeWarns,
  type Availability,
  type LeasePhase,
  type TimerMode,
} from './access/access';
import { pressStandbySwitch, standbyNeedsLightsOff } from './access/standby';
import {
  dispatchKeyDown,
  dispatchKeyUp,
  type FocusKind,
  type KeyDispatchPorts,
  type KeyEventLike,
  type KeyOutcome,
} from './input/keyDispatch';
import type { Direction } from './input/keys';
import { MovementModel, type MovementSnapshot } from './input/movement';
import type { FocusEnvironment, LeaseClock } from './link/controlLease';
import { HubLink, type HubLinkState, type LinkController, type LinkHost } from './link/hubLink';
import { TelemetryFeed, type TelemetrySnapshot } from './link/telemetryFeed';
import type { FrameScheduler } from './link/thermalGauge';
import type { CockpitSkerrit } from './types';
import {
  adoptLinkBoard,
  adoptSetupBoard,
  adoptWebrtcAnnounced,
  initialBoard,
  webrtcPathInUse,
  type BoardKind,
  type BoardState,
} from './video/board';
import {
  cameraStartCommands,
  FRAME_SIZES,
  type DecodedFrame,
  type FrameSizeCode,
} from './video/jpegFrames';
import { hudFrames } from './hud/hudFrames';
import { JpegVideo, type JpegVideoState } from './video/jpegVideo';
import {
  browserMediaPlatform,
  VideoElementSurface,
  type VideoElementLike,
} from './media/browserMedia';
import type { MediaState } from './media/mediaController';
import type { MediaPlatform, MediaSurface } from './media/peer';
import { WebRtcMedia } from './media/webrtcMedia';

/** From MENU or Escape to leaving the screen: long enough for the stop frames to go out. */
export const LEAVE_DELAY_MS = 120;

/** The control settings record always asks for this JPEG quality level. */
const QUALITY_LEVEL = 8;

export interface CockpitShortcuts {
  readonly visible: readonly VisibleShortcut[];
  readonly pressedKeys: ReadonlySet<string>;
  readonly latchedIds: ReadonlySet<string>;
}

export interface CockpitSnapshot {
  /** The Skerrit record the cockpit opened with, the hub's last lease state laid over it. */
  readonly skerrit: CockpitSkerrit;
  readonly link: HubLinkState;
  readonly movement: MovementSnapshot;
  readonly deck: DeckCommandState;
  readonly shortcuts: CockpitShortcuts;
  readonly setup: SetupStoreState;
  /** Profile ids the working copy names that the Skerrit no longer offers. */
  readonly staleProfileIds: readonly string[];
  readonly board: BoardState;
  readonly video: JpegVideoState;
  /** The WebRTC media path (P4 boards). */
  readonly media: MediaState;
  /** Width / height of the WebRTC video, or null until it has a picture. */
  readonly mediaAspect: number | null;
  /** The MIC and SPEAKER indicators and the speaker volume, as the control settings keep them. */
  readonly micOn: boolean;
  readonly speakerOn: boolean;
  readonly speakerVolume: number;
  readonly speakerDialogOpen: boolean;
  readonly telemetry: TelemetrySnapshot;
  readonly standby: boolean;
  readonly frameSize: FrameSizeCode;
  readonly servoAngle: number;
  /** MENU or Escape was pressed: the cockpit is standing down. */
  readonly exiting: boolean;
  /** The stand-down delay is over; the screen should go back now. */
  readonly left: boolean;
  readonly setupOpen: boolean;
  /** Service time of the last tick (it ticks every second while the Skerrit is rented). */
  readonly serviceNow: number;
  readonly phase: LeasePhase;
  readonly levels: Availability;
  /** The Lanyx panel: what the proximity console draws. */
  readonly lanyx: LanyxSnapshot;
  /** A Lanyx scan may start: the target is available and the Skerrit is not in standby. */
  readonly canScanLanyx: boolean;
}

/** The service clock as the cockpit uses it: the lease's clock, with change notices. */
export type CockpitClock = LeaseClock;

export interface CockpitSessionDeps {
  readonly skerrit: CockpitSkerrit;
  readonly hubUrl: string;
  readonly authToken: string | null;
  readonly clock: CockpitClock;
  readonly timers: Timers;
  readonly storage: KeyValueStore | null;
  readonly createSocket: SocketFactory;
  readonly setupClient: SetupClient;
  readonly cues: InterfaceCues;
  /** The Lanyx panel's cues; silent when left out. */
  readonly lanyxCues?: LanyxCues;
  /** Decodes one JPEG frame (the page's `createImageBitmap`). */
  readonly decodeFrame: (blob: Blob) => Promise<DecodedFrame>;
  /** Window focus and visibility for the control lease; the page's own when left out. */
  readonly environment?: FocusEnvironment;
  /** Local wall clock, for log stamps. */
  readonly wallClock?: () => Date;
  /** Frames for the thermal gauge; the HUD's (the video's while it streams) when left out. */
  readonly frames?: FrameScheduler;
  readonly reducedMotion?: () => boolean;
  /** Developer diagnostics ("[DECK:VIDEO] ...", "[P4 AV] ..."). */
  readonly console?: Pick<Console, 'warn'>;
  /** The WebRTC and Web Audio stacks and the surface of the remote video; the page's own when
   * left out (the video element then comes through `setVideoElement`). */
  readonly media?: { readonly platform: MediaPlatform; readonly surface: MediaSurface };
  /** Monotonic milliseconds; the page's own when left out. */
  readonly monotonicNow?: () => number;
}

const SILENT_LANYX: LanyxCues = {
  playClick: () => undefined,
  playLanyxNavigate: () => undefined,
  playLanyxSelect: () => undefined,
  playLanyxBack: () => undefined,
  playLanyxToggle: () => undefined,
  playLanyxError: () => undefined,
};

const NO_SHORTCUTS: CockpitShortcuts = {
  visible: [],
  pressedKeys: new Set(),
  latchedIds: new Set(),
};

function sameShortcuts(a: CockpitShortcuts, b: CockpitShortcuts): boolean {
  const sameSet = (x: ReadonlySet<string>, y: ReadonlySet<string>) =>
    x.size === y.size && [...x].every((v) => y.has(v));
  return (
    a.visible.length === b.visible.length &&
    a.visible.every((s, i) => {
      const o = b.visible[i];
      return o !== undefined && s.id === o.id && s.key === o.key && s.label === o.label;
    }) &&
    sameSet(a.pressedKeys, b.pressedKeys) &&
    sameSet(a.latchedIds, b.latchedIds)
  );
}

/**
 * The deck state as it stood when nothing in it changed: the deck commands hand out fresh copies
 * of their light records each time, and a new object would redraw the whole cockpit on every
 * telemetry message.
 */
function sameDeckState(
  before: DeckCommandState | undefined,
  after: DeckCommandState,
): DeckCommandState {
  return before !== undefined &&
    before.servoPosition === after.servoPosition &&
    shallowEqual(before.auxState, after.auxState) &&
    shallowEqual(before.lightSettings, after.lightSettings)
    ? before
    : after;
}

export class CockpitSession implements Readable<CockpitSnapshot> {
  readonly skerritId: string;
  private readonly deps: CockpitSessionDeps;
  private readonly link: HubLink;
  private readonly movement: MovementModel;
  private readonly commands: DeckCommands;
  private readonly setupStore: SetupStore;
  private readonly feed: TelemetryFeed;
  private readonly video: JpegVideo<DecodedFrame>;
  private readonly media: WebRtcMedia;
  /** The page's video element as the media surface (null when a surface was given). */
  private readonly videoElement: VideoElementSurface | null;
  private readonly lanyx: LanyxPanel;
  private readonly store: Store<CockpitSnapshot>;
  private readonly initial: ControlSettings;

  private hubUrl: string;
  private authToken: string | null;
  private board: BoardState;
  private standby: boolean;
  private frameSize: FrameSizeCode;
  private servoAngle: number;
  private exiting = false;
  private left = false;
  private setupOpen = false;
  private speakerDialogOpen = false;
  private micOn: boolean;
  private speakerOn: boolean;
  private speakerVolume: number;
  private mediaAspect: number | null = null;
  /** The WebRTC path has been in use in this cockpit (its first use switches MIC and SPEAKER off). */
  private webrtcSeen = false;
  private serviceNow: number;
  private shortcuts: CockpitShortcuts = NO_SHORTCUTS;
  /** Drive input allowed: the movement model's gate, set by the link and the drive level. */
  private driveInput = false;

  private running = false;
  private subscriptions: Unsubscribe[] = [];
  private exitTimer: unknown = null;
  private stopTicker: (() => void) | null = null;
  private batchDepth = 0;
  private dirty = false;
  private settling = false;
  private resettle = false;
  private settleQueued = false;
  private lastDrive = false;
  private lastMode: TimerMode | null;
  private lastTarget = false;
  private lastWritten = '';

  constructor(deps: CockpitSessionDeps) {
    this.deps = deps;
    this.skerritId = deps.skerrit.id;
    this.hubUrl = deps.hubUrl;
    this.authToken = deps.authToken;
    const storage = deps.storage;
    this.initial = readControlSettings(this.skerritId, storage);
    this.speakerVolume = this.initial.speakerVolume;
    this.micOn = this.initial.microphoneEnabled;
    this.speakerOn = this.initial.speakerEnabled;
    this.standby = this.initial.isFeedPaused;
    this.frameSize = this.initial.resolution;
    this.servoAngle = this.initial.servoAngle;
    this.board = initialBoard(readMediaBoard(this.skerritId, storage));
    this.serviceNow = deps.clock.now();

    this.feed = new TelemetryFeed(deps.frames ?? hudFrames.frames, deps.reducedMotion);
    this.video = new JpegVideo<DecodedFrame>({
      timers: deps.timers,
      decode: (blob) => deps.decodeFrame(blob),
      canDraw: () => this.running && !this.standby && !this.webrtcInUse(),
      resumeCommands: () => cameraStartCommands(this.standby, this.frameSize),
      sendCamera: (command) => {
        this.sendCamera(command.event, command.payload);
      },
      reportDecodeError: (error) => {
        (deps.console ?? console).warn('[DECK:VIDEO] Frame decode error:', error);
      },
    });

    this.lanyx = new LanyxPanel({
      timers: deps.timers,
      cues: deps.lanyxCues ?? SILENT_LANYX,
      log: (text) => {
        this.log(text);
      },
      isConnected: () => this.link.getState().isConnected,
      canScan: () => this.getSnapshot().canScanLanyx,
      isStandby: () => this.standby,
      gate: (event) => this.link.allows(event),
    });

    this.setupStore = new SetupStore(this.skerritId, deps.authToken, {
      client: deps.setupClient,
      storage,
      timers: deps.timers,
      log: (text) => {
        this.log(text);
      },
      adoptSetupBoard: (preset) => {
        this.adoptBoard(adoptSetupBoard(this.board, preset));
      },
    });

    this.videoElement = deps.media ? null : new VideoElementSurface();
    this.media = new WebRtcMedia({
      platform: deps.media?.platform ?? browserMediaPlatform,
      surface: deps.media?.surface ?? (this.videoElement as VideoElementSurface),
      timers: deps.timers,
      now: deps.monotonicNow ?? (() => performance.now()),
      isStandby: () => this.standby,
      ...(deps.console ? { console: deps.console } : {}),
    });

    this.link = new HubLink(this.linkHost(), {
      clock: deps.clock,
      createSocket: deps.createSocket,
      timers: deps.timers,
      ...(deps.environment ? { environment: deps.environment } : {}),
      ...(deps.wallClock ? { now: deps.wallClock } : {}),
      controllers: [this.video, this.media, this.lanyxController()],
    });

    this.movement = new MovementModel(
      {
        driveInputAllowed: () => this.driveInput,
        isConnected: () => this.link.getState().isConnected,
        sendBinding: (binding, enabled, value) => {
          // Drive and brake send the bound id as stored, without a profile-list lookup.
          const profileId = this.setupStore.profileBindings()[binding];
          if (!profileId) return;
          this.link.send(
            OUTBOUND.profileCommand,
            value === undefined
              ? { profile_id: profileId, enabled }
              : { profile_id: profileId, enabled, value },
          );
        },
        playClick: () => {
          deps.cues.playClick();
        },
        playWarning: () => {
          deps.cues.playWarning();
        },
      },
      this.initial,
    );

    this.commands = new DeckCommands(
      {
        send: (command) => {
          this.link.send(OUTBOUND.profileCommand, command);
        },
        connected: () => this.link.getState().isConnected,
        driveAllowed: () => this.store.getSnapshot().levels.driveControlAllowed,
        profiles: () => this.setupStore.getState().hardwareProfiles,
        bindings: () => this.setupStore.profileBindings(),
        shortcuts: () => this.setupStore.getState().saved.shortcuts,
        log: (text) => {
          this.log(text);
        },
        click: () => {
          deps.cues.playClick();
        },
        changed: () => {
          this.publish();
        },
      },
      this.initial,
    );

    this.shortcuts = this.readShortcuts();
    const first = this.compute();
    this.lastMode = timerMode(first.phase);
    this.lastDrive = first.levels.driveControlAllowed;
    this.lastTarget = first.levels.targetAvailable;
    this.store = new Store(first);
  }

  // ---- reading ------------------------------------------------------------------------------

  readonly getSnapshot = (): CockpitSnapshot => this.store.getSnapshot();

  readonly subscribe = (listener: () => void): Unsubscribe => this.store.subscribe(listener);

  // ---- life ---------------------------------------------------------------------------------

  /** Opens the cockpit: the hub link, the setup load, the video path. */
  start(): void {
    if (this.running) return;
    this.running = true;
    this.subscriptions = [
      this.link.subscribe(() => {
        this.publish();
      }),
      this.setupStore.subscribe(() => {
        this.shortcuts = this.readShortcuts();
        this.publish();
      }),
      this.feed.subscribe(() => {
        this.publish();
      }),
      this.video.state.subscribe(() => {
        this.publish();
      }),
      this.media.subscribe(() => {
        this.followMedia();
      }),
      this.movement.subscribe(() => {
        this.publish();
      }),
      this.lanyx.subscribe(() => {
        this.publish();
      }),
    ];
    this.act(() => {
      this.video.start();
      this.setupStore.start();
      this.openLink();
    });
  }

  /** Closes the cockpit: stop sequence while control is held, then everything released. */
  stop(): void {
    if (!this.running) return;
    this.link.close(true);
    this.cancelExitTimer();
    this.setupStore.dispose();
    this.video.stop();
    this.feed.dispose();
    this.stopTicker?.();
    this.stopTicker = null;
    for (const unsubscribe of this.subscriptions) unsubscribe();
    this.subscriptions = [];
    this.running = false;
  }

  /** A new hub URL or session token: the link starts over, the setup loads again. */
  setTarget(hubUrl: string, authToken: string | null): void {
    if (hubUrl === this.hubUrl && authToken === this.authToken) return;
    this.hubUrl = hubUrl;
    this.authToken = authToken;
    if (!this.running) return;
    this.link.close();
    this.cancelExitTimer();
    this.openLink();
    this.setupStore.setAuthToken(authToken);
  }

  private openLink(): void {
    if (!this.authToken || !this.skerritId) return;
    this.link.open({ hubUrl: this.hubUrl, authToken: this.authToken, skerritId: this.skerritId });
  }

  // ---- the operator's actions -----------------------------------------------------------------

  /** RELINK in the header. */
  relink(): void {
    this.act(() => {
      if (!this.link.relink(this.exiting)) return;
      this.deps.cues.playClick();
      this.movement.forgetBrake();
    });
  }

  /** MENU or Escape: stop everything, stand down, and leave 120 ms later (once only). */
  leave(): void {
    this.act(() => {
      if (this.exiting) return;
      this.movement.releaseBrake();
      this.driveInput = false;
      this.exiting = true;
      this.deps.cues.playClick();
      this.movement.stopAll();
      this.media.closeSession();
      this.sendCamera('camera:stream', '0');
      this.exitTimer = this.deps.timers.setTimeout(() => {
        this.exitTimer = null;
        this.left = true;
        this.publish();
      }, LEAVE_DELAY_MS);
    });
  }

  /** The standby switch: the safe state, or back from it. */
  pressStandby(): void {
    this.act(() => {
      const { levels } = this.getSnapshot();
      pressStandbySwitch(
        {
          playClick: () => {
            this.deps.cues.playClick();
          },
          cancelLanyxRequest: () => {
            this.lanyx.cancelLanyxRequest();
          },
          disableDriveInput: () => {
            this.driveInput = false;
          },
          releaseBrake: () => {
            this.movement.releaseBrake();
          },
          releaseShortcutPresses: () => {
            this.commands.releaseShortcutPresses();
          },
          clearLatchedShortcuts: () => {
            this.commands.clearLatchedShortcuts();
          },
          stopAllMovement: () => {
            this.movement.stopAll();
          },
          resetLanyxToStandby: () => {
            this.lanyx.resetForStandby();
          },
          blankVideo: () => {
            this.video.blank();
          },
          setStandbyFlag: (value) => {
            this.standby = value;
            this.publish();
          },
          setFeedPaused: (paused) => {
            if (this.webrtcInUse()) this.media.setPaused(paused);
            else this.sendCamera('camera:stream', paused ? '0' : '1');
          },
          switchLightsOff: () => {
            if (levels.targetAvailable) this.commands.sendStandbyLightsOff();
            else this.commands.switchAllLightsOff();
          },
          log: (text) => {
            this.log(text);
          },
        },
        { standby: this.standby, targetAvailable: levels.targetAvailable },
      );
    });
  }

  /** A resolution button: a frame size on the JPEG path, a video profile on the WebRTC path. */
  selectFrameSize(code: number): void {
    this.act(() => {
      if (!this.getSnapshot().levels.mediaControlAllowed) return;
      const size = FRAME_SIZES.find((f) => f.code === code);
      if (this.webrtcInUse()) {
        this.deps.cues.playClick();
        const profile = size?.p4Profile;
        if (!profile || !this.media.getSnapshot().profiles.includes(profile)) return;
        this.mediaAspect = null;
        this.media.setProfile(profile);
        this.publish();
        return;
      }
      if (!size) return;
      this.deps.cues.playClick();
      this.video.forgetAspect();
      this.frameSize = size.code;
      this.publish();
      this.sendCamera('camera:framesize', String(size.code));
      this.log(`OPTICS // FRAME SIZE ${size.s3Label}`);
    });
  }

  // ---- the Skerrit's microphone and speaker (WebRTC path) ----

  /** MIC: makes the Skerrit's microphone audible, or mutes it again. */
  toggleMicrophone(): void {
    this.act(() => {
      if (!this.webrtcInUse() || !this.getSnapshot().levels.mediaControlAllowed) return;
      this.deps.cues.playClick();
      this.media.setRobotMicrophone(!this.media.getSnapshot().robotMicrophoneRequested);
    });
  }

  /** The speaker volume slider moves. */
  setSpeakerVolume(value: number): void {
    this.act(() => {
      if (this.webrtcInUse()) this.media.setVolume(value);
    });
  }

  /** The speaker volume slider is let go. */
  releaseSpeakerVolume(): void {
    this.act(() => {
      this.deps.cues.playClick();
      this.log(`AUDIO // SPEAKER VOLUME ${this.media.getSnapshot().requestedVolume}%`);
    });
  }

  /** SPEAKER: the speaker-sounds dialog. */
  openSpeakerSounds(): void {
    this.act(() => {
      if (!this.getSnapshot().levels.driveControlAllowed || !this.webrtcInUse()) return;
      this.deps.cues.playClick();
      if (this.movement.anyHeld()) this.movement.stopAll();
      this.speakerDialogOpen = true;
      this.publish();
    });
  }

  closeSpeakerSounds(): void {
    this.act(() => {
      this.speakerDialogOpen = false;
      this.publish();
    });
  }

  /** One of the UI's sound files through the Skerrit's speaker. */
  playSpeakerSound(url: string): void {
    this.media.playSound(url);
  }

  stopSpeakerSound(): void {
    this.media.stopSound();
  }

  /** The console's video element for the WebRTC path (null when it goes away). */
  setVideoElement(element: VideoElementLike | null): void {
    this.videoElement?.attach(element);
  }

  /** The WebRTC video's picture size became known (or changed). */
  setMediaAspect(aspect: number | null): void {
    this.act(() => {
      if (aspect === this.mediaAspect) return;
      this.mediaAspect = aspect;
      this.publish();
    });
  }

  /** The servo slider (0..180 °). */
  setServoAngle(value: number): void {
    this.act(() => {
      const angle = Math.min(180, Math.max(0, Math.round(value)));
      this.servoAngle = angle;
      this.publish();
      const { saved, hardwareProfiles } = this.setupStore.getState();
      const profile = angleProfile(saved.bindings, hardwareProfiles);
      if (profile) this.commands.sendServoAngle(profile.id, angle);
    });
  }

  startDirection(direction: Direction, source: string, withClick = false): void {
    this.act(() => {
      this.movement.start(direction, source, withClick);
    });
  }

  stopDirection(direction: Direction, source: string): void {
    this.act(() => {
      this.movement.stop(direction, source);
    });
  }

  engageBrake(): void {
    this.act(() => {
      this.movement.engageBrake();
    });
  }

  releaseBrake(): void {
    this.act(() => {
      this.movement.releaseBrake();
    });
  }

  setDrivePower(value: number): void {
    this.act(() => {
      this.movement.setDrivePower(value);
    });
  }

  setManeuverPower(value: number): void {
    this.act(() => {
      this.movement.setManeuverPower(value);
    });
  }

  private lightsEnabled(): boolean {
    return this.getSnapshot().levels.driveControlAllowed && !this.standby;
  }

  toggleLight(light: LightName): void {
    this.act(() => {
      if (this.lightsEnabled()) this.commands.toggleLight(light);
    });
  }

  selectLightSetting(light: LightName, level: number): void {
    this.act(() => {
      if (this.lightsEnabled()) this.commands.selectLightSetting(light, level);
    });
  }

  selectServoPosition(position: 1 | 2): void {
    this.act(() => {
      this.commands.selectServoPosition(position);
    });
  }

  /** Window blur or the page hidden: every held input lets go. */
  releaseHeldInput(): void {
    this.act(() => {
      this.lanyx.blur();
      this.movement.releaseBrake();
      this.commands.releaseShortcutPresses();
      this.movement.stopAll();
    });
  }

  // ---- the device setup editor ----

  openSetup(): void {
    this.act(() => {
      this.speakerDialogOpen = false;
      if (this.movement.anyHeld()) this.movement.stopAll();
      this.commands.releaseShortcutPresses();
      this.setupOpen = true;
      this.publish();
      this.setupStore.openDeckSettings();
    });
  }

  closeSetup(): void {
    this.act(() => {
      this.setupOpen = false;
      this.publish();
      this.setupStore.closeDeckSettings();
    });
  }

  changeSetupDraft(setup: DeckSetup): void {
    this.act(() => {
      this.setupStore.changeDraft(setup);
    });
  }

  saveSetupDraft(): void {
    this.act(() => {
      this.setupStore.saveDraft();
    });
  }

  discardSetupDraft(): void {
    this.act(() => {
      this.setupStore.discardDraft();
    });
  }

  reloadSetup(): void {
    this.act(() => {
      this.setupStore.reload();
    });
  }

  // ---- keyboard ----

  private keyPorts(focus: FocusKind): KeyDispatchPorts {
    return {
      speakerDialogOpen: () => this.speakerDialogOpen,
      setupDialogOpen: () => this.setupOpen,
      closeSetupDialog: () => {
        this.closeSetup();
      },
      lanyxTakesKeys: () => this.lanyx.getSnapshot().showBleDevices,
      lanyxKeyDown: (event, name, editable) =>
        this.lanyx.keyDown({
          name,
          key: event.key,
          repeat: event.repeat,
          ctrlKey: event.ctrlKey ?? false,
          altKey: event.altKey ?? false,
          metaKey: event.metaKey ?? false,
          editable,
        }),
      lanyxShown: () => this.lanyx.getSnapshot().showBleDevices,
      lanyxReleaseSoftKey: (name) => {
        this.lanyx.releaseSoftKey(name);
      },
      focus: () => focus,
      leave: () => {
        this.leave();
      },
      shortcutKeyDown: (event, name) => this.commands.handleShortcutKeyDown(event, name),
      shortcutKeyUp: (event, name) => this.commands.handleShortcutKeyUp(event, name),
      isShortcutKey: (name) => this.commands.isShortcutKey(name),
      engageBrake: () => {
        this.movement.engageBrake();
      },
      releaseBrake: () => {
        this.movement.releaseBrake();
      },
      startDirection: (direction, source) => {
        this.movement.start(direction, source);
      },
      stopDirection: (direction, source) => {
        this.movement.stop(direction, source);
      },
    };
  }

  /** A key press at window level; `focus` says where the keyboard focus is. */
  keyDown(event: KeyEventLike, focus: FocusKind): KeyOutcome {
    let outcome: KeyOutcome = 'default';
    this.act(() => {
      outcome = dispatchKeyDown(this.keyPorts(focus), event);
    });
    return outcome;
  }

  keyUp(event: KeyEventLike, focus: FocusKind): KeyOutcome {
    let outcome: KeyOutcome = 'default';
    this.act(() => {
      outcome = dispatchKeyUp(this.keyPorts(focus), event);
    });
    return outcome;
  }

  /** The console's canvas for the JPEG path (null when it goes away). */
  setVideoSurface(surface: Parameters<JpegVideo<DecodedFrame>['setSurface']>[0]): void {
    this.video.setSurface(surface);
  }

  // ---- the Lanyx panel ----

  /** The scan key of the proximity console. */
  scanLanyx(): void {
    this.act(() => {
      this.lanyx.scan();
    });
  }

  // ---- internals ----------------------------------------------------------------------------

  /**
   * The Lanyx panel as a controller of the hub link: it takes each connection's Lanyx events, and
   * whatever drops the Skerrit, control or the connection resets it.
   */
  private lanyxController(): LinkController {
    let detachSocket: (() => void) | null = null;
    return {
      attach: (connection) => {
        detachSocket?.();
        detachSocket = this.lanyx.attach(connection.socket, () => connection.isClosed());
      },
      resume: () => undefined,
      suspend: () => {
        this.lanyx.resetLanyx();
      },
      streamTelemetry: () => undefined,
      detach: (final) => {
        this.lanyx.stopScanTimer();
        detachSocket?.();
        detachSocket = null;
        // The cockpit closes: no timer of the panel outlives it (a session may start again).
        if (final) this.lanyx.resetLanyx();
      },
    };
  }

  private log(text: string): void {
    this.link.pushLog(text);
  }

  private webrtcInUse(): boolean {
    return webrtcPathInUse(this.board);
  }

  /** A camera command for an S3 board, through the gate; nothing on the WebRTC path or offline. */
  private sendCamera(event: CameraEvent, payload: string): void {
    if (this.webrtcInUse() || !this.link.getState().isConnected) return;
    this.link.send(OUTBOUND.cockpitCommand, { skerrit_id: this.skerritId, event, payload });
  }

  /**
   * The cockpit follows the media controller: the service announcing itself makes the board a P4;
   * on the WebRTC path the MIC indicator, the volume slider, the SPEAKER indicator and the frame
   * size follow the controller (its first use switches both indicators off).
   */
  private followMedia(): void {
    const media = this.media.getSnapshot();
    if (media.available && !this.board.webrtcAnnounced) {
      this.adoptBoard(adoptWebrtcAnnounced(this.board));
    }
    if (this.webrtcInUse()) {
      if (!this.webrtcSeen) {
        this.webrtcSeen = true;
        this.speakerOn = false;
      }
      this.micOn = media.robotMicrophoneEnabled;
      this.speakerVolume = media.requestedVolume;
      this.speakerOn =
        media.volume !== null ? media.volume > 0 : media.speakerReady && this.speakerOn;
      const size = FRAME_SIZES.find((f) => f.p4Profile === media.profile);
      if (size) this.frameSize = size.code;
      if (!media.video) this.mediaAspect = null;
    }
    this.publish();
  }

  private adoptBoard(result: { state: BoardState; memo: BoardKind | null }): void {
    const wasWebrtc = this.webrtcInUse();
    this.board = result.state;
    if (result.memo) writeMediaBoard(this.skerritId, result.memo === 'p4', this.deps.storage);
    // The hub names an S3 board after the cockpit took the WebRTC path (from the memo or the
    // setup service): its camera gets the start that the grant skipped, through the gate.
    if (wasWebrtc && !this.webrtcInUse() && this.link.getState().isSkerritOnline) {
      this.video.resume();
    }
    this.publish();
  }

  private cancelExitTimer(): void {
    if (this.exitTimer !== null) this.deps.timers.clearTimeout(this.exitTimer);
    this.exitTimer = null;
  }

  private linkHost(): LinkHost {
    return {
      driveConditionsMet: () =>
        this.setupStore.isReady() &&
        !this.exiting &&
        !this.standby &&
        isPhaseOpen(this.getSnapshot().phase.phase),
      setupReady: () => this.setupStore.isReady(),
      bindings: () => this.setupStore.profileBindings(),
      webrtcInUse: () => this.webrtcInUse(),
      setDriveInput: (allowed) => {
        this.driveInput = allowed;
      },
      clearLocalMovement: () => {
        this.movement.forgetBrake();
        this.movement.clearLocal();
      },
      clearTelemetry: () => {
        this.feed.clearTelemetry();
      },
      applyTelemetry: (readings) => {
        this.feed.applyTelemetry(readings);
      },
      adoptLinkBoard: (preset) => {
        this.adoptBoard(adoptLinkBoard(this.board, preset));
      },
      applyHardwareProfiles: (rules) => {
        this.setupStore.applyHardwareProfiles(rules);
      },
      reloadSetupOnGrant: () => {
        this.setupStore.reloadOnGrant();
      },
    };
  }

  private readShortcuts(): CockpitShortcuts {
    const next: CockpitShortcuts = {
      visible: this.commands.visibleShortcuts(),
      pressedKeys: new Set(this.commands.pressedShortcutKeys()),
      latchedIds: new Set(this.commands.activeShortcutIds()),
    };
    return sameShortcuts(this.shortcuts, next) ? this.shortcuts : next;
  }

  private compute(): CockpitSnapshot {
    const link = this.link.getState();
    const setup = this.setupStore.getState();
    const skerrit = effectiveAccess(this.deps.skerrit, link.leaseState);
    const phase = leasePhase(skerrit, this.serviceNow);
    const levels = availability({
      connected: link.isConnected,
      controlGranted: link.hasControlGrant,
      skerritOnline: link.isSkerritOnline,
      exiting: this.exiting,
      phaseOpen: isPhaseOpen(phase.phase),
      standby: this.standby,
      // The store's readiness, which a background reload withdraws until its answer is in.
      setupLoaded: setup.load.kind === 'ready' && setup.ready,
      savedRevision: setup.saved.revision,
    });
    // Before the first snapshot exists there is nothing to reuse.
    const previous = (this.store as Store<CockpitSnapshot> | undefined)?.getSnapshot();
    // Derived members keep their identity while their content stands, so screens that select
    // them do not redraw for every telemetry message.
    const same = <T>(before: T | undefined, after: T): T =>
      before !== undefined && shallowEqual(before, after) ? before : after;
    return {
      skerrit: same(previous?.skerrit, skerrit),
      link,
      movement: this.movement.snapshot(),
      deck: sameDeckState(previous?.deck, this.commands.snapshot()),
      shortcuts: this.shortcuts,
      setup,
      staleProfileIds:
        previous &&
        previous.setup.draft === setup.draft &&
        previous.setup.setupProfiles === setup.setupProfiles
          ? previous.staleProfileIds
          : staleProfileIds(setup.draft, setup.setupProfiles),
      board: this.board,
      video: this.video.state.getSnapshot(),
      media: this.media.getSnapshot(),
      mediaAspect: this.mediaAspect,
      micOn: this.micOn,
      speakerOn: this.speakerOn,
      speakerVolume: this.speakerVolume,
      speakerDialogOpen: this.speakerDialogOpen,
      telemetry: this.feed.getSnapshot(),
      standby: this.standby,
      frameSize: this.frameSize,
      servoAngle: this.servoAngle,
      exiting: this.exiting,
      left: this.left,
      setupOpen: this.setupOpen,
      serviceNow: this.serviceNow,
      phase: same(previous?.phase, phase),
      levels: same(previous?.levels, levels),
      lanyx: this.lanyx.getSnapshot(),
      canScanLanyx: levels.targetAvailable && !this.standby,
    };
  }

  /**
   * Publishes a new snapshot. What follows from it (the drive level, the timer cue, the standby
   * lights, the stored settings, the service-time ticker) runs once the change is complete: at
   * the end of an operator's action, or right after the hub event, timer or answer that caused it
   * has been handled, so the rules see its whole effect rather than a step in between.
   */
  private publish(): void {
    if (this.batchDepth > 0) {
      this.dirty = true;
      return;
    }
    this.shortcuts = this.readShortcuts();
    this.store.set(this.compute());
    if (this.settling) this.resettle = true;
    else this.scheduleSettle();
  }

  private scheduleSettle(): void {
    if (this.settleQueued) return;
    this.settleQueued = true;
    void Promise.resolve().then(() => {
      this.settleQueued = false;
      this.settle();
    });
  }

  /** Runs one of the operator's actions as one change. */
  private act(action: () => void): void {
    this.batchDepth += 1;
    try {
      action();
    } finally {
      this.batchDepth -= 1;
      if (this.batchDepth === 0) {
        if (this.dirty) {
          this.dirty = false;
          this.shortcuts = this.readShortcuts();
          this.store.set(this.compute());
        }
        this.settle();
      }
    }
  }

  private settle(): void {
    if (!this.running || this.settling) return;
    this.settling = true;
    // The rules may publish again; they then run once more on the newer snapshot.
    const again = (): boolean => this.resettle;
    try {
      do {
        this.resettle = false;
        this.applyRules(this.store.getSnapshot());
      } while (again());
    } finally {
      this.settling = false;
    }
  }

  private applyRules(snapshot: CockpitSnapshot): void {
    const { levels, phase } = snapshot;

    // The link's drive flag follows the drive level whenever that changes.
    if (levels.driveControlAllowed !== this.lastDrive) {
      this.lastDrive = levels.driveControlAllowed;
      this.driveInput = levels.driveControlAllowed;
      if (!levels.driveControlAllowed) {
        this.movement.driveControlRevoked();
        this.commands.releaseShortcutPresses();
      }
    }

    // Entering the warning or the final minute sounds the warning cue once.
    const mode = timerMode(phase);
    if (timerModeWarns(this.lastMode, mode)) this.deps.cues.playWarning();
    this.lastMode = mode;

    // In standby, the lights are sent off again each time the target becomes available.
    if (standbyNeedsLightsOff(this.lastTarget, levels.targetAvailable, this.standby)) {
      this.commands.sendStandbyLightsOff();
    }
    this.lastTarget = levels.targetAvailable;

    // The service time ticks only while a rented Skerrit's slot matters.
    const rented = snapshot.skerrit.accessBasis === 'renter';
    if (rented && !this.stopTicker) {
      this.stopTicker = startServiceTicker(
        this.deps.clock,
        (now) => {
          if (now === this.serviceNow) return;
          this.serviceNow = now;
          this.publish();
        },
        this.deps.timers,
      );
    } else if (!rented && this.stopTicker) {
      this.stopTicker();
      this.stopTicker = null;
    }

    this.storeSettings(snapshot);
  }

  /** The whole control settings record, whenever one of its members changed. */
  private storeSettings(snapshot: CockpitSnapshot): void {
    const record: ControlSettings = {
      qualityLevel: QUALITY_LEVEL,
      resolution: snapshot.frameSize,
      drivePower: snapshot.movement.drivePower,
      maneuverPower: snapshot.movement.maneuverPower,
      servoPosition: snapshot.deck.servoPosition,
      servoAngle: snapshot.servoAngle,
      isFeedPaused: snapshot.standby,
      auxState: snapshot.deck.auxState,
      lightSettings: snapshot.deck.lightSettings,
      microphoneEnabled: snapshot.micOn,
      speakerEnabled: snapshot.speakerOn,
      speakerVolume: snapshot.speakerVolume,
    };
    const text = JSON.stringify(record);
    if (text === this.lastWritten) return;
    this.lastWritten = text;
    writeControlSettings(this.skerritId, record, this.deps.storage);
  }
}
