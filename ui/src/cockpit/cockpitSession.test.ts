import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { FakeHubSocket } from '../hub/fakeHubSocket';
import type { DeckSetup } from '../setup/deckSetup';
import type { SetupClient, SetupSnapshot } from '../setup/setupClient';
import { MemoryStore } from '../shared/testing/memoryStorage';
import { LEAVE_DELAY_MS } from './cockpitSession';
import { TEST_HUB_URL as HUB, testCockpit } from './testCockpit';
import type { CockpitSkerrit } from './types';

const START = Date.parse('2030-01-01T09:00:00.000Z');
const SKERRIT: CockpitSkerrit = {
  id: 'SK-1',
  name: 'QUIET FERN',
  accessBasis: 'operator',
  availability: 'online',
};

const SETUP: DeckSetup = {
  revision: 3,
  servoWidget: 'native',
  bindings: {
    'motion.forward': 'drive-fwd',
    'motion.reverse': 'drive-rev',
    'motion.left': 'drive-left',
    'motion.right': 'drive-right',
    'motion.brake': 'drive-brake',
    'headlight_1.100': 'lamp-100',
    'headlight_1.off': 'lamp-off',
  },
  shortcuts: [],
};

const STAND_STILL = ['drive-brake', 'drive-fwd', 'drive-rev', 'drive-left', 'drive-right'].map(
  (id) => ({ profile_id: id, enabled: false }),
);

async function flush(): Promise<void> {
  for (let i = 0; i < 10; i += 1) await Promise.resolve();
}

function fakeSetupService(snapshot: Partial<SetupSnapshot> = {}) {
  const loads: { skerritId: string; authToken: string }[] = [];
  const client: SetupClient = {
    load: (skerritId, authToken) => {
      loads.push({ skerritId, authToken });
      return Promise.resolve({
        setup: SETUP,
        canEdit: true,
        boardPreset: null,
        profiles: [{ id: 'lamp-100' }, { id: 'lamp-off' }],
        ...snapshot,
      });
    },
    save: () => Promise.reject(new Error('not saved in these tests')),
  };
  return { client, loads };
}

function openCockpit(options: { board?: string | null; storage?: MemoryStore } = {}) {
  const storage = options.storage ?? new MemoryStore();
  const setup = fakeSetupService({ boardPreset: options.board ?? null });
  const { session, sockets, socket, cues } = testCockpit({
    skerrit: SKERRIT,
    storage,
    setupClient: setup.client,
  });

  /** Connection, lease, clock and an online Skerrit: the cockpit may drive. */
  const takeControl = async (): Promise<void> => {
    await flush();
    const s = socket();
    s.acceptConnection();
    const now = Date.now();
    s.leaseState('SK-1', { at: now });
    s.answerTimeSync(now);
    await flush();
    s.hub('skerrit_status', { skerrit_id: 'SK-1', status: 'online' });
    await flush();
  };

  /** Profile commands on the wire since the last clearSent, payloads only. */
  const profileFrames = (): unknown[] =>
    socket()
      .framesOf('profile_command')
      .map((a) => a[0]);
  const cameraFrames = (): unknown[] =>
    socket()
      .framesOf('cockpit_command')
      .map((a) => {
        const { event, payload } = a[0] as { event: string; payload: string };
        return `${event}=${payload}`;
      });

  return {
    session,
    sockets,
    socket,
    storage,
    setup,
    cues,
    takeControl,
    profileFrames,
    cameraFrames,
  };
}

let open: ReturnType<typeof openCockpit> | null = null;
const cockpit = (options?: Parameters<typeof openCockpit>[0]) => {
  open = openCockpit(options);
  return open;
};

beforeEach(() => {
  vi.useFakeTimers({ now: START });
});
afterEach(() => {
  open?.session.stop();
  open = null;
  vi.useRealTimers();
});

describe('cockpit session: opening', () => {
  it('opens one link and one setup load for its Skerrit and remembers the settings', async () => {
    const t = cockpit({ board: 'skerrit_v05' });
    expect(t.sockets.map((s) => [s.url, s.token])).toEqual([[HUB, 'tok']]);
    expect(t.socket().connectCalls).toBe(1);
    expect(t.setup.loads).toEqual([{ skerritId: 'SK-1', authToken: 'tok' }]);
    expect(t.session.getSnapshot().link.isConnecting).toBe(true);
    expect(t.storage.getItem('tavrune.skerritControlSettings.v1.SK-1')).not.toBeNull();

    await flush();
    t.socket().acceptConnection();
    const snapshot = t.session.getSnapshot();
    expect(snapshot.link.isConnected).toBe(true);
    expect(snapshot.setup.load.kind).toBe('ready');
    expect(snapshot.setup.saved.revision).toBe(3);
    // The setup service named a P4 board: the media path and its memo follow.
    expect(snapshot.board).toMatchObject({ boardKnown: true, p4Hardware: true });
    expect(t.storage.getItem('tavrune.mediaBoard.v1.SK-1')).toBe('p4');
    expect(snapshot.link.log.map((l) => l.slice(11))).toEqual([
      'CONTROL LINK // CONNECTING TO http://127.0.0.1:47800',
      'DECK SETUP // REVISION 3 LOADED FROM WELKARD',
      'CONTROL LINK // HUB CHANNEL ESTABLISHED',
    ]);
    expect(snapshot.levels.targetAvailable).toBe(false);
  });

  it('starts over for a new session token and closes without one', async () => {
    const t = cockpit();
    await flush();
    t.session.setTarget(HUB, 'tok2');
    expect(t.sockets.map((s) => s.token)).toEqual(['tok', 'tok2']);
    expect(t.sockets[0]!.socket.disconnectCalls).toBe(1);
    expect(t.setup.loads.map((l) => l.authToken)).toEqual(['tok', 'tok2']);

    t.session.setTarget(HUB, null);
    expect(t.sockets).toHaveLength(2);
    expect(t.sockets[1]!.socket.disconnectCalls).toBe(1);
    expect(t.session.getSnapshot().setup.load).toEqual({
      kind: 'unavailable',
      message: 'Sign in to load the Skerrit setup.',
    });
  });
});

describe('cockpit session: control', () => {
  it('lets the operator drive once control is granted, and asks an S3 camera to stream', async () => {
    const t = cockpit();
    expect(t.session.getSnapshot().levels.driveControlAllowed).toBe(false);
    t.session.startDirection('up', 'key:W');
    await t.takeControl();
    const { levels } = t.session.getSnapshot();
    expect(levels).toEqual({
      targetAvailable: true,
      mediaControlAllowed: true,
      driveControlAllowed: true,
    });
    expect(t.cameraFrames()).toEqual([
      'camera:stream=1',
      'camera:fps=30',
      'camera:framesize=5',
      'camera:quality=18',
    ]);
    expect(t.profileFrames()).toEqual([]);

    t.socket().clearSent();
    t.session.startDirection('up', 'key:W');
    t.session.stopDirection('up', 'key:W');
    expect(t.profileFrames()).toEqual([
      { profile_id: 'drive-fwd', enabled: true, value: 100 },
      { profile_id: 'drive-fwd', enabled: false },
    ]);
  });

  it('drops drive input and releases a held brake when the Skerrit goes offline', async () => {
    const t = cockpit();
    await t.takeControl();
    t.session.engageBrake();
    expect(t.session.getSnapshot().movement.braking).toBe(true);
    t.socket().clearSent();
    t.socket().hub('skerrit_status', { skerrit_id: 'SK-1', status: 'offline' });
    await flush();
    const snapshot = t.session.getSnapshot();
    expect(snapshot.levels.driveControlAllowed).toBe(false);
    expect(snapshot.movement.braking).toBe(false);
    expect(t.profileFrames()).toEqual(STAND_STILL);
    t.socket().clearSent();
    t.session.startDirection('up', 'key:W');
    expect(t.profileFrames()).toEqual([]);
  });

  it('sends the stop sequence when control runs out, and nothing moves after it', async () => {
    const t = cockpit();
    await t.takeControl();
    t.session.toggleLight('headlight1');
    t.session.startDirection('left', 'pointer:1');
    t.socket().clearSent();
    vi.advanceTimersByTime(4000);
    expect(t.profileFrames()).toEqual([...STAND_STILL, { profile_id: 'lamp-100', enabled: false }]);
    expect(t.cameraFrames()).toEqual(['camera:stream=0']);
    expect(t.session.getSnapshot().link.hasControlGrant).toBe(false);
    t.socket().clearSent();
    t.session.startDirection('up', 'key:W');
    expect(t.socket().sent).toEqual([]);
  });

  it('sends the stop sequence when the cockpit closes while control is held', async () => {
    const t = cockpit();
    await t.takeControl();
    t.session.toggleLight('headlight1');
    t.socket().clearSent();
    t.session.stop();
    expect(t.profileFrames()).toEqual([...STAND_STILL, { profile_id: 'lamp-100', enabled: false }]);
    expect(t.socket().disconnectCalls).toBe(1);
  });
});

describe('cockpit session: telemetry', () => {
  it('replaces only the telemetry slice, so screens that show something else do not redraw', async () => {
    const t = cockpit();
    await t.takeControl();
    t.session.toggleLight('headlight1');
    const before = t.session.getSnapshot();
    t.socket().hub('skerrit_telemetry', {
      skerrit_id: 'SK-1',
      seq: 7,
      rssi_dbm: -61.3,
      current_a: 0.42,
      temperature_c: 27.5,
    });
    const after = t.session.getSnapshot();
    expect(after.telemetry.readings).toMatchObject({ networkRssiDbm: -61.3, currentA: 0.42 });
    const replaced = (Object.keys(after) as (keyof typeof after)[]).filter(
      (key) => !Object.is(before[key], after[key]),
    );
    expect(replaced).toEqual(['telemetry']);
  });
});

describe('cockpit session: JPEG video', () => {
  it('draws frames only while control is open, and blanks when the Skerrit goes away', async () => {
    const t = cockpit();
    const drawn: number[] = [];
    t.session.setVideoSurface({
      draw: (frame) => drawn.push(frame.width),
      clear: () => drawn.push(0),
    });
    await flush();
    t.socket().acceptConnection();
    t.socket().hub('deck:video', new Uint8Array([0xff, 0xd8]));
    await flush();
    expect(drawn).toEqual([]);

    await t.takeControl();
    t.socket().hub('deck:video', new Uint8Array([0xff, 0xd8]));
    await flush();
    expect(drawn).toEqual([480]);
    expect(t.session.getSnapshot().video).toMatchObject({ hasVideo: true, measuredAspect: 1.5 });

    t.socket().hub('skerrit_status', { skerrit_id: 'SK-1', status: 'offline' });
    expect(t.session.getSnapshot().video.hasVideo).toBe(false);
    expect(drawn.at(-1)).toBe(0);
  });
});

describe('cockpit session: drive control and the setup store', () => {
  it('offers no drive control while the setup reloads in the background', async () => {
    const t = cockpit();
    await t.takeControl();
    expect(t.session.getSnapshot().levels.driveControlAllowed).toBe(true);
    t.socket().clearSent();
    // Opening the setup editor reloads the setup; its answer is still on the way.
    t.session.openSetup();
    t.session.closeSetup();
    expect(t.session.getSnapshot().levels.driveControlAllowed).toBe(false);
    t.session.startDirection('up', 'key:W');
    expect(t.session.getSnapshot().movement.activeDirections).toEqual([]);
    expect(t.profileFrames()).toEqual([]);
    await flush();
    expect(t.session.getSnapshot().levels.driveControlAllowed).toBe(true);
    t.session.startDirection('up', 'key:W');
    expect(t.profileFrames()).toEqual([{ profile_id: 'drive-fwd', enabled: true, value: 100 }]);
  });
});

describe('cockpit session: the board remembered from the last run', () => {
  it.each([
    ['p4', [], []],
    ['s3', ['camera:stream=1', 'camera:fps=30', 'camera:framesize=5', 'camera:quality=18'], [480]],
  ])(
    'a %s memo picks the media path before the setup service or the hub names the board',
    async (memo, camera, drawn) => {
      const storage = new MemoryStore();
      storage.setItem('tavrune.mediaBoard.v1.SK-1', memo);
      const t = cockpit({ storage });
      const frames: number[] = [];
      t.session.setVideoSurface({
        draw: (frame) => frames.push(frame.width),
        clear: () => undefined,
      });
      await t.takeControl();
      expect(t.session.getSnapshot().board).toMatchObject({
        boardKnown: true,
        p4Hardware: memo === 'p4',
        linkNamed: false,
      });
      expect(t.cameraFrames()).toEqual(camera);
      t.socket().hub('deck:video', new Uint8Array([0xff, 0xd8]));
      await flush();
      expect(frames).toEqual(drawn);
    },
  );
});

describe('cockpit session: the hub names the board', () => {
  const CAMERA_START = [
    'camera:stream=1',
    'camera:fps=30',
    'camera:framesize=5',
    'camera:quality=18',
  ];
  const profiles = (board: string) => ({ skerrit_id: 'SK-1', board_preset: board, rules: [] });

  it('over the setup service: an S3 named after a P4 preset starts the camera, and stays', async () => {
    const t = cockpit({ board: 'skerrit_p4_av' });
    await t.takeControl();
    expect(t.session.getSnapshot().board.p4Hardware).toBe(true);
    expect(t.cameraFrames()).toEqual([]);

    t.socket().hub('hardware_profiles', profiles('skerrit_s3_cam'));
    expect(t.cameraFrames()).toEqual(CAMERA_START);
    expect(t.storage.getItem('tavrune.mediaBoard.v1.SK-1')).toBe('s3');

    // A later reload of the setup service names P4 again: the hub's board holds.
    t.socket().clearSent();
    t.session.openSetup();
    await flush();
    expect(t.setup.loads).toHaveLength(2);
    t.session.closeSetup();
    expect(t.session.getSnapshot().board).toMatchObject({ p4Hardware: false, linkNamed: true });
    t.session.pressStandby();
    expect(t.cameraFrames()).toEqual(['camera:stream=0']);
  });

  it('sends no camera start before control, nor when the path stays the same', async () => {
    const early = cockpit({ board: 'skerrit_p4_av' });
    await flush();
    early.socket().acceptConnection();
    early.socket().hub('hardware_profiles', profiles('skerrit_s3_cam'));
    expect(early.cameraFrames()).toEqual([]);
    early.session.stop();

    const s3 = cockpit();
    await s3.takeControl();
    s3.socket().clearSent();
    s3.socket().hub('hardware_profiles', profiles('skerrit_s3_cam'));
    expect(s3.cameraFrames()).toEqual([]);
  });
});

describe('cockpit session: standby', () => {
  it('locks the deck, pauses the camera, switches the lights off, and resumes', async () => {
    const t = cockpit();
    await t.takeControl();
    t.session.toggleLight('headlight1');
    t.socket().clearSent();

    t.session.pressStandby();
    let snapshot = t.session.getSnapshot();
    expect(snapshot.standby).toBe(true);
    expect(snapshot.levels).toMatchObject({ targetAvailable: true, driveControlAllowed: false });
    expect(snapshot.deck.auxState.headlight1).toBe(false);
    expect(t.cameraFrames()).toEqual(['camera:stream=0']);
    expect(t.profileFrames()).toContainEqual({ profile_id: 'lamp-off', enabled: true });
    expect(snapshot.link.lastLog).toMatch(/SYSTEMS \/\/ STANDBY ENGAGED/);
    expect(
      JSON.parse(t.storage.getItem('tavrune.skerritControlSettings.v1.SK-1')!) as unknown,
    ).toMatchObject({ isFeedPaused: true });

    t.socket().clearSent();
    t.session.startDirection('up', 'key:W');
    t.session.toggleLight('headlight1');
    expect(t.profileFrames()).toEqual([]);

    t.session.pressStandby();
    snapshot = t.session.getSnapshot();
    expect(snapshot.standby).toBe(false);
    expect(snapshot.levels.driveControlAllowed).toBe(true);
    expect(t.cameraFrames()).toEqual(['camera:stream=1']);
    expect(snapshot.deck.auxState.headlight1).toBe(false);
  });

  it('opens in standby when the computer remembers it, and does nothing without the target', () => {
    const storage = new MemoryStore();
    storage.setItem('tavrune.skerritControlSettings.v1.SK-1', '{"isFeedPaused":true}');
    const t = cockpit({ storage });
    expect(t.session.getSnapshot().standby).toBe(true);
    t.session.pressStandby();
    expect(t.session.getSnapshot().standby).toBe(true);
    expect(t.cues.playClick).not.toHaveBeenCalled();
  });
});

describe('cockpit session: leaving', () => {
  it('stops everything at once, stands down, and leaves once after 120 ms', async () => {
    const t = cockpit();
    await t.takeControl();
    t.session.engageBrake();
    t.session.startDirection('right', 'pointer:2');
    t.socket().clearSent();

    t.session.leave();
    t.session.leave();
    const snapshot = t.session.getSnapshot();
    expect(snapshot.exiting).toBe(true);
    expect(snapshot.levels.driveControlAllowed).toBe(false);
    expect(t.cues.playClick).toHaveBeenCalledTimes(1);
    expect(t.profileFrames()).toEqual(STAND_STILL);
    expect(t.cameraFrames()).toEqual(['camera:stream=0']);

    t.session.relink();
    expect(t.sockets).toHaveLength(1);

    vi.advanceTimersByTime(LEAVE_DELAY_MS - 1);
    expect(t.session.getSnapshot().left).toBe(false);
    vi.advanceTimersByTime(1);
    expect(t.session.getSnapshot().left).toBe(true);
  });

  it('forgets a pending leave when the link starts over', () => {
    const t = cockpit();
    t.session.leave();
    t.session.setTarget(HUB, 'tok2');
    vi.advanceTimersByTime(1000);
    expect(t.session.getSnapshot().left).toBe(false);
  });
});

describe('cockpit session: RELINK', () => {
  it('stands the Skerrit still, clicks, and opens one new link 120 ms later', async () => {
    const t = cockpit();
    await t.takeControl();
    t.socket().clearSent();
    t.session.relink();
    t.session.relink();
    expect(t.cues.playClick).toHaveBeenCalledTimes(1);
    expect(t.profileFrames().slice(0, STAND_STILL.length)).toEqual(STAND_STILL);
    vi.advanceTimersByTime(120);
    expect(t.sockets).toHaveLength(2);
    expect(t.session.getSnapshot().link.connectionEpoch).toBe(1);
  });
});

describe('cockpit session: Lanyx panel', () => {
  const keyOf = (key: string, code = key, repeat = false) => ({ key, code, repeat });
  const ROSTER = [
    { id: 'dev-1', name: 'KIOSK', rssi: -50 },
    { id: 'dev-2', rssi: -70 },
  ];

  it('scans only while the target is available, through the gate, and takes the roster', async () => {
    const t = cockpit();
    t.session.scanLanyx();
    expect(t.session.getSnapshot().canScanLanyx).toBe(false);
    await t.takeControl();
    expect(t.session.getSnapshot().canScanLanyx).toBe(true);
    t.socket().clearSent();
    t.session.scanLanyx();
    expect(t.socket().framesOf('control_command')).toEqual([
      [{ type: 'system', action: 'ble_scan' }],
    ]);
    expect(t.session.getSnapshot().lanyx.isLanyxScanning).toBe(true);
    t.socket().hub('ble_roster', ROSTER);
    expect(t.session.getSnapshot().lanyx).toMatchObject({ showBleDevices: true, view: 'roster' });
    expect(t.session.getSnapshot().link.lastLog).toMatch(/2 DEVICES DETECTED$/);
  });

  it('takes every key while shown: arrows move its cursor instead of driving, Esc stays', async () => {
    const t = cockpit();
    await t.takeControl();
    t.session.scanLanyx();
    t.socket().hub('ble_roster', ROSTER);
    t.socket().clearSent();
    expect(t.session.keyDown(keyOf('ArrowDown'), 'other')).toBe('prevent');
    expect(t.session.keyDown(keyOf('w', 'KeyW'), 'other')).toBe('prevent');
    expect(t.session.keyDown(keyOf('Escape'), 'other')).toBe('prevent');
    vi.advanceTimersByTime(LEAVE_DELAY_MS);
    expect(t.session.getSnapshot()).toMatchObject({ exiting: false, left: false });
    expect(t.session.getSnapshot().lanyx.cursorIndex).toBe(1);
    expect(t.profileFrames()).toEqual([]);

    t.session.keyDown(keyOf('Enter'), 'other');
    expect(t.socket().framesOf('lanyx:menu.get')).toEqual([[{ target_id: 'dev-2' }]]);
    expect(t.session.getSnapshot().lanyx.pressedSoftKey).toBe('enter');
    t.session.keyUp(keyOf('Enter'), 'other');
    expect(t.session.getSnapshot().lanyx.pressedSoftKey).toBeNull();
  });

  it('clears the panel when standby is engaged, and no scan starts in standby', async () => {
    const t = cockpit();
    await t.takeControl();
    t.session.scanLanyx();
    t.socket().hub('ble_roster', ROSTER);
    t.session.keyDown(keyOf('Enter'), 'other');
    t.session.pressStandby();
    const snapshot = t.session.getSnapshot();
    expect(snapshot.lanyx).toMatchObject({
      showBleDevices: false,
      devices: [],
      transit: null,
      selectedDeviceId: null,
    });
    expect(snapshot.canScanLanyx).toBe(false);
    t.socket().clearSent();
    t.session.scanLanyx();
    t.socket().hub('ble_roster', ROSTER);
    expect(t.socket().framesOf('control_command')).toEqual([]);
    expect(t.session.getSnapshot().lanyx.showBleDevices).toBe(false);
  });

  it.each([
    [
      'the connection drops',
      (s: FakeHubSocket) => {
        s.drop();
      },
    ],
    [
      'the Skerrit goes offline',
      (s: FakeHubSocket) => {
        s.hub('skerrit_status', { skerrit_id: 'SK-1', status: 'offline' });
      },
    ],
  ])('resets the panel when %s', async (_name, happen) => {
    const t = cockpit();
    await t.takeControl();
    t.session.scanLanyx();
    t.socket().hub('ble_roster', ROSTER);
    happen(t.socket());
    expect(t.session.getSnapshot().lanyx).toMatchObject({ showBleDevices: false, devices: [] });
  });

  it('takes no Lanyx events from the connection a RELINK replaced', async () => {
    const t = cockpit();
    await t.takeControl();
    const old = t.socket();
    t.session.relink();
    vi.advanceTimersByTime(120);
    old.hub('ble_roster', ROSTER);
    expect(t.session.getSnapshot().lanyx.hasRoster).toBe(false);
    t.socket().hub('ble_roster', ROSTER);
    expect(t.session.getSnapshot().lanyx.hasRoster).toBe(true);
  });
});
