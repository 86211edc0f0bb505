// The WebRTC media path as a controller on the hub link: one MediaController per connection,
// the operator's MIC choice kept across connections of the same cockpit, and one snapshot of the
// media state that the cockpit session folds into its own.

import type { Container } from '../../hub/telemetry';
import type { Readable, Unsubscribe } from '../../shared/store';
import { Store } from '../../shared/store';
import type { Timers } from '../../shared/timers';
import type { LinkConnection, LinkController } from '../link/hubLink';
import {
  INITIAL_MEDIA_STATE,
  MediaController,
  type DevConsole,
  type MediaState,
} from './mediaController';
import type { MediaPlatform, MediaSurface } from './peer';

export interface WebRtcMediaDeps {
  platform: MediaPlatform;
  surface: MediaSurface;
  timers: Timers;
  /** Monotonic milliseconds. */
  now(): number;
  /** Standby at the moment a connection starts. */
  isStandby(): boolean;
  console?: DevConsole;
}

export class WebRtcMedia implements LinkController, Readable<MediaState> {
  private readonly store = new Store<MediaState>(INITIAL_MEDIA_STATE);
  private controller: MediaController | null = null;
  private stopWatching: Unsubscribe = () => undefined;
  /** The operator's MIC choice for this cockpit: off at first, whatever is stored. */
  private microphoneChoice = false;

  constructor(private readonly deps: WebRtcMediaDeps) {}

  readonly getSnapshot = (): MediaState => this.store.getSnapshot();
  readonly subscribe = (listener: () => void): Unsubscribe => this.store.subscribe(listener);

  // ---- the link's moments ------------------------------------------------------------------

  attach(connection: LinkConnection): void {
    this.release();
    const controller = new MediaController({
      socket: connection.socket,
      allows: (event) => connection.allows(event),
      skerritId: connection.skerritId,
      platform: this.deps.platform,
      surface: this.deps.surface,
      timers: this.deps.timers,
      now: () => this.deps.now(),
      ...(this.deps.console ? { console: this.deps.console } : {}),
      robotMicrophoneRequested: this.microphoneChoice,
      paused: this.deps.isStandby(),
    });
    this.controller = controller;
    this.stopWatching = controller.subscribe(() => {
      const state = controller.getState();
      this.microphoneChoice = state.robotMicrophoneRequested;
      this.store.set(state);
    });
    this.store.set(controller.getState());
  }

  /** The Skerrit is online with control open: ask for a session again. */
  resume(): void {
    this.controller?.resume();
  }

  /** Control, the Skerrit or the connection went away: the session ends. */
  suspend(): void {
    this.controller?.suspend();
  }

  streamTelemetry(containers: readonly Container[]): void {
    this.controller?.applyStreamTelemetry(containers);
  }

  detach(): void {
    this.release();
    this.store.set({ ...INITIAL_MEDIA_STATE, robotMicrophoneRequested: this.microphoneChoice });
  }

  // ---- the operator's actions ----------------------------------------------------------------

  /** Ends the session, telling the hub (leaving, RELINK). */
  closeSession(): void {
    this.controller?.close();
  }

  setPaused(paused: boolean): void {
    this.controller?.setPaused(paused);
  }

  setProfile(profile: string): void {
    this.controller?.setProfile(profile);
  }

  setRobotMicrophone(on: boolean): void {
    this.controller?.setRobotMicrophone(on);
  }

  setVolume(percent: number): void {
    this.controller?.setVolume(percent);
  }

  playSound(url: string): void {
    if (!this.controller) return;
    void this.controller.playSound(url);
  }

  stopSound(): void {
    this.controller?.stopSound();
  }

  clearStreamRate(): void {
    this.controller?.clearStreamRate();
  }

  private release(): void {
    this.stopWatching();
    this.stopWatching = () => undefined;
    this.controller?.dispose();
    this.controller = null;
  }
}
