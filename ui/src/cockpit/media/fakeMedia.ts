// Stand-ins for the WebRTC and Web Audio stacks in tests: they record what the controller asked
// for, in order, and let a test play the Skerrit's side (tracks, candidates, channels, states).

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

/** The audio a P4 Skerrit announces in `video:capabilities`: PCMA 8 kHz mono both ways. */
export const PCMA_OK = {
  codec: 'pcma',
  sample_rate: 8000,
  channels: 1,
  send: true,
  receive: true,
  supported: true,
  reason: '',
};

/** An offer as a browser writes it: data channel, H.264 video and PCMA audio. */
export const OFFER_SDP = [
  'v=0',
  'o=- 4611731400430051336 2 IN IP4 127.0.0.1',
  's=-',
  't=0 0',
  'a=group:BUNDLE 0 1 2',
  'm=application 9 UDP/DTLS/SCTP webrtc-datachannel',
  'a=mid:0',
  'a=sctp-port:5000',
  'm=video 9 UDP/TLS/RTP/SAVPF 102 108',
  'a=mid:1',
  'a=recvonly',
  'a=rtpmap:102 H264/90000',
  'a=rtcp-fb:102 goog-remb',
  'a=rtcp-fb:102 nack',
  'a=rtcp-fb:102 nack pli',
  'a=fmtp:102 level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42001f',
  'a=rtpmap:108 H264/90000',
  'a=rtcp-fb:108 nack',
  'a=fmtp:108 level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f',
  'm=audio 9 UDP/TLS/RTP/SAVPF 8',
  'a=mid:2',
  'a=sendrecv',
  'a=rtpmap:8 PCMA/8000',
  'a=rtcp-fb:8 nack',
  '',
].join('\r\n');

export const BROWSER_CODECS: { video: CodecLike[]; audio: CodecLike[] } = {
  video: [
    { mimeType: 'video/VP8', clockRate: 90000 },
    { mimeType: 'video/H264', clockRate: 90000, sdpFmtpLine: 'profile-level-id=42001f' },
    { mimeType: 'video/rtx', clockRate: 90000 },
    { mimeType: 'video/h264', clockRate: 90000, sdpFmtpLine: 'profile-level-id=42e01f' },
  ],
  audio: [
    { mimeType: 'audio/opus', clockRate: 48000, channels: 2 },
    { mimeType: 'audio/PCMU', clockRate: 8000 },
    { mimeType: 'audio/PCMA', clockRate: 8000 },
    { mimeType: 'audio/CN', clockRate: 8000 },
  ],
};

export class FakeTrack implements TrackLike {
  stopped = false;
  constructor(readonly kind: string) {}
  stop(): void {
    this.stopped = true;
  }
}

export class FakeStream implements StreamLike {
  readonly tracks: TrackLike[] = [];
  addTrack(track: TrackLike): void {
    this.tracks.push(track);
  }
  getTracks(): TrackLike[] {
    return [...this.tracks];
  }
}

export class FakeDataChannel implements DataChannelLike {
  binaryType = 'blob';
  onmessage: ((event: { data: unknown }) => void) | null = null;
  onclose: (() => void) | null = null;
  closed = false;
  constructor(
    readonly label: string,
    readonly ordered: boolean,
    readonly maxRetransmits: number | null,
  ) {}
  close(): void {
    this.closed = true;
  }
  receive(data: unknown): void {
    this.onmessage?.({ data });
  }
  remoteClose(): void {
    this.onclose?.();
  }
}

export class FakeTransceiver {
  preferences: CodecLike[] | null = null;
  sentTrack: TrackLike | null = null;
  readonly sender = {
    replaceTrack: (track: TrackLike | null): Promise<void> => {
      this.sentTrack = track;
      return Promise.resolve();
    },
  };
  constructor(
    readonly kind: string,
    readonly direction: string,
  ) {}
  setCodecPreferences(codecs: CodecLike[]): void {
    this.preferences = codecs;
  }
}

export class FakePeerConnection implements PeerConnectionLike {
  connectionState = 'new';
  iceConnectionState = 'new';
  signalingState = 'stable';
  /** The set-up steps in the order the controller took them. */
  readonly steps: string[] = [];
  readonly channels: FakeDataChannel[] = [];
  readonly transceivers: FakeTransceiver[] = [];
  readonly remoteCandidates: { candidate: string; sdpMLineIndex: number }[] = [];
  localSdp: string | null = null;
  remoteSdp: string | null = null;
  closed = false;
  offerSdp = OFFER_SDP;
  answerError: Error | null = null;
  rejectCandidates = false;

  ontrack: ((event: { track: TrackLike }) => void) | null = null;
  onicecandidate: ((event: { candidate: { candidate: string } | null }) => void) | null = null;
  onconnectionstatechange: (() => void) | null = null;
  oniceconnectionstatechange: (() => void) | null = null;
  ondatachannel: ((event: { channel: DataChannelLike }) => void) | null = null;

  constructor(readonly config: { iceServers: readonly unknown[] }) {}

  createDataChannel(label: string, init: { ordered: boolean; maxRetransmits: number }) {
    this.steps.push(`channel ${label}`);
    const channel = new FakeDataChannel(label, init.ordered, init.maxRetransmits);
    this.channels.push(channel);
    return channel;
  }
  addTransceiver(kind: 'video' | 'audio', init: { direction: 'recvonly' | 'sendrecv' }) {
    this.steps.push(`${kind} ${init.direction}`);
    const transceiver = new FakeTransceiver(kind, init.direction);
    this.transceivers.push(transceiver);
    return transceiver;
  }
  createOffer(): Promise<{ type: string; sdp?: string }> {
    this.steps.push('create offer');
    return Promise.resolve({ type: 'offer', sdp: this.offerSdp });
  }
  setLocalDescription(description: { type: 'offer'; sdp: string }): Promise<void> {
    this.steps.push('set local');
    this.localSdp = description.sdp;
    this.signalingState = 'have-local-offer';
    return Promise.resolve();
  }
  setRemoteDescription(description: { type: 'answer'; sdp: string }): Promise<void> {
    this.steps.push('set remote');
    if (this.answerError) return Promise.reject(this.answerError);
    this.remoteSdp = description.sdp;
    this.signalingState = 'stable';
    return Promise.resolve();
  }
  addIceCandidate(candidate: { candidate: string; sdpMLineIndex: number }): Promise<void> {
    this.remoteCandidates.push(candidate);
    return this.rejectCandidates ? Promise.reject(new Error('bad candidate')) : Promise.resolve();
  }
  close(): void {
    this.closed = true;
  }

  // The Skerrit's side.
  gather(candidate: string | null): void {
    this.onicecandidate?.({ candidate: candidate === null ? null : { candidate } });
  }
  remoteTrack(kind: string): FakeTrack {
    const track = new FakeTrack(kind);
    this.ontrack?.({ track });
    return track;
  }
  setConnectionState(state: string): void {
    this.connectionState = state;
    this.onconnectionstatechange?.();
  }
  setIceState(state: string): void {
    this.iceConnectionState = state;
    this.oniceconnectionstatechange?.();
  }
  openChannel(label: string, ordered = false, maxRetransmits: number | null = 0): FakeDataChannel {
    const channel = new FakeDataChannel(label, ordered, maxRetransmits);
    this.ondatachannel?.({ channel });
    return channel;
  }
}

export interface PlayedSound {
  readonly sound: unknown;
  stopped: boolean;
  /** The sound reaches its end by itself. */
  end(): void;
}

export class FakeAudioGraph implements AudioGraphLike {
  readonly track = new FakeTrack('audio');
  readonly played: PlayedSound[] = [];
  resumed = 0;
  closed = false;
  resume(): Promise<void> {
    this.resumed += 1;
    return Promise.resolve();
  }
  decode(data: ArrayBuffer): Promise<unknown> {
    return data.byteLength === 0
      ? Promise.reject(new Error('undecodable'))
      : Promise.resolve({ decodedFrom: data });
  }
  play(sound: unknown, onEnded: () => void): () => void {
    const entry: PlayedSound = {
      sound,
      stopped: false,
      end: () => {
        onEnded();
      },
    };
    this.played.push(entry);
    return () => {
      entry.stopped = true;
    };
  }
  close(): void {
    this.closed = true;
  }
}

/** What `play()` does next: resolve, or reject with an error of that name. */
export type PlayOutcome = 'ok' | 'NotAllowedError' | 'AbortError';

export class FakeSurface implements MediaSurface {
  stream: StreamLike | null = null;
  muted = true;
  playCalls = 0;
  pauseCalls = 0;
  /** Outcomes of the next play() calls, in order; 'ok' once they run out. */
  readonly outcomes: PlayOutcome[] = [];
  /** Whether each play() call was made with the sound on. */
  readonly playedMuted: boolean[] = [];

  show(stream: StreamLike | null): void {
    this.stream = stream;
  }
  setMuted(muted: boolean): void {
    this.muted = muted;
  }
  play(): Promise<void> {
    this.playCalls += 1;
    this.playedMuted.push(this.muted);
    const outcome = this.outcomes.shift() ?? 'ok';
    if (outcome === 'ok') return Promise.resolve();
    const error = new Error(outcome);
    error.name = outcome;
    return Promise.reject(error);
  }
  pause(): void {
    this.pauseCalls += 1;
  }
}

export class FakeMediaPlatform implements MediaPlatform {
  readonly peers: FakePeerConnection[] = [];
  readonly graphs: FakeAudioGraph[] = [];
  codecs = BROWSER_CODECS;
  /** Sound files by URL; a missing one fails to load. */
  readonly sounds = new Map<string, ArrayBuffer>();
  failPeer: Error | null = null;

  createPeerConnection(config: { iceServers: readonly unknown[] }): FakePeerConnection {
    if (this.failPeer) throw this.failPeer;
    const peer = new FakePeerConnection(config);
    this.peers.push(peer);
    return peer;
  }
  receiverCodecs(kind: 'video' | 'audio'): CodecLike[] {
    return [...this.codecs[kind]];
  }
  createStream(): FakeStream {
    return new FakeStream();
  }
  createAudioGraph(): FakeAudioGraph {
    const graph = new FakeAudioGraph();
    this.graphs.push(graph);
    return graph;
  }
  loadSound(url: string): Promise<ArrayBuffer> {
    const data = this.sounds.get(url);
    return data ? Promise.resolve(data) : Promise.reject(new Error(`404 ${url}`));
  }

  get peer(): FakePeerConnection {
    const peer = this.peers[this.peers.length - 1];
    if (!peer) throw new Error('no peer connection yet');
    return peer;
  }
}
