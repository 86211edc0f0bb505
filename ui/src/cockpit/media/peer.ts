// What the media controller needs from the platform's WebRTC and Web Audio stacks, reduced to the
// members it uses. The browser implementation is in `browserMedia.ts`; tests pass fakes.

export interface TrackLike {
  readonly kind: string;
  stop(): void;
}

export interface StreamLike {
  addTrack(track: TrackLike): void;
  getTracks(): TrackLike[];
}

export interface CodecLike {
  readonly mimeType: string;
  readonly clockRate: number;
  readonly channels?: number;
  readonly sdpFmtpLine?: string;
}

export interface DataChannelLike {
  readonly label: string;
  readonly ordered: boolean;
  readonly maxRetransmits: number | null;
  binaryType: string;
  onmessage: ((event: { data: unknown }) => void) | null;
  onclose: (() => void) | null;
  close(): void;
}

export interface TransceiverLike {
  readonly sender: { replaceTrack(track: TrackLike | null): Promise<void> };
  setCodecPreferences(codecs: CodecLike[]): void;
}

export interface PeerConnectionLike {
  readonly connectionState: string;
  readonly iceConnectionState: string;
  readonly signalingState: string;
  createDataChannel(
    label: string,
    init: { ordered: boolean; maxRetransmits: number },
  ): DataChannelLike;
  addTransceiver(
    kind: 'video' | 'audio',
    init: { direction: 'recvonly' | 'sendrecv' },
  ): TransceiverLike;
  createOffer(): Promise<{ type: string; sdp?: string }>;
  setLocalDescription(description: { type: 'offer'; sdp: string }): Promise<void>;
  setRemoteDescription(description: { type: 'answer'; sdp: string }): Promise<void>;
  addIceCandidate(candidate: { candidate: string; sdpMLineIndex: number }): Promise<void>;
  close(): void;
  ontrack: ((event: { track: TrackLike }) => void) | null;
  onicecandidate: ((event: { candidate: { candidate: string } | null }) => void) | null;
  onconnectionstatechange: (() => void) | null;
  oniceconnectionstatechange: (() => void) | null;
  ondatachannel: ((event: { channel: DataChannelLike }) => void) | null;
}

/**
 * The audio sent to the Skerrit's speaker: a master gain feeding a stream destination whose track
 * is the audio sender's only track. Decoded sounds are played into the gain.
 */
export interface AudioGraphLike {
  readonly track: TrackLike;
  resume(): Promise<void>;
  decode(data: ArrayBuffer): Promise<unknown>;
  /** Plays a decoded sound once; answers a function that stops it. `onEnded` runs when it ends. */
  play(sound: unknown, onEnded: () => void): () => void;
  close(): void;
}

/** The video element that shows the remote stream; its sound is the Skerrit's microphone. */
export interface MediaSurface {
  show(stream: StreamLike | null): void;
  setMuted(muted: boolean): void;
  play(): Promise<void>;
  pause(): void;
}

export interface MediaPlatform {
  createPeerConnection(config: { iceServers: readonly unknown[] }): PeerConnectionLike;
  /** The codecs this platform can receive for a kind (empty when it cannot say). */
  receiverCodecs(kind: 'video' | 'audio'): CodecLike[];
  createStream(): StreamLike;
  createAudioGraph(): AudioGraphLike;
  /** The bytes of one of the UI's own sound files. */
  loadSound(url: string): Promise<ArrayBuffer>;
}
