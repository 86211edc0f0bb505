// The media controller's platform in the web view: RTCPeerConnection, the receiver's codec list,
// Web Audio for the Skerrit speaker, and the cockpit's video element.

import type {
  AudioGraphLike,
  CodecLike,
  MediaPlatform,
  MediaSurface,
  PeerConnectionLike,
  StreamLike,
  TrackLike,
} from './peer';

/**
 * Loads one of the UI's own files as bytes. XMLHttpRequest rather than fetch: inside the Shell the
 * UI is served from the application's own scheme, which the engine's fetch() cannot read.
 */
export function loadBytes(url: string): Promise<ArrayBuffer> {
  return new Promise((resolve, reject) => {
    const request = new XMLHttpRequest();
    request.open('GET', url);
    request.responseType = 'arraybuffer';
    request.onload = () => {
      const ok = request.status === 0 || (request.status >= 200 && request.status < 300);
      if (ok && request.response instanceof ArrayBuffer && request.response.byteLength > 0) {
        resolve(request.response);
      } else {
        reject(new Error(`Could not load ${url} (${request.status})`));
      }
    };
    request.onerror = () => {
      reject(new Error(`Could not load ${url}`));
    };
    request.send();
  });
}

/** A master gain of 1 into a stream destination; its track is what the Skerrit's speaker gets. */
class WebAudioGraph implements AudioGraphLike {
  private readonly context = new AudioContext();
  private readonly gain: GainNode;
  readonly track: TrackLike;

  constructor() {
    this.gain = this.context.createGain();
    this.gain.gain.value = 1;
    const destination = this.context.createMediaStreamDestination();
    this.gain.connect(destination);
    const track = destination.stream.getAudioTracks()[0];
    if (!track) {
      void this.context.close();
      throw new Error('Robot speaker unavailable');
    }
    this.track = track;
  }

  resume(): Promise<void> {
    return this.context.resume();
  }

  decode(data: ArrayBuffer): Promise<unknown> {
    return this.context.decodeAudioData(data);
  }

  play(sound: unknown, onEnded: () => void): () => void {
    const source = this.context.createBufferSource();
    source.buffer = sound as AudioBuffer;
    source.connect(this.gain);
    source.onended = () => {
      onEnded();
    };
    source.start();
    return () => {
      source.onended = null;
      try {
        source.stop();
      } catch {
        // Already ended.
      }
      source.disconnect();
    };
  }

  close(): void {
    this.track.stop();
    this.context.close().catch(() => undefined);
  }
}

export const browserMediaPlatform: MediaPlatform = {
  createPeerConnection: (config) =>
    // The browser's peer connection has every member the controller uses; its event types are
    // richer than the controller's, which TypeScript cannot see through.
    new RTCPeerConnection({
      iceServers: config.iceServers as RTCIceServer[],
    }) as unknown as PeerConnectionLike,
  receiverCodecs: (kind): CodecLike[] => {
    if (typeof RTCRtpReceiver === 'undefined') return [];
    return RTCRtpReceiver.getCapabilities(kind)?.codecs ?? [];
  },
  createStream: () => new MediaStream(),
  createAudioGraph: () => new WebAudioGraph(),
  loadSound: loadBytes,
};

/** The part of a video element the surface drives. */
export interface VideoElementLike {
  srcObject: unknown;
  muted: boolean;
  play(): Promise<void>;
  pause(): void;
}

/**
 * The cockpit's video element as the controller's surface. The element may mount after the
 * session started (or be replaced): it takes the current stream and mute state when attached.
 */
export class VideoElementSurface implements MediaSurface {
  private element: VideoElementLike | null = null;
  private stream: StreamLike | null = null;
  private muted = true;

  attach(element: VideoElementLike | null): void {
    if (element === this.element) return;
    this.element?.pause();
    this.element = element;
    if (!element) return;
    element.muted = this.muted;
    element.srcObject = this.stream;
    if (this.stream) element.play().catch(() => undefined);
  }

  show(stream: StreamLike | null): void {
    this.stream = stream;
    if (this.element) this.element.srcObject = stream;
  }

  setMuted(muted: boolean): void {
    this.muted = muted;
    if (this.element) this.element.muted = muted;
  }

  play(): Promise<void> {
    return this.element ? this.element.play() : Promise.resolve();
  }

  pause(): void {
    this.element?.pause();
  }
}
