// A bare WebRTC receiver for a P4 Skerrit, run inside a browser page: it connects to the hub
// with the socket.io-client bundle, takes control, asks for a session, offers as the console
// does (H.264 receive-only video, PCMA audio both ways, a data channel), and records what
// arrives: the session's messages, the presented frames with their capture stamps, the current
// draw, telemetry. It plays tones into the Skerrit's speaker on request. The simulator tests and
// the glass-to-glass benchmark use it as the baseline receiver.
//
// probeMain is passed to page.evaluate, so it is self-contained: no imports, no outer names.

export interface ProbeOptions {
  hub: string;
  token: string;
  skerritId: string;
  profile: string;
  /** Ask for a session as soon as the capabilities arrive (default true). */
  open?: boolean;
  /** CSS width of the video on the page (default 320 px), to composite as much as a console. */
  displayWidth?: number;
}

export interface ProbeFrame {
  capturedAtMs: number;
  frame: number;
  /** Wall-clock time the frame was presented (performance.timeOrigin + expectedDisplayTime). */
  presentedAtMs: number;
  /** Wall-clock time the page was told of it: an engine whose display-time estimate cannot be
   * trusted (a software compositor under load) is measured by this instead. */
  calledBackAtMs: number;
}

export interface ProbeState {
  authStatus: string;
  canControl: boolean;
  capabilities: Record<string, unknown> | null;
  session: Record<string, unknown> | null;
  errors: string[];
  states: string[];
  closes: number;
  candidatesBeforeAnswer: number;
  answered: boolean;
  connection: string;
  frames: number;
  width: number;
  height: number;
  /** The last 600 presented frames whose stamp could be read. */
  stamps: ProbeFrame[];
  currents: number[];
  currentChannel: { ordered: boolean; maxRetransmits: number | null } | null;
  volumeStates: Record<string, unknown>[];
  telemetry: Record<string, unknown> | null;
  firstFrameAtMs: number | null;
  controlAtMs: number | null;
}

export interface Probe {
  state: ProbeState;
  open(profile: string): void;
  playTone(ms: number, frequency?: number): Promise<void>;
  setVolume(percent: unknown): void;
  send(event: string, payload: unknown): void;
  close(): void;
}

declare global {
  interface Window {
    __probe?: Probe;
    io?: (url: string, options: Record<string, unknown>) => ProbeSocket;
  }
}

interface ProbeSocket {
  on(event: string, fn: (...args: never[]) => void): void;
  emit(event: string, ...args: unknown[]): void;
  disconnect(): void;
}

/** Reads the capture stamp drawn into a frame (see the simulator's frame stamp). */
export function readStamp(
  pixels: Uint8ClampedArray,
  width: number,
  height: number,
): { capturedAtMs: number; frame: number } | null {
  const cell = Math.max(6, Math.floor(height / 60));
  const x0 = cell;
  const y0 = Math.floor((height * 8) / 100);
  if (x0 + 64 * cell > width) return null;
  const luma = (i: number): number => {
    const x = x0 + i * cell + Math.floor(cell / 2);
    const y = y0 + Math.floor(cell / 2);
    const at = (y * width + x) * 4;
    return (
      0.299 * (pixels[at] ?? 0) + 0.587 * (pixels[at + 1] ?? 0) + 0.114 * (pixels[at + 2] ?? 0)
    );
  };
  const white = Math.min(luma(0), luma(2));
  const black = Math.max(luma(1), luma(3));
  if (white - black < 96) return null;
  const threshold = (white + black) / 2;
  let time = 0;
  for (let i = 0; i < 44; i += 1) time = time * 2 + (luma(4 + i) > threshold ? 1 : 0);
  let frame = 0;
  for (let i = 0; i < 16; i += 1) frame = frame * 2 + (luma(48 + i) > threshold ? 1 : 0);
  return { capturedAtMs: time, frame };
}

export function probeMain(options: ProbeOptions & { readStampSource: string }): void {
  // The stamp reader comes along as source text: a function passed to the page has no outer names.
  // eslint-disable-next-line @typescript-eslint/no-implied-eval
  const makeReader = new Function(`return (${options.readStampSource});`) as () => typeof readStamp;
  const readStampInPage = makeReader();
  const state: ProbeState = {
    authStatus: '',
    canControl: false,
    capabilities: null,
    session: null,
    errors: [],
    states: [],
    closes: 0,
    candidatesBeforeAnswer: 0,
    answered: false,
    connection: 'new',
    frames: 0,
    width: 0,
    height: 0,
    stamps: [],
    currents: [],
    currentChannel: null,
    volumeStates: [],
    telemetry: null,
    firstFrameAtMs: null,
    controlAtMs: null,
  };
  const ioFactory = window.io;
  if (!ioFactory) throw new Error('socket.io-client is not loaded');
  const socket = ioFactory(options.hub, {
    transports: ['websocket'],
    auth: { accessToken: options.token },
    forceNew: true,
  });
  const video = document.createElement('video');
  video.muted = true;
  video.playsInline = true;
  video.style.width = `${String(options.displayWidth ?? 320)}px`;
  document.body.append(video);
  const canvas = document.createElement('canvas');
  const audio = new AudioContext();
  const gain = audio.createGain();
  const destination = audio.createMediaStreamDestination();
  gain.connect(destination);
  let peer: RTCPeerConnection | null = null;
  let sessionId = '';
  let queued: string[] = [];
  let asked = false;

  const presented = (_now: number, meta: VideoFrameCallbackMetadata): void => {
    state.frames += 1;
    state.width = video.videoWidth;
    state.height = video.videoHeight;
    state.firstFrameAtMs ??= Date.now();
    // Only the rows that carry the stamp are copied back.
    const rows = Math.min(
      meta.height,
      Math.floor(meta.height / 60) * 2 + Math.floor((meta.height * 8) / 100),
    );
    if (canvas.width !== meta.width || canvas.height !== rows) {
      canvas.width = meta.width;
      canvas.height = rows;
    }
    const context = canvas.getContext('2d', { willReadFrequently: true });
    if (context) {
      context.drawImage(video, 0, 0, meta.width, rows, 0, 0, meta.width, rows);
      const image = context.getImageData(0, 0, meta.width, rows);
      const stamp = readStampInPage(image.data, meta.width, meta.height);
      // Drawing the element can catch the frame after the one called back for, and the next
      // call then draws that picture again: a repeated picture is not a new frame.
      if (stamp && stamp.frame !== state.stamps.at(-1)?.frame) {
        state.stamps.push({
          ...stamp,
          presentedAtMs: performance.timeOrigin + meta.expectedDisplayTime,
          calledBackAtMs: performance.timeOrigin + performance.now(),
        });
        if (state.stamps.length > 600) state.stamps.shift();
      }
    }
    video.requestVideoFrameCallback(presented);
  };

  const rewrite = (sdp: string): string => {
    let inVideo = false;
    const out: string[] = [];
    for (const line of sdp.split(/\r?\n/)) {
      if (line === '') continue;
      if (line.startsWith('m=')) inVideo = line.startsWith('m=video ');
      if (inVideo && /^a=rtcp-fb:(\d+|\*) nack\s*$/.test(line)) continue;
      out.push(
        inVideo && line.startsWith('a=fmtp:')
          ? line.replace(
              /profile-level-id=([0-9a-fA-F]{4})[0-9a-fA-F]{2}/g,
              'profile-level-id=$12a',
            )
          : line,
      );
    }
    return out.map((l) => `${l}\r\n`).join('');
  };

  const startPeer = async (id: string): Promise<void> => {
    const pc = new RTCPeerConnection({ iceServers: [] });
    peer = pc;
    sessionId = id;
    pc.createDataChannel('telemetry', { ordered: false, maxRetransmits: 0 });
    pc.ondatachannel = (event) => {
      const channel = event.channel;
      if (channel.label !== 'current_a') return;
      state.currentChannel = { ordered: channel.ordered, maxRetransmits: channel.maxRetransmits };
      channel.binaryType = 'arraybuffer';
      channel.onmessage = (m: MessageEvent<ArrayBuffer>) => {
        if (m.data.byteLength === 4) state.currents.push(new DataView(m.data).getFloat32(0, true));
        if (state.currents.length > 100) state.currents.shift();
      };
    };
    const stream = new MediaStream();
    video.srcObject = stream;
    const receiver = (kind: string) => RTCRtpReceiver.getCapabilities(kind)?.codecs ?? [];
    pc.addTransceiver('video', { direction: 'recvonly' }).setCodecPreferences(
      receiver('video').filter((c) => c.mimeType.toLowerCase() === 'video/h264'),
    );
    const audioTransceiver = pc.addTransceiver('audio', { direction: 'sendrecv' });
    audioTransceiver.setCodecPreferences(
      receiver('audio').filter(
        (c) =>
          c.mimeType.toLowerCase() === 'audio/pcma' &&
          c.clockRate === 8000 &&
          (c.channels ?? 1) === 1,
      ),
    );
    await audioTransceiver.sender.replaceTrack(destination.stream.getAudioTracks()[0] ?? null);
    pc.ontrack = (event) => {
      stream.addTrack(event.track);
      video.play().catch(() => undefined);
    };
    pc.onicecandidate = (event) => {
      socket.emit('video:signal', {
        session_id: id,
        type: 'candidate',
        sdp: event.candidate ? event.candidate.candidate : 'end-of-candidates',
      });
    };
    pc.onconnectionstatechange = () => {
      state.connection = pc.connectionState;
    };
    const offer = await pc.createOffer();
    const sdp = rewrite(offer.sdp ?? '');
    await pc.setLocalDescription({ type: 'offer', sdp });
    socket.emit('video:signal', { session_id: id, type: 'offer', sdp });
    video.requestVideoFrameCallback(presented);
  };

  const addCandidate = (text: string): void => {
    if (!peer || text === 'end-of-candidates') return;
    peer.addIceCandidate({ candidate: text.replace(/^a=/, ''), sdpMLineIndex: 0 }).catch(() => {
      // A junk candidate of a fault: nothing to do.
    });
  };

  const open = (profile: string): void => {
    socket.emit('video:open', { protocol: 'webrtc-av-v2', profile });
  };

  socket.on('connect', () => {
    socket.emit('auth_cockpit', { skerrit_id: options.skerritId });
  });
  socket.on('auth_state', (auth: { status?: string }) => {
    state.authStatus = String(auth.status);
  });
  socket.on('lease_state', (lease: { canControl?: boolean }) => {
    state.canControl = lease.canControl === true;
    if (state.canControl && !asked) {
      asked = true;
      state.controlAtMs = Date.now();
      socket.emit('video:discover');
    }
  });
  socket.on('video:capabilities', (caps: Record<string, unknown>) => {
    state.capabilities = caps;
    if (options.open !== false && !state.session) open(options.profile);
  });
  socket.on('video:error', (e: { reason?: string }) => {
    state.errors.push(String(e.reason));
  });
  socket.on('video:session', (s: Record<string, unknown>) => {
    state.session = s;
    void startPeer(String(s.session_id));
  });
  socket.on('video:signal', (m: { session_id: string; type: string; sdp: string }) => {
    if (m.session_id !== sessionId || !peer) return;
    if (m.type === 'answer') {
      state.answered = true;
      const pc = peer;
      void pc.setRemoteDescription({ type: 'answer', sdp: m.sdp }).then(() => {
        for (const c of queued) addCandidate(c);
        queued = [];
      });
    } else if (m.type === 'candidate') {
      if (!state.answered) {
        state.candidatesBeforeAnswer += 1;
        queued.push(m.sdp);
      } else {
        addCandidate(m.sdp);
      }
    }
  });
  socket.on('video:state', (m: { state: string }) => {
    state.states.push(m.state);
  });
  socket.on('video:close', () => {
    state.closes += 1;
  });
  socket.on('audio:volume_state', (v: Record<string, unknown>) => {
    state.volumeStates.push(v);
  });
  socket.on('skerrit_telemetry', (t: Record<string, unknown>) => {
    state.telemetry = t;
  });

  window.__probe = {
    state,
    open,
    async playTone(ms: number, frequency = 600) {
      await audio.resume();
      const oscillator = audio.createOscillator();
      oscillator.frequency.value = frequency;
      oscillator.connect(gain);
      oscillator.start();
      await new Promise((resolve) => setTimeout(resolve, ms));
      oscillator.stop();
      oscillator.disconnect();
    },
    setVolume(percent: unknown) {
      socket.emit('audio:volume', { session_id: sessionId, percent });
    },
    send(event: string, payload: unknown) {
      socket.emit(event, payload);
    },
    close() {
      socket.emit('video:close', { session_id: sessionId });
      peer?.close();
      socket.disconnect();
      // Nothing of this receiver keeps working on the page (a benchmark opens several in turn).
      video.srcObject = null;
      video.remove();
      audio.close().catch(() => undefined);
    },
  };
}
