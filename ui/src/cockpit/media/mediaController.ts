// The WebRTC media controller of one hub link: video and microphone audio from a P4 Skerrit,
// sound and volume for its speaker, and its current draw on a data channel. The console is always
// the offerer; the hub carries the signalling. Framework-free: socket, gate, platform, surface and
// timers come in as parameters, and the state is one immutable snapshot with subscribe.
//
// Every asynchronous step remembers the generation it started in; `close()` starts a new one, so a
// result that belongs to a closed session does nothing.

import { isRecord } from '../../shared/json';
import type { Timers } from '../../shared/timers';
import type { HubSocket } from '../../hub/hubSocket';
import { emitHub, listenHub, OUTBOUND } from '../../hub/messages';
import { lookupNumber, type Container } from '../../hub/telemetry';
import {
  decodeCurrentSample,
  MEDIA_PROTOCOL,
  parseCapabilities,
  parseSession,
  volumePercent,
  type SessionOffer,
} from './mediaWire';
import type {
  AudioGraphLike,
  CodecLike,
  DataChannelLike,
  MediaPlatform,
  MediaSurface,
  PeerConnectionLike,
  StreamLike,
  TrackLike,
} from './peer';
import { rewriteOfferSdp } from './sdp';

export const DEFAULT_PROFILE = '720p30';
export const DEFAULT_REQUESTED_VOLUME = 20;
export const MAX_QUEUED_CANDIDATES = 32;
export const VOLUME_SEND_DELAY_MS = 90;
export const VOLUME_ACK_TIMEOUT_MS = 1500;
export const PLAYBACK_DELAY_MS = 80;
export const PLAYBACK_RETRY_MS = 100;
export const CURRENT_STALE_MS = 500;
export const STREAM_RATE_SWEEP_MS = 1000;
export const STREAM_RATE_MAX_AGE_MS = 5000;
export const END_OF_CANDIDATES = 'end-of-candidates';

export const STATUS = {
  disconnected: 'Media disconnected',
  connecting: 'Connecting media',
  reconnecting: 'Reconnecting',
  videoConnected: 'Video connected',
  audioConnected: 'Robot audio connected',
  microphoneMuted: 'Robot microphone muted — click MIC to enable',
  audioUnavailable: 'Robot audio unavailable',
  audioBlocked: 'Robot audio blocked — click MIC to enable',
  speakerUnavailable: 'Robot speaker unavailable',
  volumeNotConfirmed: 'Speaker volume not confirmed',
  iceFailed: 'Media disconnected — check ICE/TURN',
} as const;

export interface MediaState {
  /** The Skerrit's WebRTC service announced itself. */
  readonly available: boolean;
  readonly profile: string;
  /** Profile ids the Skerrit supports. */
  readonly profiles: readonly string[];
  readonly status: string;
  readonly profileError: string | null;
  readonly video: boolean;
  /** A Skerrit audio track is received. */
  readonly robotAudio: boolean;
  /** The Skerrit's microphone is audible. */
  readonly robotMicrophoneEnabled: boolean;
  /** The operator's MIC choice (the cockpit remembers it for the next link). */
  readonly robotMicrophoneRequested: boolean;
  /** The peer connection is up, so audio can reach the Skerrit's speaker. */
  readonly speakerReady: boolean;
  /** A sound is playing into the Skerrit's speaker. */
  readonly sound: boolean;
  /** The speaker volume the Skerrit confirmed. */
  readonly volume: number | null;
  readonly requestedVolume: number;
  /** Current draw from the `current_a` channel, amperes. */
  readonly currentA: number | null;
  /** The stream rate the Skerrit reports in telemetry, rounded. */
  readonly streamFps: number | null;
}

export const INITIAL_MEDIA_STATE: MediaState = Object.freeze({
  available: false,
  profile: DEFAULT_PROFILE,
  profiles: [],
  status: STATUS.disconnected,
  profileError: null,
  video: false,
  robotAudio: false,
  robotMicrophoneEnabled: false,
  robotMicrophoneRequested: false,
  speakerReady: false,
  sound: false,
  volume: null,
  requestedVolume: DEFAULT_REQUESTED_VOLUME,
  currentA: null,
  streamFps: null,
});

/** Where the controller writes developer diagnostics ("[P4 AV] ..."). */
export interface DevConsole {
  warn(...args: unknown[]): void;
}

export interface MediaControllerDeps {
  /** The hub socket; its `emit` passes the outbound gate. */
  socket: HubSocket;
  /** Asks the outbound gate whether `video:open` may be sent now. */
  allows(event: string): boolean;
  skerritId: string;
  platform: MediaPlatform;
  surface: MediaSurface;
  timers: Timers;
  /** Monotonic milliseconds, for the age of the stream rate. */
  now(): number;
  console?: DevConsole;
  /** The cockpit's remembered MIC choice. */
  robotMicrophoneRequested?: boolean;
  /** Standby at creation. */
  paused?: boolean;
}

type TimerName = 'volumeSend' | 'volumeAck' | 'playback' | 'currentStale';

/** Candidate lines sent to the hub without their `a=` prefix, as the browser gives them. */
function candidateLine(text: string): string {
  return text.startsWith('a=') ? text.slice(2) : text;
}

function errorName(error: unknown): string {
  return isRecord(error) && typeof error.name === 'string' ? error.name : '';
}

function messageOf(error: unknown): string {
  return error instanceof Error && error.message !== '' ? error.message : '';
}

export class MediaController {
  private state: MediaState;
  private readonly deps: MediaControllerDeps;
  private readonly console: DevConsole;
  private readonly listeners = new Set<() => void>();
  private readonly stopListening: () => void;
  private readonly timerHandles = new Map<TimerName, unknown>();

  private session: SessionOffer | null = null;
  private peer: PeerConnectionLike | null = null;
  private telemetryChannel: DataChannelLike | null = null;
  private currentChannel: DataChannelLike | null = null;
  private remoteStream: StreamLike | null = null;
  private graph: AudioGraphLike | null = null;
  private remoteCandidates: string[] = [];
  private remoteDescriptionSet = false;
  private offerPending = false;

  private wantedProfile = DEFAULT_PROFILE;
  /**
   * Profiles that connected, the most recent last. A profile that connects and then fails is
   * taken off, so the fall-back goes to the one that worked before it rather than to itself.
   */
  private workingProfiles: string[] = [];
  /** The session being opened or held is an automatic fall-back (there is only one). */
  private fallingBack = false;
  private audioAcceptable = false;
  private paused: boolean;
  private opening = false;
  private microphoneRequested: boolean;
  private volumePending = false;
  private generation = 0;
  private disposed = false;

  private stopCurrentSound: (() => void) | null = null;
  private soundRequest = 0;
  private streamFpsAt = 0;
  private rateSweep: unknown = null;

  constructor(deps: MediaControllerDeps) {
    this.deps = deps;
    this.console = deps.console ?? console;
    this.microphoneRequested = deps.robotMicrophoneRequested ?? false;
    this.paused = deps.paused ?? false;
    this.state = { ...INITIAL_MEDIA_STATE, robotMicrophoneRequested: this.microphoneRequested };

    this.stopListening = listenHub(
      deps.socket,
      {
        connect: () => {
          this.discover();
        },
        disconnect: () => {
          this.close(false);
          this.update({ status: STATUS.reconnecting });
        },
        videoCapabilities: (msg) => {
          this.onCapabilities(msg);
        },
        videoSession: (msg) => {
          this.onSession(msg);
        },
        videoSignal: (msg) => {
          this.onSignal(msg);
        },
        videoState: (msg) => {
          this.onState(msg);
        },
        videoClose: (msg) => {
          if (!this.isCurrentSession(msg)) return;
          this.close(false);
          this.update({ status: STATUS.disconnected });
        },
        videoError: (reason) => {
          this.opening = false;
          this.update({
            status: `${STATUS.disconnected}: ${reason === '' ? 'signaling error' : reason}`,
          });
        },
        audioVolumeState: (msg) => {
          this.onVolumeState(msg);
        },
      },
      () => !this.disposed,
    );

    if (deps.socket.connected) this.discover();
    this.setPaused(this.paused);
  }

  getState = (): MediaState => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  // ---- operations -------------------------------------------------------------------------

  /** Asks the Skerrit to announce its WebRTC service (not gated). */
  discover(): void {
    if (!this.disposed && this.deps.socket.connected)
      emitHub(this.deps.socket, OUTBOUND.videoDiscover);
  }

  /** Standby closes the session and keeps it closed; leaving standby resumes. */
  setPaused(paused: boolean): void {
    if (this.disposed) return;
    this.paused = paused;
    if (paused) this.endSession();
    else this.resume();
  }

  /**
   * Control, the Skerrit or the connection went away: the session ends (telling the hub while the
   * socket is up) and the stream rate is forgotten. Resumes when they come back.
   */
  suspend(): void {
    if (this.disposed) return;
    this.endSession();
    this.clearStreamRate();
  }

  /** Closes, and says so where the status still told of a session that is gone. */
  private endSession(): void {
    const hadMedia = this.session !== null || this.opening;
    this.close();
    if (hadMedia) this.update({ status: STATUS.disconnected });
  }

  /** Re-opens a session when nothing stands in the way (online, granted, not in standby). */
  resume(): void {
    if (!this.mayOpen() || this.session !== null || this.opening) return;
    this.open(this.wantedProfile, { status: STATUS.reconnecting });
  }

  /** A resolution button on the WebRTC path. Unsupported profiles are ignored. */
  setProfile(profile: string): void {
    if (this.disposed || !this.state.profiles.includes(profile)) return;
    if (profile === this.wantedProfile && (this.session !== null || this.opening)) return;
    this.wantedProfile = profile;
    this.fallingBack = false;
    this.close();
    if (!this.mayOpen()) {
      this.update({ profile, profileError: null, status: STATUS.disconnected });
      return;
    }
    this.open(profile, { profile, profileError: null, status: STATUS.reconnecting });
  }

  /** The MIC button: makes the Skerrit's microphone audible, or mutes it. */
  setRobotMicrophone(on: boolean): void {
    if (this.disposed) return;
    const surface = this.deps.surface;
    if (!on) {
      this.microphoneRequested = false;
      surface.setMuted(true);
      this.update({
        robotMicrophoneRequested: false,
        robotMicrophoneEnabled: false,
        status: this.state.robotAudio ? STATUS.microphoneMuted : STATUS.audioUnavailable,
      });
      return;
    }
    if (!this.state.robotAudio) {
      this.update({ status: STATUS.audioUnavailable });
      return;
    }
    this.microphoneRequested = true;
    this.update({ robotMicrophoneRequested: true });
    surface.setMuted(false);
    const generation = this.generation;
    surface.play().then(
      () => {
        if (!this.isLive(generation) || !this.microphoneRequested) return;
        if (this.state.robotAudio) {
          this.update({ robotMicrophoneEnabled: true, status: STATUS.audioConnected });
        } else {
          this.microphoneRequested = false;
          surface.setMuted(true);
          this.update({ robotMicrophoneRequested: false, status: STATUS.audioUnavailable });
        }
      },
      () => {
        if (this.isLive(generation)) this.blockAudio();
      },
    );
  }

  /**
   * The volume slider. Shown at once; sent 90 ms after the last change; reverted unless the
   * Skerrit confirms it within 1500 ms. Ignored without a session.
   */
  setVolume(value: number): void {
    const session = this.session;
    if (this.disposed || session === null || !Number.isFinite(value)) return;
    const percent = Math.min(100, Math.max(0, Math.round(value)));
    this.volumePending = true;
    this.stopTimer('volumeAck');
    this.update({ requestedVolume: percent });
    this.startTimer('volumeSend', VOLUME_SEND_DELAY_MS, () => {
      if (this.session !== session || !this.volumePending) return;
      emitHub(this.deps.socket, OUTBOUND.audioVolume, {
        session_id: session.sessionId,
        percent: this.state.requestedVolume,
      });
      this.startTimer('volumeAck', VOLUME_ACK_TIMEOUT_MS, () => {
        if (!this.volumePending) return;
        this.volumePending = false;
        this.update({
          requestedVolume: this.state.volume ?? DEFAULT_REQUESTED_VOLUME,
          status: STATUS.volumeNotConfirmed,
        });
      });
    });
  }

  /** Plays one of the UI's sound files once into the Skerrit's speaker. */
  async playSound(url: string): Promise<void> {
    const graph = this.graph;
    if (this.disposed || this.session === null || graph === null) {
      this.update({ status: STATUS.speakerUnavailable });
      return;
    }
    const generation = this.generation;
    this.soundRequest += 1;
    const request = this.soundRequest;
    try {
      await graph.resume();
      let data: ArrayBuffer;
      try {
        data = await this.deps.platform.loadSound(url);
      } catch (cause) {
        throw new Error('Sound unavailable', { cause });
      }
      const sound = await graph.decode(data);
      if (!this.isLive(generation) || request !== this.soundRequest) return;
      this.stopPlayingSound();
      const stop = graph.play(sound, () => {
        if (this.stopCurrentSound !== stop) return;
        this.stopCurrentSound = null;
        this.update({ sound: false });
      });
      this.stopCurrentSound = stop;
      this.update({ sound: true });
    } catch (error) {
      if (!this.isLive(generation)) return;
      this.console.warn('[P4 AV] sound playback failed', error);
      this.update({ status: STATUS.speakerUnavailable });
    }
  }

  /** STOP SOUND; also keeps a sound still loading from starting. */
  stopSound(): void {
    this.soundRequest += 1;
    this.stopPlayingSound();
    this.update({ sound: false });
  }

  /** Speaker volume and stream rate readings from the Skerrit's telemetry containers. */
  applyStreamTelemetry(containers: readonly Container[]): void {
    if (this.disposed) return;
    const reported = volumePercent(lookupNumber(containers, 'audio.speaker_output_volume_percent'));
    if (reported !== null && this.session !== null) {
      if (!this.volumePending || reported === this.state.requestedVolume) {
        this.settleVolume(reported);
      }
    }
    const fps = lookupNumber(containers, 'camera.stream_fps');
    if (fps !== null && fps >= 0) {
      this.streamFpsAt = this.deps.now();
      this.update({ streamFps: Math.round(fps) });
      this.rateSweep ??= this.deps.timers.setInterval(() => {
        if (this.deps.now() - this.streamFpsAt > STREAM_RATE_MAX_AGE_MS) this.clearStreamRate();
      }, STREAM_RATE_SWEEP_MS);
    }
  }

  clearStreamRate(): void {
    if (this.rateSweep !== null) this.deps.timers.clearInterval(this.rateSweep);
    this.rateSweep = null;
    this.update({ streamFps: null });
  }

  /**
   * Ends the session: a new generation, channels and timers stopped, the hub told (unless
   * `tellHub` is false), sound, audio graph, peer connection and remote tracks released, the
   * video element detached. `status` and `profile` are the caller's business.
   */
  close(tellHub = true): void {
    this.generation += 1;
    for (const channel of [this.telemetryChannel, this.currentChannel]) {
      if (!channel) continue;
      channel.onmessage = null;
      channel.onclose = null;
      channel.close();
    }
    this.telemetryChannel = null;
    this.currentChannel = null;
    for (const name of [...this.timerHandles.keys()]) this.stopTimer(name);
    this.volumePending = false;
    this.opening = false;
    const session = this.session;
    this.session = null;
    if (session && tellHub && this.deps.socket.connected) {
      emitHub(this.deps.socket, OUTBOUND.videoClose, { session_id: session.sessionId });
    }
    this.stopPlayingSound();
    this.graph?.close();
    this.graph = null;
    const peer = this.peer;
    this.peer = null;
    if (peer) {
      peer.ontrack = null;
      peer.onicecandidate = null;
      peer.onconnectionstatechange = null;
      peer.oniceconnectionstatechange = null;
      peer.ondatachannel = null;
      peer.close();
    }
    for (const track of this.remoteStream?.getTracks() ?? []) track.stop();
    this.remoteStream = null;
    this.remoteCandidates = [];
    this.remoteDescriptionSet = false;
    this.offerPending = false;
    this.deps.surface.pause();
    this.deps.surface.show(null);
    this.update({
      video: false,
      robotAudio: false,
      robotMicrophoneEnabled: false,
      speakerReady: false,
      sound: false,
      volume: null,
      currentA: null,
    });
  }

  /** Closes the session (telling the hub) and lets go of the socket for good. */
  dispose(): void {
    if (this.disposed) return;
    this.close();
    this.clearStreamRate();
    this.stopListening();
    this.disposed = true;
    this.listeners.clear();
  }

  // ---- hub events -------------------------------------------------------------------------

  private onCapabilities(message: unknown): void {
    const caps = parseCapabilities(message, this.deps.skerritId);
    if (!caps) return;
    this.audioAcceptable = caps.audioAcceptable;
    this.update({
      available: true,
      profiles: caps.profiles,
      status: caps.audioAcceptable ? STATUS.connecting : STATUS.speakerUnavailable,
    });
    if (this.mayOpen() && this.session === null && !this.opening) {
      this.open(this.wantedProfile, {});
    }
  }

  private onSession(message: unknown): void {
    if (!this.deps.allows(OUTBOUND.videoOpen.name)) return;
    const offer = parseSession(message, this.deps.skerritId, this.wantedProfile);
    if (!offer) return;
    this.close(false);
    if (this.paused) {
      emitHub(this.deps.socket, OUTBOUND.videoClose, { session_id: offer.sessionId });
      return;
    }
    this.session = offer;
    const generation = this.generation;
    this.update({
      status: STATUS.connecting,
      profile: offer.profile,
      video: false,
      robotAudio: false,
      robotMicrophoneEnabled: false,
      speakerReady: false,
    });
    this.setUpPeer(offer, generation).catch((error: unknown) => {
      if (!this.isLive(generation)) return;
      this.console.warn('[P4 AV] peer setup failed', error);
      this.close();
      this.update({ status: messageOf(error) || STATUS.disconnected });
    });
  }

  private onSignal(message: unknown): void {
    if (!this.isCurrentSession(message) || !isRecord(message)) return;
    const sdp = typeof message.sdp === 'string' ? message.sdp : null;
    if (sdp === null) return;
    if (message.type === 'candidate') {
      if (this.remoteDescriptionSet) {
        this.addRemoteCandidate(sdp);
      } else if (this.remoteCandidates.length >= MAX_QUEUED_CANDIDATES) {
        this.close();
        this.update({ status: STATUS.disconnected });
      } else {
        this.remoteCandidates.push(sdp);
      }
    } else if (message.type === 'answer') {
      this.applyAnswer(sdp);
    }
  }

  private applyAnswer(sdp: string): void {
    const peer = this.peer;
    if (!this.offerPending || !peer) return;
    this.offerPending = false;
    const generation = this.generation;
    peer.setRemoteDescription({ type: 'answer', sdp }).then(
      () => {
        if (!this.isLive(generation)) return;
        this.remoteDescriptionSet = true;
        const queued = this.remoteCandidates;
        this.remoteCandidates = [];
        for (const candidate of queued) this.addRemoteCandidate(candidate);
      },
      (error: unknown) => {
        if (!this.isLive(generation)) return;
        this.console.warn('[P4 AV] answer failed', error);
        this.close();
        this.update({ status: STATUS.disconnected });
      },
    );
  }

  private addRemoteCandidate(text: string): void {
    const peer = this.peer;
    if (!peer) return;
    const candidate = text === END_OF_CANDIDATES ? '' : candidateLine(text);
    peer.addIceCandidate({ candidate, sdpMLineIndex: 0 }).catch((error: unknown) => {
      this.console.warn('[P4 AV] ICE candidate rejected', text, error);
    });
  }

  private onState(message: unknown): void {
    if (!this.isCurrentSession(message) || !isRecord(message)) return;
    const state = typeof message.state === 'string' ? message.state : '';
    if (state === 'connected') {
      const profile = this.wantedProfile;
      this.workingProfiles = [...this.workingProfiles.filter((p) => p !== profile), profile];
      return;
    }
    const failed = state.startsWith('failed');
    if (!failed && state !== 'closed') return;
    const failedProfile = this.wantedProfile;
    this.close();
    const profileError = failed ? `${failedProfile} unavailable: ${state}` : null;
    if (failed) this.workingProfiles = this.workingProfiles.filter((p) => p !== failedProfile);
    const fallback = this.workingProfiles.at(-1) ?? null;
    if (
      failed &&
      !this.fallingBack &&
      fallback !== null &&
      this.state.profiles.includes(fallback) &&
      this.mayOpen()
    ) {
      this.wantedProfile = fallback;
      this.fallingBack = true;
      this.open(fallback, { profile: fallback, profileError, status: STATUS.reconnecting });
      return;
    }
    this.update({
      profileError,
      status: failed ? `${STATUS.disconnected}: ${state}` : STATUS.disconnected,
    });
  }

  private onVolumeState(message: unknown): void {
    if (!this.isCurrentSession(message) || !isRecord(message)) return;
    if (message.success === true) {
      const percent = volumePercent(message.percent);
      if (percent === null) return;
      if (this.volumePending && percent !== this.state.requestedVolume) {
        this.update({ volume: percent });
      } else {
        this.settleVolume(percent);
      }
      return;
    }
    if (message.success !== false) return;
    this.volumePending = false;
    this.stopTimer('volumeSend');
    this.stopTimer('volumeAck');
    const reason = typeof message.reason === 'string' ? message.reason.trim() : '';
    this.update({
      requestedVolume: this.state.volume ?? this.state.requestedVolume,
      status: reason === '' ? STATUS.speakerUnavailable : `${STATUS.speakerUnavailable}: ${reason}`,
    });
  }

  // ---- peer set-up ------------------------------------------------------------------------

  private async setUpPeer(offer: SessionOffer, generation: number): Promise<void> {
    const { platform, surface } = this.deps;
    const peer = platform.createPeerConnection({ iceServers: offer.iceServers });
    this.peer = peer;

    // Offered so the association exists from the start; the console never writes to it.
    this.telemetryChannel = peer.createDataChannel('telemetry', {
      ordered: false,
      maxRetransmits: 0,
    });
    peer.ondatachannel = ({ channel }) => {
      if (this.isLive(generation)) this.acceptCurrentChannel(channel);
    };

    const stream = platform.createStream();
    this.remoteStream = stream;
    surface.show(stream);
    surface.setMuted(!this.microphoneRequested);

    const video = peer.addTransceiver('video', { direction: 'recvonly' });
    const h264 = platform
      .receiverCodecs('video')
      .filter((c) => c.mimeType.toLowerCase() === 'video/h264');
    if (h264.length === 0) throw new Error('H.264 is unavailable');
    video.setCodecPreferences(h264);

    const audio = peer.addTransceiver('audio', { direction: 'sendrecv' });
    const pcma = platform.receiverCodecs('audio').filter(isPcmaMono);
    if (pcma.length === 0) throw new Error('PCMA/8000/mono is unavailable');
    audio.setCodecPreferences(pcma);

    const graph = platform.createAudioGraph();
    this.graph = graph;
    await audio.sender.replaceTrack(graph.track);
    if (!this.isLive(generation)) return;

    peer.ontrack = ({ track }) => {
      if (this.isLive(generation)) this.onRemoteTrack(stream, track, generation);
    };
    peer.onicecandidate = ({ candidate }) => {
      if (!this.isLive(generation)) return;
      if (candidate === null) {
        this.sendSignal(offer, 'candidate', END_OF_CANDIDATES);
      } else if (candidate.candidate !== '') {
        this.sendSignal(offer, 'candidate', candidate.candidate);
      }
    };
    peer.onconnectionstatechange = () => {
      if (!this.isLive(generation)) return;
      const state = peer.connectionState;
      if (state === 'connected') this.update({ speakerReady: true });
      else if (state === 'disconnected') this.update({ speakerReady: false });
      else if (state === 'failed' || state === 'closed') {
        this.close();
        this.update({ status: STATUS.iceFailed });
      }
    };
    peer.oniceconnectionstatechange = () => {
      if (!this.isLive(generation) || peer.iceConnectionState !== 'failed') return;
      this.console.warn('[P4 AV] ICE failed; check TURN', {
        signalingState: peer.signalingState,
        iceConnectionState: peer.iceConnectionState,
        connectionState: peer.connectionState,
      });
    };

    const created = await peer.createOffer();
    if (!this.isLive(generation)) return;
    const sdp = rewriteOfferSdp(created.sdp ?? '');
    await peer.setLocalDescription({ type: 'offer', sdp });
    if (!this.isLive(generation)) return;
    this.offerPending = true;
    this.sendSignal(offer, 'offer', sdp);
  }

  private sendSignal(offer: SessionOffer, type: 'offer' | 'candidate', sdp: string): void {
    emitHub(this.deps.socket, OUTBOUND.videoSignal, { session_id: offer.sessionId, type, sdp });
  }

  private acceptCurrentChannel(channel: DataChannelLike): void {
    if (channel.label !== 'current_a' || channel.ordered || channel.maxRetransmits !== 0) return;
    const previous = this.currentChannel;
    if (previous) {
      previous.onmessage = null;
      previous.onclose = null;
    }
    this.currentChannel = channel;
    channel.binaryType = 'arraybuffer';
    channel.onmessage = ({ data }) => {
      if (this.currentChannel !== channel) return;
      const value = decodeCurrentSample(data);
      if (value === null) return;
      this.update({ currentA: value });
      this.startTimer('currentStale', CURRENT_STALE_MS, () => {
        this.update({ currentA: null });
      });
    };
    channel.onclose = () => {
      if (this.currentChannel !== channel) return;
      this.currentChannel = null;
      this.stopTimer('currentStale');
      this.update({ currentA: null });
    };
  }

  private onRemoteTrack(stream: StreamLike, track: TrackLike, generation: number): void {
    if (!stream.getTracks().includes(track)) stream.addTrack(track);
    if (track.kind === 'video') {
      this.update({ video: true, status: STATUS.videoConnected });
    } else if (track.kind === 'audio') {
      this.update({
        robotAudio: true,
        status: this.microphoneRequested ? STATUS.audioConnected : STATUS.microphoneMuted,
      });
    } else {
      return;
    }
    this.startTimer('playback', PLAYBACK_DELAY_MS, () => {
      this.startPlayback(generation, false);
    });
  }

  private startPlayback(generation: number, retried: boolean): void {
    this.deps.surface.play().then(
      () => {
        if (!this.isLive(generation)) return;
        if (this.microphoneRequested && this.state.robotAudio) {
          this.update({ robotMicrophoneEnabled: true, status: STATUS.audioConnected });
        }
      },
      (error: unknown) => {
        if (!this.isLive(generation)) return;
        // A newer load interrupted this play(): one more try once it has settled.
        if (!retried && errorName(error) === 'AbortError') {
          this.startTimer('playback', PLAYBACK_RETRY_MS, () => {
            this.startPlayback(generation, true);
          });
          return;
        }
        this.blockAudio();
      },
    );
  }

  /**
   * Playback with sound was refused: the Skerrit's microphone goes back to muted and the operator
   * is asked to enable it. The picture must keep going, so the muted element is played again.
   */
  private blockAudio(): void {
    const surface = this.deps.surface;
    this.microphoneRequested = false;
    surface.setMuted(true);
    this.update({
      robotMicrophoneRequested: false,
      robotMicrophoneEnabled: false,
      status: STATUS.audioBlocked,
    });
    surface.play().catch(() => undefined);
  }

  // ---- helpers ----------------------------------------------------------------------------

  /** Whether a new session may be asked for: acceptable audio, supported profile, gate open. */
  private mayOpen(): boolean {
    return (
      !this.disposed &&
      !this.paused &&
      this.state.available &&
      this.audioAcceptable &&
      this.state.profiles.includes(this.wantedProfile) &&
      this.deps.allows(OUTBOUND.videoOpen.name)
    );
  }

  private open(profile: string, patch: Partial<MediaState>): void {
    this.opening = true;
    this.update(patch);
    emitHub(this.deps.socket, OUTBOUND.videoOpen, { protocol: MEDIA_PROTOCOL, profile });
  }

  private settleVolume(percent: number): void {
    this.volumePending = false;
    this.stopTimer('volumeSend');
    this.stopTimer('volumeAck');
    this.update({ volume: percent, requestedVolume: percent });
  }

  private stopPlayingSound(): void {
    const stop = this.stopCurrentSound;
    this.stopCurrentSound = null;
    stop?.();
  }

  private isCurrentSession(message: unknown): boolean {
    return (
      this.session !== null && isRecord(message) && message.session_id === this.session.sessionId
    );
  }

  private isLive(generation: number): boolean {
    return !this.disposed && generation === this.generation;
  }

  private startTimer(name: TimerName, ms: number, fn: () => void): void {
    this.stopTimer(name);
    const handle = this.deps.timers.setTimeout(() => {
      this.timerHandles.delete(name);
      fn();
    }, ms);
    this.timerHandles.set(name, handle);
  }

  private stopTimer(name: TimerName): void {
    const handle = this.timerHandles.get(name);
    if (handle === undefined) return;
    this.deps.timers.clearTimeout(handle);
    this.timerHandles.delete(name);
  }

  private update(patch: Partial<MediaState>): void {
    let changed = false;
    for (const key of Object.keys(patch) as (keyof MediaState)[]) {
      if (!Object.is(patch[key], this.state[key])) changed = true;
    }
    if (!changed) return;
    this.state = { ...this.state, ...patch };
    for (const listener of [...this.listeners]) listener();
  }
}

/** PCMA at 8000 Hz with one channel (a codec that does not say how many counts as mono). */
export function isPcmaMono(codec: CodecLike): boolean {
  return (
    codec.mimeType.toLowerCase() === 'audio/pcma' &&
    codec.clockRate === 8000 &&
    (codec.channels ?? 1) === 1
  );
}
