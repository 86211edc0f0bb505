// The cockpit session on a P4 board: the WebRTC media path as the cockpit owns it (opening,
// standby, control, leaving, the optics and audio row, the stored settings).
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import {
  readControlSettings,
  writeControlSettings,
  writeMediaBoard,
} from '../../setup/controlSettings';
import type { SetupClient } from '../../setup/setupClient';
import { MemoryStore } from '../../shared/testing/memoryStorage';
import { testCockpit } from '../testCockpit';
import { FakeMediaPlatform, FakeSurface, PCMA_OK } from './fakeMedia';

const SKERRIT_ID = 'SKR-3307';

async function flush(): Promise<void> {
  for (let i = 0; i < 20; i += 1) await Promise.resolve();
}

const setupClient: SetupClient = {
  load: () =>
    Promise.resolve({
      setup: {
        revision: 2,
        servoWidget: 'native',
        bindings: { 'motion.forward': 'drive-fwd', 'motion.brake': 'drive-brake' },
        shortcuts: [],
      },
      canEdit: true,
      boardPreset: null,
      profiles: [],
    }),
  save: () => Promise.reject(new Error('not saved here')),
};

function cockpit(storage = new MemoryStore()) {
  const platform = new FakeMediaPlatform();
  const surface = new FakeSurface();
  const { session, socket, cues } = testCockpit({
    skerrit: {
      id: SKERRIT_ID,
      name: 'GLASSHOUND',
      accessBasis: 'operator',
      availability: 'online',
    },
    storage,
    setupClient,
    media: { platform, surface },
    monotonicNow: () => Date.now(),
    console: { warn: () => undefined },
  });
  const sent = (event: string): unknown[] =>
    socket()
      .framesOf(event)
      .map((args) => args[0]);

  const lease = (canControl = true) => {
    socket().leaseState(SKERRIT_ID, { canControl });
  };

  /** Connected, clock synchronised, control granted, the Skerrit online. */
  const takeControl = async (board = 'skerrit_v05_p4') => {
    await flush();
    const s = socket();
    s.acceptConnection();
    s.hub('hardware_profiles', { skerrit_id: SKERRIT_ID, board_preset: board, rules: [] });
    lease();
    s.answerTimeSync(Date.now());
    await flush();
    s.hub('skerrit_status', { skerrit_id: SKERRIT_ID, status: 'online' });
    await flush();
  };

  const announce = () => {
    socket().hub('video:capabilities', {
      skerrit_id: SKERRIT_ID,
      protocol: 'webrtc-av-v2',
      profiles: [
        { id: '544p25', supported: true },
        { id: '720p30', supported: true },
        { id: '1080p30', supported: false },
      ],
      audio: PCMA_OK,
    });
  };

  /** Capabilities, the session for what was asked, the answer, a connected peer with tracks. */
  const connectMedia = async (sessionId = 'sess-1') => {
    announce();
    const open = sent('video:open').at(-1) as { profile: string };
    socket().hub('video:session', {
      skerrit_id: SKERRIT_ID,
      protocol: 'webrtc-av-v2',
      profile: open.profile,
      session_id: sessionId,
      ice_servers: [],
    });
    await flush();
    socket().hub('video:signal', { session_id: sessionId, type: 'answer', sdp: 'v=0\r\n' });
    await flush();
    const peer = platform.peer;
    peer.setConnectionState('connected');
    peer.remoteTrack('video');
    peer.remoteTrack('audio');
    vi.advanceTimersByTime(100);
    await flush();
    return peer;
  };

  return {
    session,
    socket,
    sent,
    platform,
    surface,
    cues,
    storage,
    takeControl,
    announce,
    connectMedia,
    lease,
  };
}

beforeEach(() => {
  vi.useFakeTimers({ now: Date.parse('2030-01-01T09:00:00.000Z') });
});
afterEach(() => {
  vi.useRealTimers();
});

describe('the cockpit on a P4 board', () => {
  it('opens a session once control is granted and shows the video', async () => {
    const c = cockpit();
    await c.takeControl();
    c.announce();
    expect(c.sent('video:open')).toEqual([{ protocol: 'webrtc-av-v2', profile: '720p30' }]);
    await c.connectMedia();
    const s = c.session.getSnapshot();
    expect(s.board).toMatchObject({ p4Hardware: true, webrtcAnnounced: true });
    expect(s.media).toMatchObject({ video: true, robotAudio: true, speakerReady: true });
    expect(s.frameSize).toBe(7);
    c.session.stop();
  });

  it('closes the session in standby and on leaving, and opens it again on resume', async () => {
    const c = cockpit();
    await c.takeControl();
    await c.connectMedia();
    c.session.pressStandby();
    await flush();
    expect(c.sent('video:close')).toEqual([{ session_id: 'sess-1' }]);
    // No JPEG camera command on the WebRTC path.
    expect(c.sent('cockpit_command')).toEqual([]);
    c.session.pressStandby();
    await flush();
    expect(c.sent('video:open')).toHaveLength(2);
    await c.connectMedia('sess-2');
    c.session.leave();
    expect(c.sent('video:close')).toEqual([{ session_id: 'sess-1' }, { session_id: 'sess-2' }]);
    c.session.stop();
  });

  it('closes the session when control is lost, telling the hub', async () => {
    const c = cockpit();
    await c.takeControl();
    await c.connectMedia();
    c.lease(false);
    await flush();
    expect(c.sent('video:close')).toEqual([{ session_id: 'sess-1' }]);
    expect(c.session.getSnapshot().media).toMatchObject({
      video: false,
      status: 'Media disconnected',
    });
    c.session.stop();
  });

  it('seeds the WebRTC path from the board memo: no JPEG camera commands ever', async () => {
    const storage = new MemoryStore();
    writeMediaBoard(SKERRIT_ID, true, storage);
    const c = cockpit(storage);
    expect(c.session.getSnapshot().board.p4Hardware).toBe(true);
    await c.takeControl('');
    c.lease(false);
    await flush();
    c.session.leave();
    expect(c.sent('cockpit_command')).toEqual([]);
    c.session.stop();
  });

  it('changes the profile with the resolution buttons, supported ones only', async () => {
    const c = cockpit();
    await c.takeControl();
    await c.connectMedia();
    c.session.selectFrameSize(8); // 1080p30 is not supported by this Skerrit
    expect(c.sent('video:open')).toHaveLength(1);
    c.session.selectFrameSize(5);
    expect(c.sent('video:close')).toEqual([{ session_id: 'sess-1' }]);
    expect(c.sent('video:open').at(-1)).toEqual({ protocol: 'webrtc-av-v2', profile: '544p25' });
    expect(c.session.getSnapshot().frameSize).toBe(5);
    expect(c.cues.playClick).toHaveBeenCalledTimes(2);
    c.session.stop();
  });
});

describe('the P4 audio row', () => {
  it('follows the controller with MIC, SPEAKER and the volume, and stores them', async () => {
    const storage = new MemoryStore();
    writeControlSettings(
      SKERRIT_ID,
      {
        ...readControlSettings(SKERRIT_ID, storage),
        microphoneEnabled: false,
        speakerEnabled: true,
      },
      storage,
    );
    const c = cockpit(storage);
    await c.takeControl();
    await c.connectMedia();
    await flush();
    expect(c.session.getSnapshot()).toMatchObject({ micOn: false, speakerOn: false });
    c.session.toggleMicrophone();
    await flush();
    expect(c.surface.muted).toBe(false);
    expect(c.session.getSnapshot().micOn).toBe(true);
    c.socket().hub('audio:volume_state', {
      session_id: 'sess-1',
      success: true,
      percent: 35,
      reason: '',
    });
    await flush();
    expect(c.session.getSnapshot()).toMatchObject({ speakerOn: true, speakerVolume: 35 });
    expect(readControlSettings(SKERRIT_ID, storage)).toMatchObject({
      microphoneEnabled: true,
      speakerEnabled: true,
      speakerVolume: 35,
    });
    c.session.stop();
  });

  it('sends the volume after the slider settles and logs it when released', async () => {
    const c = cockpit();
    await c.takeControl();
    await c.connectMedia();
    c.session.setSpeakerVolume(12);
    c.session.setSpeakerVolume(40);
    expect(c.session.getSnapshot().speakerVolume).toBe(40);
    vi.advanceTimersByTime(90);
    expect(c.sent('audio:volume')).toEqual([{ session_id: 'sess-1', percent: 40 }]);
    c.session.releaseSpeakerVolume();
    expect(c.session.getSnapshot().link.lastLog).toMatch(/AUDIO \/\/ SPEAKER VOLUME 40%$/);
    c.session.stop();
  });

  it('opens the speaker sounds only with drive control, and keeps the keys from driving', async () => {
    const c = cockpit();
    c.session.openSpeakerSounds();
    expect(c.session.getSnapshot().speakerDialogOpen).toBe(false);
    await c.takeControl();
    await c.connectMedia();
    c.session.openSpeakerSounds();
    expect(c.session.getSnapshot().speakerDialogOpen).toBe(true);
    c.session.keyDown({ key: 'w', code: 'KeyW', repeat: false }, 'other');
    expect(c.sent('profile_command')).toEqual([]);
    c.session.openSetup();
    expect(c.session.getSnapshot()).toMatchObject({ speakerDialogOpen: false, setupOpen: true });
    c.session.stop();
  });
});
