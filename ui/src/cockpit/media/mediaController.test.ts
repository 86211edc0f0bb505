import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { FakeHubSocket } from '../../hub/fakeHubSocket';
import { browserTimers } from '../../shared/timers';
import { installOutboundGate } from '../link/outboundGate';
import { telemetryContainers } from '../../hub/telemetry';
import { FakeMediaPlatform, FakeSurface, OFFER_SDP, PCMA_OK } from './fakeMedia';
import { MediaController, STATUS } from './mediaController';

const SKERRIT = 'SKR-3307';
const ALL_PROFILES = [
  { id: '544p25', supported: true },
  { id: '720p30', supported: true },
  { id: '1080p30', supported: true },
];

function capabilities(
  overrides: Record<string, unknown> = {},
  audio: Record<string, unknown> = {},
) {
  return {
    skerrit_id: SKERRIT,
    protocol: 'webrtc-av-v2',
    profiles: ALL_PROFILES,
    audio: { ...PCMA_OK, ...audio },
    ...overrides,
  };
}

async function flush(): Promise<void> {
  for (let i = 0; i < 20; i += 1) await Promise.resolve();
}

interface SetupOptions {
  connected?: boolean;
  paused?: boolean;
  microphone?: boolean;
  gateOpen?: boolean;
}

function setup(options: SetupOptions = {}) {
  const socket = new FakeHubSocket();
  socket.connected = options.connected ?? true;
  const gate = installOutboundGate(socket);
  const control = { open: options.gateOpen ?? true };
  gate.setPredicate(() => control.open);
  const platform = new FakeMediaPlatform();
  const surface = new FakeSurface();
  const warnings: string[] = [];
  const controller = new MediaController({
    socket,
    allows: (event) => gate.allows(event),
    skerritId: SKERRIT,
    platform,
    surface,
    timers: browserTimers,
    now: () => Date.now(),
    console: {
      warn: (first: unknown) => {
        warnings.push(String(first));
      },
    },
    robotMicrophoneRequested: options.microphone ?? false,
    paused: options.paused ?? false,
  });
  const sent = (event: string): unknown[] => socket.framesOf(event).map((args) => args[0]);
  const state = () => controller.getState();

  /** Capabilities, then the hub's session for what was asked, then the offer. */
  async function openSession(sessionId = 'sess-1', caps: Record<string, unknown> = {}) {
    socket.hub('video:capabilities', capabilities(caps));
    const open = sent('video:open').at(-1) as { profile: string };
    socket.hub('video:session', {
      skerrit_id: SKERRIT,
      protocol: 'webrtc-av-v2',
      profile: open.profile,
      session_id: sessionId,
      ice_servers: [{ urls: 'turn:turn.example:3478', username: 'u', credential: 'c' }],
    });
    await flush();
    return platform.peer;
  }

  async function connectSession(sessionId = 'sess-1') {
    const peer = await openSession(sessionId);
    socket.hub('video:signal', { session_id: sessionId, type: 'answer', sdp: 'v=0\r\n' });
    await flush();
    peer.setConnectionState('connected');
    socket.hub('video:state', { session_id: sessionId, state: 'connected' });
    return peer;
  }

  return {
    socket,
    control,
    platform,
    surface,
    warnings,
    controller,
    sent,
    state,
    openSession,
    connectSession,
  };
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('discovery and capabilities', () => {
  it('asks for the WebRTC service when created on a connected socket and on every connect', () => {
    const { socket, sent } = setup();
    expect(sent('video:discover')).toHaveLength(1);
    socket.drop();
    socket.acceptConnection();
    expect(sent('video:discover')).toHaveLength(2);

    const offline = setup({ connected: false });
    expect(offline.sent('video:discover')).toHaveLength(0);
  });

  it('opens the wanted profile when the audio is acceptable', () => {
    const { socket, sent, state } = setup();
    socket.hub('video:capabilities', capabilities());
    expect(sent('video:open')).toEqual([{ protocol: 'webrtc-av-v2', profile: '720p30' }]);
    expect(state()).toMatchObject({
      available: true,
      profiles: ['544p25', '720p30', '1080p30'],
      status: STATUS.connecting,
    });
    // Numbers from the hub may come as numeric text.
    const text = setup();
    text.socket.hub('video:capabilities', capabilities({}, { sample_rate: '8000', channels: '1' }));
    expect(text.sent('video:open')).toHaveLength(1);
  });

  it.each([
    ['a blank reason', { reason: ' ' }],
    ['a reason', { reason: 'speaker amplifier fault' }],
    ['another codec', { codec: 'opus' }],
    ['16 kHz', { sample_rate: 16000 }],
    ['stereo', { channels: 2 }],
    ['no sending', { send: false }],
    ['no receiving', { receive: 'true' }],
    ['unsupported', { supported: false }],
    ['no reason member', { reason: undefined }],
  ])('with %s the audio is unacceptable and no session is opened', (_name, audio) => {
    const { socket, controller, sent, state } = setup();
    socket.hub('video:capabilities', capabilities({}, audio));
    expect(state()).toMatchObject({ available: true, status: STATUS.speakerUnavailable });
    // Not for video alone either, and not later.
    controller.resume();
    controller.setProfile('1080p30');
    expect(sent('video:open')).toEqual([]);
  });

  it.each([
    ['another Skerrit', capabilities({ skerrit_id: 'SKR-2041' })],
    ['another protocol', capabilities({ protocol: 'webrtc-av-v1' })],
  ])('ignores capabilities of %s', (_name, message) => {
    const { socket, sent, state } = setup();
    socket.hub('video:capabilities', message);
    expect(state().available).toBe(false);
    expect(sent('video:open')).toEqual([]);
  });

  it.each<[string, SetupOptions, Record<string, unknown>]>([
    ['the wanted profile is unsupported', {}, { profiles: [{ id: '720p30', supported: false }] }],
    ['in standby', { paused: true }, {}],
    ['while the gate refuses video:open', { gateOpen: false }, {}],
  ])('announces itself but opens nothing when %s', (_name, options, caps) => {
    const { socket, sent, state } = setup(options);
    socket.hub('video:capabilities', capabilities(caps));
    expect(state().available).toBe(true);
    expect(sent('video:open')).toEqual([]);
  });

  it('asks once while a request is open', () => {
    const { socket, sent } = setup();
    socket.hub('video:capabilities', capabilities());
    socket.hub('video:capabilities', capabilities());
    expect(sent('video:open')).toHaveLength(1);
  });
});

describe('session set-up', () => {
  it('builds the peer in order and sends the rewritten offer', async () => {
    const { sent, platform, surface, openSession } = setup();
    const peer = await openSession();
    expect(peer.steps).toEqual([
      'channel telemetry',
      'video recvonly',
      'audio sendrecv',
      'create offer',
      'set local',
    ]);
    expect(peer.config.iceServers).toEqual([
      { urls: 'turn:turn.example:3478', username: 'u', credential: 'c' },
    ]);
    expect(peer.channels[0]).toMatchObject({ ordered: false, maxRetransmits: 0 });
    const [video, audio] = peer.transceivers;
    expect(video?.preferences?.map((c) => c.mimeType)).toEqual(['video/H264', 'video/h264']);
    expect(audio?.preferences).toEqual([{ mimeType: 'audio/PCMA', clockRate: 8000 }]);
    // Only the audio graph's track is ever sent: never the operator's microphone.
    expect(audio?.sentTrack).toBe(platform.graphs[0]?.track);
    expect(surface.stream).not.toBeNull();
    expect(surface.muted).toBe(true);
    const offers = sent('video:signal');
    expect(offers).toEqual([{ session_id: 'sess-1', type: 'offer', sdp: peer.localSdp }]);
    expect(peer.localSdp).toContain('profile-level-id=42e02a');
    expect(peer.localSdp).not.toContain('a=rtcp-fb:108 nack\r\n');
    expect(peer.localSdp).not.toBe(OFFER_SDP);
  });

  it.each([
    ['1080p30 while 720p30 is wanted', { profile: '1080p30' }],
    ['another Skerrit', { skerrit_id: 'SKR-2041' }],
    ['another protocol', { protocol: 'x' }],
    ['a numeric session id', { session_id: 7 }],
  ])('ignores a session for %s', async (_name, overrides) => {
    const { socket, platform } = setup();
    socket.hub('video:capabilities', capabilities());
    socket.hub('video:session', {
      skerrit_id: SKERRIT,
      protocol: 'webrtc-av-v2',
      profile: '720p30',
      session_id: 'sess-1',
      ...overrides,
    });
    await flush();
    expect(platform.peers).toHaveLength(0);
  });

  it('ignores a session while the gate refuses video:open', async () => {
    const { socket, control, platform, sent } = setup();
    socket.hub('video:capabilities', capabilities());
    control.open = false;
    socket.hub('video:session', {
      skerrit_id: SKERRIT,
      protocol: 'webrtc-av-v2',
      profile: '720p30',
      session_id: 'sess-1',
    });
    await flush();
    expect(platform.peers).toHaveLength(0);
    expect(sent('video:close')).toEqual([]);
  });

  it('closes a session that arrives in standby at once', async () => {
    const { socket, controller, platform, sent } = setup();
    socket.hub('video:capabilities', capabilities());
    controller.setPaused(true);
    socket.hub('video:session', {
      skerrit_id: SKERRIT,
      protocol: 'webrtc-av-v2',
      profile: '720p30',
      session_id: 'late',
    });
    await flush();
    expect(platform.peers).toHaveLength(0);
    expect(sent('video:close')).toEqual([{ session_id: 'late' }]);
  });

  it.each([
    [
      'no H.264 decoder',
      { video: [{ mimeType: 'video/VP8', clockRate: 90000 }] },
      'H.264 is unavailable',
    ],
    [
      'no mono PCMA at 8000 Hz',
      {
        audio: [
          { mimeType: 'audio/PCMA', clockRate: 8000, channels: 2 },
          { mimeType: 'audio/PCMA', clockRate: 16000 },
          { mimeType: 'audio/PCMU', clockRate: 8000 },
        ],
      },
      'PCMA/8000/mono is unavailable',
    ],
  ])('fails with %s', async (_name, codecs, status) => {
    const { platform, sent, state, warnings, openSession } = setup();
    platform.codecs = { ...platform.codecs, ...codecs };
    const peer = await openSession();
    expect(state().status).toBe(status);
    expect(warnings).toContain('[P4 AV] peer setup failed');
    expect(peer.closed).toBe(true);
    expect(sent('video:close')).toEqual([{ session_id: 'sess-1' }]);
    expect(sent('video:signal')).toEqual([]);
  });

  it('reports a peer connection the platform refuses to build', async () => {
    const { socket, platform, state } = setup();
    platform.failPeer = new TypeError("Failed to construct 'RTCPeerConnection': bad URL");
    socket.hub('video:capabilities', capabilities());
    socket.hub('video:session', {
      skerrit_id: SKERRIT,
      protocol: 'webrtc-av-v2',
      profile: '720p30',
      session_id: 'sess-1',
      ice_servers: [{ urls: 'nonsense' }],
    });
    await flush();
    expect(state().status).toBe("Failed to construct 'RTCPeerConnection': bad URL");
  });
});

describe('signalling', () => {
  it('sends local candidates and the end of gathering; nothing while the gate is shut', async () => {
    const { control, sent, openSession } = setup();
    const peer = await openSession();
    peer.gather('candidate:1 1 udp 2122260223 127.0.0.1 50000 typ host');
    peer.gather('');
    peer.gather(null);
    control.open = false;
    peer.gather('candidate:2 1 udp 2122260223 127.0.0.1 50001 typ host');
    expect(sent('video:signal').slice(1)).toEqual([
      {
        session_id: 'sess-1',
        type: 'candidate',
        sdp: 'candidate:1 1 udp 2122260223 127.0.0.1 50000 typ host',
      },
      { session_id: 'sess-1', type: 'candidate', sdp: 'end-of-candidates' },
    ]);
  });

  it('queues remote candidates until the answer, then adds them in order', async () => {
    const { socket, openSession } = setup();
    const peer = await openSession();
    const signal = (type: string, sdp: string) => {
      socket.hub('video:signal', { session_id: 'sess-1', type, sdp });
    };
    signal('candidate', 'a=candidate:1 1 udp 1 127.0.0.1 40000 typ host');
    signal('candidate', 'candidate:2 1 udp 1 127.0.0.1 40001 typ host');
    expect(peer.remoteCandidates).toEqual([]);
    signal('answer', 'v=0\r\n');
    await flush();
    signal('candidate', 'end-of-candidates');
    expect(peer.remoteSdp).toBe('v=0\r\n');
    expect(peer.remoteCandidates).toEqual([
      { candidate: 'candidate:1 1 udp 1 127.0.0.1 40000 typ host', sdpMLineIndex: 0 },
      { candidate: 'candidate:2 1 udp 1 127.0.0.1 40001 typ host', sdpMLineIndex: 0 },
      { candidate: '', sdpMLineIndex: 0 },
    ]);
  });

  it('closes the session on the 33rd candidate before the answer', async () => {
    const { socket, sent, state, openSession } = setup();
    const peer = await openSession();
    for (let i = 0; i < 32; i += 1) {
      socket.hub('video:signal', {
        session_id: 'sess-1',
        type: 'candidate',
        sdp: `candidate:${i}`,
      });
    }
    expect(peer.closed).toBe(false);
    socket.hub('video:signal', { session_id: 'sess-1', type: 'candidate', sdp: 'candidate:32' });
    expect(peer.closed).toBe(true);
    expect(state().status).toBe(STATUS.disconnected);
    expect(sent('video:close')).toEqual([{ session_id: 'sess-1' }]);
  });

  it('applies only the first answer to its offer, and ignores other sessions', async () => {
    const { socket, openSession } = setup();
    const peer = await openSession();
    socket.hub('video:signal', { session_id: 'other', type: 'answer', sdp: 'x' });
    socket.hub('video:signal', { session_id: 'sess-1', type: 'answer', sdp: 'first' });
    socket.hub('video:signal', { session_id: 'sess-1', type: 'answer', sdp: 'second' });
    await flush();
    expect(peer.steps.filter((s) => s === 'set remote')).toHaveLength(1);
    expect(peer.remoteSdp).toBe('first');
  });

  it('closes the session when the answer is refused', async () => {
    const { socket, sent, state, warnings, openSession } = setup();
    const peer = await openSession();
    peer.answerError = new Error('bad answer');
    socket.hub('video:signal', { session_id: 'sess-1', type: 'answer', sdp: 'x' });
    await flush();
    expect(warnings).toContain('[P4 AV] answer failed');
    expect(state().status).toBe(STATUS.disconnected);
    expect(sent('video:close')).toEqual([{ session_id: 'sess-1' }]);
  });

  it('only reports a rejected candidate', async () => {
    const { socket, state, warnings, connectSession } = setup();
    const peer = await connectSession();
    peer.rejectCandidates = true;
    socket.hub('video:signal', { session_id: 'sess-1', type: 'candidate', sdp: 'candidate:x' });
    await flush();
    expect(warnings).toContain('[P4 AV] ICE candidate rejected');
    expect(peer.closed).toBe(false);
    expect(state().speakerReady).toBe(true);
  });

  it('drops what an old session finishes after it was closed', async () => {
    const { socket, controller, sent, platform } = setup();
    socket.hub('video:capabilities', capabilities());
    socket.hub('video:session', {
      skerrit_id: SKERRIT,
      protocol: 'webrtc-av-v2',
      profile: '720p30',
      session_id: 'sess-1',
    });
    // Closed while the audio sender is still being set up.
    controller.close();
    await flush();
    expect(platform.peer.steps).not.toContain('create offer');
    expect(sent('video:signal')).toEqual([]);
  });
});

describe('remote tracks and playback', () => {
  it('shows video, keeps the microphone muted, and starts playback 80 ms after the tracks', async () => {
    const { surface, state, openSession } = setup();
    const peer = await openSession();
    peer.remoteTrack('video');
    expect(state()).toMatchObject({ video: true, status: STATUS.videoConnected });
    vi.advanceTimersByTime(50);
    peer.remoteTrack('audio');
    expect(state()).toMatchObject({ robotAudio: true, status: STATUS.microphoneMuted });
    vi.advanceTimersByTime(79);
    expect(surface.playCalls).toBe(0);
    vi.advanceTimersByTime(1);
    await flush();
    expect(surface.playCalls).toBe(1);
    expect(surface.stream?.getTracks().map((t) => t.kind)).toEqual(['video', 'audio']);
    expect(state().robotMicrophoneEnabled).toBe(false);
  });

  it('plays the microphone when it was requested', async () => {
    const { surface, state, openSession } = setup({ microphone: true });
    const peer = await openSession();
    expect(surface.muted).toBe(false);
    peer.remoteTrack('audio');
    expect(state().status).toBe(STATUS.audioConnected);
    vi.advanceTimersByTime(80);
    await flush();
    expect(state()).toMatchObject({ robotMicrophoneEnabled: true, status: STATUS.audioConnected });
  });

  it.each<[string, ('ok' | 'NotAllowedError' | 'AbortError')[], boolean, number]>([
    ['an interrupted play is tried once more', ['AbortError'], false, 2],
    ['a second interruption blocks the audio', ['AbortError', 'AbortError'], true, 3],
    ['a refusal blocks the audio at once', ['NotAllowedError'], true, 2],
  ])('%s', async (_name, outcomes, blocked, plays) => {
    const { surface, state, openSession } = setup({ microphone: true });
    const peer = await openSession();
    surface.outcomes.push(...outcomes);
    peer.remoteTrack('audio');
    vi.advanceTimersByTime(80);
    await flush();
    vi.advanceTimersByTime(100);
    await flush();
    expect(surface.playCalls).toBe(plays);
    if (blocked) {
      expect(state()).toMatchObject({
        robotMicrophoneRequested: false,
        robotMicrophoneEnabled: false,
        status: STATUS.audioBlocked,
      });
      // The picture keeps playing, without sound.
      expect(surface.muted).toBe(true);
      expect(surface.playedMuted.at(-1)).toBe(true);
    } else {
      expect(state()).toMatchObject({
        robotMicrophoneEnabled: true,
        status: STATUS.audioConnected,
      });
    }
  });
});

describe('connection', () => {
  it('marks the speaker ready while the peer is connected', async () => {
    const { state, openSession } = setup();
    const peer = await openSession();
    peer.setConnectionState('connected');
    expect(state().speakerReady).toBe(true);
    peer.setConnectionState('disconnected');
    expect(state().speakerReady).toBe(false);
  });

  it.each(['failed', 'closed'])('closes the session when the peer connection is %s', async (s) => {
    const { sent, state, openSession } = setup();
    const peer = await openSession();
    peer.setConnectionState(s);
    expect(peer.closed).toBe(true);
    expect(state().status).toBe(STATUS.iceFailed);
    expect(sent('video:close')).toEqual([{ session_id: 'sess-1' }]);
  });

  it('tells the developer console when ICE fails', async () => {
    const { warnings, openSession } = setup();
    const peer = await openSession();
    peer.setIceState('failed');
    expect(warnings).toContain('[P4 AV] ICE failed; check TURN');
  });
});

describe('session states from the hub', () => {
  it('falls back once, to the profile that worked before the one that failed after connecting', async () => {
    const { socket, controller, sent, state, connectSession } = setup();
    await connectSession('sess-720');
    const connectAt = async (profile: string, sessionId: string) => {
      socket.hub('video:session', {
        skerrit_id: SKERRIT,
        protocol: 'webrtc-av-v2',
        profile,
        session_id: sessionId,
      });
      await flush();
      socket.hub('video:state', { session_id: sessionId, state: 'connected' });
    };
    controller.setProfile('544p25');
    await connectAt('544p25', 'sess-544');
    controller.setProfile('1080p30');
    expect(sent('video:open').at(-1)).toEqual({ protocol: 'webrtc-av-v2', profile: '1080p30' });
    await connectAt('1080p30', 'sess-1080');
    socket.hub('video:state', { session_id: 'sess-1080', state: 'failed: encoder overloaded' });
    expect(sent('video:close').at(-1)).toEqual({ session_id: 'sess-1080' });
    expect(sent('video:open').at(-1)).toEqual({ protocol: 'webrtc-av-v2', profile: '544p25' });
    expect(state()).toMatchObject({
      profile: '544p25',
      profileError: '1080p30 unavailable: failed: encoder overloaded',
      status: STATUS.reconnecting,
    });

    // The fall-back failing too is the end of it, though 720p30 once worked.
    await connectAt('544p25', 'sess-544b');
    const opens = sent('video:open').length;
    socket.hub('video:state', { session_id: 'sess-544b', state: 'failed' });
    expect(sent('video:open')).toHaveLength(opens);
    expect(state()).toMatchObject({
      profileError: '544p25 unavailable: failed',
      status: 'Media disconnected: failed',
    });

    // A profile the operator chooses may fall back again.
    controller.setProfile('1080p30');
    await connectAt('1080p30', 'sess-1080b');
    socket.hub('video:state', { session_id: 'sess-1080b', state: 'failed' });
    expect(sent('video:open').at(-1)).toEqual({ protocol: 'webrtc-av-v2', profile: '720p30' });
  });

  it.each<[string, (t: ReturnType<typeof setup>) => void]>([
    [
      'after standby closed the session',
      ({ controller }) => {
        controller.setPaused(true);
      },
    ],
    [
      'while the gate refuses',
      ({ control }) => {
        control.open = false;
      },
    ],
  ])('does not fall back %s', async (_name, before) => {
    const t = setup();
    await t.connectSession('sess-720');
    t.controller.setProfile('544p25');
    t.socket.hub('video:session', {
      skerrit_id: SKERRIT,
      protocol: 'webrtc-av-v2',
      profile: '544p25',
      session_id: 'sess-544',
    });
    await flush();
    before(t);
    t.socket.hub('video:state', { session_id: 'sess-544', state: 'failed' });
    expect(t.sent('video:open').map((o) => (o as { profile: string }).profile)).toEqual([
      '720p30',
      '544p25',
    ]);
  });

  it('closes on "closed" without a profile error, and ignores other sessions', async () => {
    const { socket, sent, state, connectSession } = setup();
    const peer = await connectSession();
    socket.hub('video:state', { session_id: 'other', state: 'closed' });
    expect(peer.closed).toBe(false);
    socket.hub('video:state', { session_id: 'sess-1', state: 'closed' });
    expect(peer.closed).toBe(true);
    expect(state()).toMatchObject({ status: STATUS.disconnected, profileError: null });
    expect(sent('video:close')).toEqual([{ session_id: 'sess-1' }]);
  });

  it('closes without telling the hub when the hub closes it or the link drops', async () => {
    const closedByHub = setup();
    const peer = await closedByHub.connectSession();
    closedByHub.socket.hub('video:close', { session_id: 'sess-1' });
    expect(peer.closed).toBe(true);
    expect(closedByHub.state().status).toBe(STATUS.disconnected);
    expect(closedByHub.sent('video:close')).toEqual([]);

    const dropped = setup();
    const peer2 = await dropped.connectSession();
    dropped.socket.drop();
    expect(peer2.closed).toBe(true);
    expect(dropped.state().status).toBe(STATUS.reconnecting);
    expect(dropped.sent('video:close')).toEqual([]);
  });

  it('reports a signalling error and may ask again afterwards', () => {
    const { socket, controller, sent, state } = setup();
    socket.hub('video:capabilities', capabilities());
    socket.hub('video:error', { reason: 'no camera' });
    expect(state().status).toBe('Media disconnected: no camera');
    socket.hub('video:error', {});
    expect(state().status).toBe('Media disconnected: signaling error');
    controller.resume();
    expect(sent('video:open')).toHaveLength(2);
  });
});

describe('standby, resume and profiles', () => {
  it('closes in standby and reopens on leaving it', async () => {
    const { controller, sent, state, surface, platform, connectSession } = setup();
    const peer = await connectSession();
    peer.remoteTrack('video');
    controller.setPaused(true);
    expect(sent('video:close')).toEqual([{ session_id: 'sess-1' }]);
    expect(peer.closed).toBe(true);
    expect(platform.graphs[0]?.closed).toBe(true);
    expect(surface.stream).toBeNull();
    expect(state()).toMatchObject({
      video: false,
      speakerReady: false,
      status: STATUS.disconnected,
    });
    controller.resume();
    expect(sent('video:open')).toHaveLength(1);
    controller.setPaused(false);
    expect(sent('video:open')).toHaveLength(2);
    expect(state().status).toBe(STATUS.reconnecting);
  });

  it('resumes only when nothing is open or being opened and the gate allows it', async () => {
    const { controller, control, sent, openSession } = setup();
    controller.resume();
    expect(sent('video:open')).toHaveLength(0); // nothing announced yet
    await openSession();
    controller.resume();
    expect(sent('video:open')).toHaveLength(1);
    controller.close();
    control.open = false;
    controller.resume();
    expect(sent('video:open')).toHaveLength(1);
    control.open = true;
    controller.resume();
    expect(sent('video:open')).toHaveLength(2);
  });

  it('changes the profile by closing and asking again', async () => {
    const { controller, sent, state, openSession } = setup();
    await openSession();
    controller.setProfile('720p30'); // the wanted one, while its session exists
    controller.setProfile('4k60'); // not supported
    expect(sent('video:open')).toHaveLength(1);
    controller.setProfile('544p25');
    expect(sent('video:close')).toEqual([{ session_id: 'sess-1' }]);
    expect(sent('video:open').at(-1)).toEqual({ protocol: 'webrtc-av-v2', profile: '544p25' });
    expect(state()).toMatchObject({ profile: '544p25', status: STATUS.reconnecting });
  });

  it('remembers a profile chosen in standby without asking for it', async () => {
    const { controller, sent, state, openSession } = setup();
    await openSession();
    controller.setPaused(true);
    controller.setProfile('1080p30');
    expect(sent('video:open')).toHaveLength(1);
    expect(state()).toMatchObject({ profile: '1080p30', status: STATUS.disconnected });
    controller.setPaused(false);
    expect(sent('video:open').at(-1)).toEqual({ protocol: 'webrtc-av-v2', profile: '1080p30' });
  });
});

describe('Skerrit microphone', () => {
  it('switches on and off', async () => {
    const { controller, surface, state, openSession } = setup();
    const peer = await openSession();
    peer.remoteTrack('audio');
    controller.setRobotMicrophone(true);
    expect(surface.muted).toBe(false);
    await flush();
    expect(state()).toMatchObject({
      robotMicrophoneRequested: true,
      robotMicrophoneEnabled: true,
      status: STATUS.audioConnected,
    });
    controller.setRobotMicrophone(false);
    expect(surface.muted).toBe(true);
    expect(state()).toMatchObject({
      robotMicrophoneRequested: false,
      robotMicrophoneEnabled: false,
      status: STATUS.microphoneMuted,
    });
  });

  it('reverts without a Skerrit audio track', async () => {
    const { controller, surface, state, openSession } = setup();
    await openSession();
    controller.setRobotMicrophone(true);
    await flush();
    expect(surface.muted).toBe(true);
    expect(state()).toMatchObject({
      robotMicrophoneRequested: false,
      status: STATUS.audioUnavailable,
    });
  });

  it('is blocked when playback is refused', async () => {
    const { controller, surface, state, openSession } = setup();
    const peer = await openSession();
    peer.remoteTrack('audio');
    surface.outcomes.push('NotAllowedError');
    controller.setRobotMicrophone(true);
    await flush();
    expect(surface.muted).toBe(true);
    expect(state()).toMatchObject({
      robotMicrophoneRequested: false,
      status: STATUS.audioBlocked,
    });
  });
});

describe('speaker volume', () => {
  it('sends one request 90 ms after the last change', async () => {
    const { controller, sent, state, connectSession } = setup();
    await connectSession();
    for (const v of [10, 20.4, 33, 40]) {
      controller.setVolume(v);
      vi.advanceTimersByTime(50);
    }
    expect(state().requestedVolume).toBe(40);
    expect(sent('audio:volume')).toEqual([]);
    vi.advanceTimersByTime(40);
    expect(sent('audio:volume')).toEqual([{ session_id: 'sess-1', percent: 40 }]);
  });

  it.each([
    [-5, 0],
    [140, 100],
    [49.5, 50],
  ])('rounds and clamps %d to %d', async (input, percent) => {
    const { controller, sent, connectSession } = setup();
    await connectSession();
    controller.setVolume(input);
    vi.advanceTimersByTime(90);
    expect(sent('audio:volume')).toEqual([{ session_id: 'sess-1', percent }]);
  });

  it('shows an intermediate confirmation but keeps waiting for the requested value', async () => {
    const { socket, controller, state, connectSession } = setup();
    await connectSession();
    controller.setVolume(40);
    vi.advanceTimersByTime(90);
    socket.hub('audio:volume_state', { session_id: 'sess-1', success: true, percent: 30 });
    expect(state()).toMatchObject({ volume: 30, requestedVolume: 40 });
    socket.hub('audio:volume_state', { session_id: 'sess-1', success: true, percent: '40' });
    expect(state()).toMatchObject({ volume: 40, requestedVolume: 40 });
    vi.advanceTimersByTime(2000);
    expect(state().status).not.toBe(STATUS.volumeNotConfirmed);
  });

  it('reverts an unconfirmed request after 1500 ms', async () => {
    const { socket, controller, state, connectSession } = setup();
    await connectSession();
    controller.setVolume(60);
    vi.advanceTimersByTime(90 + 1499);
    expect(state().requestedVolume).toBe(60);
    vi.advanceTimersByTime(1);
    expect(state()).toMatchObject({ requestedVolume: 20, status: STATUS.volumeNotConfirmed });

    socket.hub('audio:volume_state', { session_id: 'sess-1', success: true, percent: 35 });
    controller.setVolume(70);
    vi.advanceTimersByTime(90 + 1500);
    expect(state()).toMatchObject({ volume: 35, requestedVolume: 35 });
  });

  it.each([
    [{ reason: 'amplifier off' }, 'Robot speaker unavailable: amplifier off'],
    [{}, 'Robot speaker unavailable'],
  ])('drops the request when the Skerrit refuses it (%j)', async (extra, status) => {
    const { socket, controller, state, connectSession } = setup();
    await connectSession();
    socket.hub('audio:volume_state', { session_id: 'sess-1', success: true, percent: 25 });
    controller.setVolume(80);
    vi.advanceTimersByTime(90);
    socket.hub('audio:volume_state', { session_id: 'sess-1', success: false, ...extra });
    expect(state()).toMatchObject({ volume: 25, requestedVolume: 25, status });
    vi.advanceTimersByTime(1500);
    expect(state().status).toBe(status);
  });

  it('is confirmed by telemetry unless another value is pending', async () => {
    const { controller, state, connectSession } = setup();
    await connectSession();
    const reading = (v: unknown) =>
      telemetryContainers({ telemetry: { audio: { speaker_output_volume_percent: v } } });
    controller.applyStreamTelemetry(reading(45));
    expect(state()).toMatchObject({ volume: 45, requestedVolume: 45 });
    controller.setVolume(60);
    controller.applyStreamTelemetry(reading(45));
    expect(state().requestedVolume).toBe(60);
    controller.applyStreamTelemetry(reading('60'));
    expect(state()).toMatchObject({ volume: 60, requestedVolume: 60 });
    for (const bad of [60.5, 101, -1, 'loud']) controller.applyStreamTelemetry(reading(bad));
    expect(state().volume).toBe(60);
  });

  it('does nothing without a session', () => {
    const { controller, sent, state } = setup();
    controller.setVolume(70);
    controller.applyStreamTelemetry(
      telemetryContainers({ audio: { speaker_output_volume_percent: 70 } }),
    );
    vi.advanceTimersByTime(2000);
    expect(state()).toMatchObject({ requestedVolume: 20, volume: null });
    expect(sent('audio:volume')).toEqual([]);
  });
});

describe('sounds into the Skerrit speaker', () => {
  const WAV = '/assets/sound/wap2.wav';

  it('plays a sound once into the audio graph until it ends', async () => {
    const { controller, platform, state, connectSession } = setup();
    await connectSession();
    platform.sounds.set(WAV, new ArrayBuffer(8));
    await controller.playSound(WAV);
    const graph = platform.graphs[0]!;
    expect(graph.resumed).toBe(1);
    expect(graph.played).toHaveLength(1);
    expect(state().sound).toBe(true);
    graph.played[0]!.end();
    expect(state().sound).toBe(false);
  });

  it('stops the sound that is playing before the next one starts', async () => {
    const { controller, platform, state, connectSession } = setup();
    await connectSession();
    platform.sounds.set(WAV, new ArrayBuffer(8));
    await controller.playSound(WAV);
    await controller.playSound(WAV);
    const [first, second] = platform.graphs[0]!.played;
    expect(first?.stopped).toBe(true);
    expect(second?.stopped).toBe(false);
    first?.end(); // the stopped one ending says nothing about the new one
    expect(state().sound).toBe(true);
    controller.stopSound();
    expect(second?.stopped).toBe(true);
    expect(state().sound).toBe(false);
  });

  it.each([
    ['a file that cannot be fetched', null],
    ['a file that cannot be decoded', new ArrayBuffer(0)],
  ])('reports %s', async (_name, data) => {
    const { controller, platform, state, connectSession } = setup();
    await connectSession();
    if (data) platform.sounds.set(WAV, data);
    await controller.playSound(WAV);
    expect(state()).toMatchObject({ sound: false, status: STATUS.speakerUnavailable });
  });

  it('needs a session', async () => {
    const { controller, state } = setup();
    await controller.playSound(WAV);
    expect(state().status).toBe(STATUS.speakerUnavailable);
  });

  it('plays nothing when the session closed while the sound loaded', async () => {
    const { controller, platform, state, connectSession } = setup();
    await connectSession();
    platform.sounds.set(WAV, new ArrayBuffer(8));
    const playing = controller.playSound(WAV);
    controller.close();
    await playing;
    expect(platform.graphs[0]!.played).toEqual([]);
    expect(state().sound).toBe(false);
  });
});

describe('current draw channel', () => {
  const float = (value: number, bytes = 4): ArrayBuffer => {
    const buffer = new ArrayBuffer(bytes);
    new DataView(buffer).setFloat32(0, value, true);
    return buffer;
  };

  it('reads little-endian floats and forgets them after 500 ms without news', async () => {
    const { state, connectSession } = setup();
    const peer = await connectSession();
    const channel = peer.openChannel('current_a');
    expect(channel.binaryType).toBe('arraybuffer');
    channel.receive(float(1.25));
    expect(state().currentA).toBe(1.25);
    channel.receive(new Uint8Array(float(0.5)));
    expect(state().currentA).toBe(0.5);
    for (const bad of [float(2, 8), float(Number.NaN), float(Infinity), 'x', new ArrayBuffer(3)]) {
      channel.receive(bad);
    }
    expect(state().currentA).toBe(0.5);
    vi.advanceTimersByTime(499);
    expect(state().currentA).toBe(0.5);
    vi.advanceTimersByTime(1);
    expect(state().currentA).toBeNull();
  });

  it.each<[string, [string, boolean, number | null]]>([
    ['an ordered channel', ['current_a', true, 0]],
    ['one with retransmissions', ['current_a', false, 3]],
    ['one with unlimited retransmissions', ['current_a', false, null]],
    ['another label', ['current_b', false, 0]],
  ])('refuses %s', async (_name, [label, ordered, retransmits]) => {
    const { state, connectSession } = setup();
    const peer = await connectSession();
    peer.openChannel(label, ordered, retransmits).receive(float(1));
    expect(state().currentA).toBeNull();
  });

  it('takes the newest channel and clears the value when it closes', async () => {
    const { state, connectSession } = setup();
    const peer = await connectSession();
    const older = peer.openChannel('current_a');
    const newer = peer.openChannel('current_a');
    older.receive(float(9));
    expect(state().currentA).toBeNull();
    newer.receive(float(1.5));
    expect(state().currentA).toBe(1.5);
    newer.remoteClose();
    expect(state().currentA).toBeNull();
  });
});

describe('stream rate', () => {
  it('keeps the reported rate rounded and forgets it once older than 5 s', () => {
    const { controller, state } = setup();
    controller.applyStreamTelemetry(telemetryContainers({ camera: { stream_fps: 29.6 } }));
    expect(state().streamFps).toBe(30);
    controller.applyStreamTelemetry(telemetryContainers({ camera: { stream_fps: -1 } }));
    expect(state().streamFps).toBe(30);
    vi.advanceTimersByTime(5000);
    expect(state().streamFps).toBe(30);
    vi.advanceTimersByTime(1000);
    expect(state().streamFps).toBeNull();
  });
});

describe('closing', () => {
  it('releases every part of the session', async () => {
    const { controller, platform, surface, state, connectSession } = setup();
    const peer = await connectSession();
    const tracks = [peer.remoteTrack('video'), peer.remoteTrack('audio')];
    peer.openChannel('current_a').receive(new Float32Array([1]).buffer);
    controller.close(false);
    expect(tracks.every((t) => t.stopped)).toBe(true);
    expect(peer.closed).toBe(true);
    expect(peer.channels[0]?.closed).toBe(true);
    expect(platform.graphs[0]?.closed).toBe(true);
    expect(surface.pauseCalls).toBeGreaterThan(0);
    expect(surface.stream).toBeNull();
    expect(state()).toMatchObject({
      video: false,
      robotAudio: false,
      speakerReady: false,
      sound: false,
      volume: null,
      currentA: null,
    });
  });

  it('says the session is gone when control goes, and forgets the stream rate', async () => {
    const { controller, sent, state, connectSession } = setup();
    const peer = await connectSession();
    peer.remoteTrack('video');
    controller.applyStreamTelemetry(telemetryContainers({ camera: { stream_fps: 30 } }));
    controller.suspend();
    expect(sent('video:close')).toEqual([{ session_id: 'sess-1' }]);
    expect(state()).toMatchObject({ video: false, streamFps: null, status: STATUS.disconnected });
    controller.resume();
    expect(sent('video:open')).toHaveLength(2);
  });

  it('tells the hub and lets go of the socket when disposed', async () => {
    const { socket, controller, sent, connectSession } = setup();
    await connectSession();
    controller.dispose();
    expect(sent('video:close')).toEqual([{ session_id: 'sess-1' }]);
    const before = socket.sent.length;
    socket.hub('video:capabilities', capabilities());
    socket.acceptConnection();
    expect(socket.sent.length).toBe(before);
    for (const event of ['video:session', 'video:signal', 'connect', 'audio:volume_state']) {
      expect(socket.listenerCount(event)).toBe(0);
    }
  });
});
