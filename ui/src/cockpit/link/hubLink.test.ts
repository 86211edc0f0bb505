import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { ServiceClock } from '../../settings/clock/serviceClock';
import type { FocusEnvironment } from './controlLease';
import { FakeHubSocket } from '../../hub/fakeHubSocket';
import { hubSocketOptions } from '../../hub/hubSocket';
import { OUTBOUND } from '../../hub/messages';
import {
  HubLink,
  motionStopFrames,
  type LinkConnection,
  type LinkController,
  type LinkHost,
} from './hubLink';
import { EMPTY_LOG_LINE, formatLogLine } from './linkLog';

const START = Date.parse('2030-01-01T09:00:00.000Z');
const iso = (ms: number): string => new Date(ms).toISOString();
// Log stamps are local wall-clock time; derive them so the tests hold in any time zone.
const STAMP = formatLogLine('', new Date(START)).trimEnd();
const STAMP_1S = formatLogLine('', new Date(START + 1000)).trimEnd();

const BINDINGS = {
  'motion.forward': 'drive-fwd',
  'motion.reverse': 'drive-rev',
  'motion.left': 'drive-left',
  'motion.right': 'drive-right',
  'motion.brake': 'drive-brake',
};

const STAND_STILL = [
  { profile_id: 'drive-brake', enabled: false },
  { profile_id: 'drive-fwd', enabled: false },
  { profile_id: 'drive-rev', enabled: false },
  { profile_id: 'drive-left', enabled: false },
  { profile_id: 'drive-right', enabled: false },
];

async function flush(): Promise<void> {
  for (let i = 0; i < 10; i += 1) await Promise.resolve();
}

function setup(options: { p4?: boolean; hubUrl?: string } = {}) {
  const sockets: FakeHubSocket[] = [];
  const calls: string[] = [];
  const record =
    (name: string) =>
    (...args: unknown[]) => {
      calls.push(
        typeof args[0] === 'string' || typeof args[0] === 'boolean'
          ? `${name}:${String(args[0])}`
          : name,
      );
    };
  const applied: unknown[] = [];
  const environment: FocusEnvironment = { isHidden: () => false, watch: () => () => undefined };
  const flags = { driveConditions: true, setupReady: true, webrtc: options.p4 ?? false };
  const drive = { input: false };
  const host: LinkHost = {
    driveConditionsMet: () => flags.driveConditions,
    setupReady: () => flags.setupReady,
    bindings: () => BINDINGS,
    webrtcInUse: () => flags.webrtc,
    setDriveInput: (allowed) => {
      drive.input = allowed;
    },
    clearLocalMovement: record('clearLocalMovement'),
    clearTelemetry: record('clearTelemetry'),
    applyTelemetry: (r) => applied.push(r),
    adoptLinkBoard: record('adoptLinkBoard'),
    applyHardwareProfiles: (rules) => calls.push(`applyHardwareProfiles:${rules.length}`),
    reloadSetupOnGrant: record('reloadSetupOnGrant'),
  };
  // A controller on the link, as the media controller is: it listens first and asks for the
  // Skerrit's media service on every connect.
  const controller: LinkController & { connection: LinkConnection | null } = {
    connection: null,
    attach: (connection) => {
      controller.connection = connection;
      connection.socket.on('connect', () => connection.socket.emit('video:discover'));
      calls.push('attach');
    },
    resume: record('resume'),
    suspend: record('suspend'),
    streamTelemetry: record('streamTelemetry'),
    detach: record('detach'),
  };
  const clock = new ServiceClock(
    () => Date.now(),
    () => Date.now(),
  );
  const link = new HubLink(host, {
    clock,
    environment,
    controllers: [controller],
    createSocket: () => {
      const s = new FakeHubSocket();
      sockets.push(s);
      return s;
    },
  });
  link.open({
    hubUrl: options.hubUrl ?? 'http://127.0.0.1:47800',
    authToken: 'tok',
    skerritId: 'SK-1',
  });
  const socket = (): FakeHubSocket => sockets[sockets.length - 1]!;

  const grantControl = async (basis = 'operator'): Promise<void> => {
    const s = socket();
    const now = Date.now();
    s.leaseState('SK-1', {
      at: now,
      accessBasis: basis,
      lease:
        basis === 'renter'
          ? { leaseId: 'L', startedAt: iso(now - 1000), expiresAt: iso(now + 60_000) }
          : null,
    });
    s.answerTimeSync(now);
    await flush();
  };

  return {
    link,
    host,
    flags,
    drive,
    controller,
    sockets,
    socket,
    calls,
    applied,
    grantControl,
    clock,
  };
}

beforeEach(() => {
  vi.useFakeTimers({ now: START });
});
afterEach(() => {
  vi.useRealTimers();
});

describe('hub link: opening and the message set', () => {
  it('uses exactly the socket options of the link', () => {
    expect(hubSocketOptions('tok')).toEqual({
      autoConnect: false,
      transports: ['websocket', 'polling'],
      withCredentials: true,
      auth: { accessToken: 'tok' },
      reconnection: true,
      reconnectionAttempts: 5,
      timeout: 10_000,
    });
  });

  it('connects only after every listener is in place and greets the hub in order', () => {
    const t = setup();
    const s = t.socket();
    expect(s.connectCalls).toBe(1);
    expect(s.listenerCount('skerrit_telemetry')).toBe(1);
    expect(t.link.getState()).toMatchObject({ isConnecting: true, isConnected: false });
    s.acceptConnection();
    expect(s.sent).toEqual([
      { event: 'video:discover', args: [] },
      { event: 'auth_cockpit', args: [{ skerrit_id: 'SK-1' }] },
      { event: 'video:discover', args: [] },
    ]);
    expect(t.link.getState()).toMatchObject({ isConnecting: false, isConnected: true });
    expect(t.link.getState().log).toEqual([
      `${STAMP} CONTROL LINK // CONNECTING TO http://127.0.0.1:47800`,
      `${STAMP} CONTROL LINK // HUB CHANNEL ESTABLISHED`,
    ]);
  });

  it('reports an unreachable hub once per failed attempt', () => {
    const t = setup();
    t.socket().hub('connect_error', new Error('xhr poll error'));
    t.socket().io.fire('reconnect_attempt', 1);
    expect(t.link.getState().isConnecting).toBe(true);
    t.socket().hub('connect_error', new Error('xhr poll error'));
    expect(t.link.getState()).toMatchObject({ isConnecting: false, isConnected: false });
    expect(
      t.link.getState().log.filter((l) => l.includes('HUB UNREACHABLE // xhr poll error')),
    ).toHaveLength(2);
  });

  it('says so in the log when the hub URL is unusable', () => {
    const t = setup({ hubUrl: '' });
    expect(t.sockets).toHaveLength(0);
    expect(t.link.getState().isConnecting).toBe(false);
    expect(t.link.getState().lastLog).toBe(
      `${STAMP} CONTROL LINK // HUB UNREACHABLE // INVALID HUB URL`,
    );
  });

  it('ignores a status for another Skerrit without a log line', () => {
    const t = setup();
    t.socket().acceptConnection();
    const before = t.link.getState();
    t.socket().hub('skerrit_status', { skerrit_id: 'SK-2', status: 'online' });
    expect(t.link.getState()).toBe(before);
  });

  it('follows the Skerrit online and offline', async () => {
    const t = setup();
    const s = t.socket();
    s.acceptConnection();
    await t.grantControl();
    s.clearSent();
    t.calls.length = 0;
    s.hub('skerrit_status', { skerrit_id: 'SK-1', status: 'online', temperature: 31 });
    expect(t.link.getState().isSkerritOnline).toBe(true);
    expect(t.drive.input).toBe(true);
    expect(t.applied).toEqual([{ temperature: 31 }]);
    expect(t.link.getState().lastLog).toBe(`${STAMP} TARGET SK-1 // ONLINE`);
    expect(s.sent).toEqual([{ event: 'video:discover', args: [] }]);
    expect(t.calls).toEqual(['streamTelemetry', 'resume']);

    s.clearSent();
    t.calls.length = 0;
    s.hub('skerrit_status', { skerrit_id: 'SK-1', status: 'maintenance' });
    expect(t.link.getState().lastLog).toBe(`${STAMP} TARGET SK-1 // MAINTENANCE`);
    expect(t.drive.input).toBe(false);
    expect(s.framesOf('profile_command').map((a) => a[0])).toEqual(STAND_STILL);
    expect(t.calls).toEqual(['clearLocalMovement', 'clearTelemetry', 'suspend']);
  });

  it('brings a Skerrit online from live telemetry and applies readings only then', () => {
    const t = setup();
    const s = t.socket();
    s.acceptConnection();
    s.hub('skerrit_telemetry', { temperature: 20 });
    s.hub('skerrit_telemetry', { skerrit_id: 'SK-1', seq: 1, temperature: 21 });
    expect(t.applied).toEqual([]);
    vi.advanceTimersByTime(1000);
    s.hub('telemetry', { skerrit_id: 'SK-2', seq: 9, temperature: 99 });
    s.hub('telemetry', { skerrit_id: 'SK-1', seq: 2, temperature: 22 });
    expect(t.link.getState().isSkerritOnline).toBe(true);
    expect(t.link.getState().lastLog).toBe(`${STAMP_1S} TARGET SK-1 // ONLINE (LIVE TELEMETRY)`);
    expect(t.applied).toEqual([{ temperature: 22 }]);
    s.hub('telemetry', { data: { temperature: 23 } });
    expect(t.applied).toEqual([{ temperature: 22 }, { temperature: 23 }]);
  });

  it('logs hardware profile messages', () => {
    const t = setup();
    const s = t.socket();
    s.acceptConnection();
    s.hub('hardware_profiles', { skerrit_id: 'SK-2', board_preset: 'p4', rules: [{ id: 'a' }] });
    s.hub('hardware_profiles', {
      skerrit_id: 'SK-1',
      board_preset: 'skerrit_v05',
      rules: [{ id: 'a' }],
    });
    s.hub('hardware_profiles', { skerrit_id: 'SK-1', board_preset: '', rules: 'none' });
    s.hub('hardware_profile_result', { profile_id: 'lamp', success: true });
    s.hub('hardware_profile_result', { profile_id: 'lamp', success: false, error: 'BUSY' });
    s.hub('hardware_profile_result', { profile_id: 'lamp', success: false });
    s.hub('hardware_profile_result', { success: false });
    expect(
      t.link
        .getState()
        .log.slice(2)
        .map((l) => l.slice(11)),
    ).toEqual([
      'HARDWARE PROFILES // 1 ACTIVE PROFILE LOADED',
      'HARDWARE PROFILES // 0 ACTIVE PROFILES LOADED',
      'HARDWARE PROFILE // APPLIED // lamp',
      'HARDWARE PROFILE // DENIED // BUSY // lamp',
      'HARDWARE PROFILE // DENIED // INVALID // lamp',
    ]);
    expect(t.calls.filter((c) => c.startsWith('adopt') || c.startsWith('applyHardware'))).toEqual([
      'adoptLinkBoard:skerrit_v05',
      'applyHardwareProfiles:1',
      'applyHardwareProfiles:0',
    ]);
  });

  it('tells its controllers whether control is open and when the connection is gone', async () => {
    const t = setup();
    const connection = t.controller.connection!;
    t.socket().acceptConnection();
    expect(connection.controlOpen()).toBe(false);
    await t.grantControl();
    expect(connection.controlOpen()).toBe(true);
    expect(connection.allows('profile_command')).toBe(true);
    expect(connection.isClosed()).toBe(false);
    t.link.close();
    expect(connection.isClosed()).toBe(true);
    expect(t.calls.filter((c) => c.startsWith('detach'))).toEqual(['detach:false']);
  });

  it('on a renter grant reloads the setup and restarts media for an online Skerrit', async () => {
    const t = setup();
    t.socket().acceptConnection();
    t.socket().hub('skerrit_status', { skerrit_id: 'SK-1', status: 'online' });
    t.calls.length = 0;
    await t.grantControl('renter');
    expect(t.calls).toEqual(['reloadSetupOnGrant', 'resume']);
    expect(t.link.getState().hasControlGrant).toBe(true);
  });
});

describe('hub link: losing the connection', () => {
  it('does not deliver a command sent while the socket was down', async () => {
    const t = setup();
    const s = t.socket();
    s.acceptConnection();
    await t.grantControl();
    s.drop('transport close');
    expect(t.link.getState()).toMatchObject({
      isConnected: false,
      isSkerritOnline: false,
      isConnecting: false,
    });
    expect(t.link.getState().lastLog).toBe(
      `${STAMP} CONTROL LINK // CONNECTION LOST // transport close`,
    );
    s.clearSent();
    expect(s.emit('profile_command', { profile_id: 'drive-fwd', enabled: true, value: 100 })).toBe(
      s,
    );
    expect(s.emit('video:close', { session_id: 'x' })).toBe(s);
    s.acceptConnection();
    expect(s.sent.map((f) => f.event)).toEqual([
      'video:discover',
      'auth_cockpit',
      'video:discover',
    ]);
  });
});

describe('hub link: a late end of control', () => {
  const STOP_SEQUENCE = [
    ...STAND_STILL.map((f) => ({ event: 'profile_command', args: [f] })),
    {
      event: 'cockpit_command',
      args: [{ skerrit_id: 'SK-1', event: 'camera:stream', payload: '0' }],
    },
    { event: 'profile_command', args: [{ profile_id: 'lamp-on', enabled: false }] },
  ];

  it.each([
    [
      'its timer fires after validUntil',
      () => {
        // The computer slept: the clock moved on, the timer had no chance to run.
        vi.setSystemTime(Date.now() + 6000);
        vi.advanceTimersToNextTimer();
      },
    ],
    [
      'a clock sample moves service time past the margin',
      (clock: ServiceClock) => {
        clock.accept({ server: Date.now() + 10_000, mono: Date.now(), uncertainty: 1 });
      },
    ],
  ])('still puts the whole stop sequence on the wire when %s', async (_, lateLose) => {
    const t = setup();
    const s = t.socket();
    s.acceptConnection();
    await t.grantControl();
    expect(t.link.send(OUTBOUND.profileCommand, { profile_id: 'lamp-on', enabled: true })).toBe(
      true,
    );
    s.clearSent();
    lateLose(t.clock);
    expect(t.link.getState().hasControlGrant).toBe(false);
    expect(s.sent).toEqual(STOP_SEQUENCE);
    // Only stopping passes now: anything that moves is refused.
    s.clearSent();
    expect(
      t.link.send(OUTBOUND.profileCommand, { profile_id: 'drive-fwd', enabled: true, value: 40 }),
    ).toBe(false);
    expect(
      t.link.send(OUTBOUND.cockpitCommand, {
        skerrit_id: 'SK-1',
        event: 'camera:stream',
        payload: '1',
      }),
    ).toBe(false);
    expect(s.sent).toEqual([]);
  });
});

describe('hub link: after the computer slept', () => {
  it('hands nothing to a socket whose heartbeat deadline passed, so the next connection replays nothing', async () => {
    const t = setup();
    const s = t.socket();
    s.acceptConnection();
    await t.grantControl();
    s.clearSent();
    // Awake again: the lease still looks open and the socket still says connected.
    s.pingExpired = true;
    expect(t.link.getState().hasControlGrant).toBe(true);
    expect(
      t.link.send(OUTBOUND.profileCommand, { profile_id: 'drive-fwd', enabled: true, value: 60 }),
    ).toBe(false);
    s.emit('profile_command', { profile_id: 'lamp-on', enabled: true });
    s.emit('profile_command', { profile_id: 'drive-fwd', enabled: false });
    expect(s.sendBuffer).toEqual([]);
    s.drop('ping timeout');
    s.acceptConnection();
    expect(s.sent.map((f) => f.event)).toEqual([
      'video:discover',
      'auth_cockpit',
      'video:discover',
    ]);
  });

  it('throws away what the client library held back when the connection drops', () => {
    const t = setup();
    const s = t.socket();
    s.acceptConnection();
    s.sendBuffer.push({ event: 'profile_command', args: [{ profile_id: 'x', enabled: true }] });
    s.drop('ping timeout');
    expect(s.sendBuffer).toEqual([]);
  });
});

describe('hub link: closing and RELINK', () => {
  it('sends the stop sequence on close while control is held, then refuses everything', async () => {
    const t = setup();
    const s = t.socket();
    s.acceptConnection();
    await t.grantControl();
    s.emit('profile_command', { profile_id: 'lamp-on', enabled: true });
    s.clearSent();
    t.link.close();
    expect(s.sent).toEqual([
      ...STAND_STILL.map((f) => ({ event: 'profile_command', args: [f] })),
      {
        event: 'cockpit_command',
        args: [{ skerrit_id: 'SK-1', event: 'camera:stream', payload: '0' }],
      },
      { event: 'profile_command', args: [{ profile_id: 'lamp-on', enabled: false }] },
    ]);
    expect(s.disconnectCalls).toBe(1);
    expect(t.link.send(OUTBOUND.profileCommand, { profile_id: 'lamp-on', enabled: true })).toBe(
      false,
    );
    expect(s.listenerCount('lease_state')).toBe(0);
    expect(s.io.listenerCount('reconnect_attempt')).toBe(0);
    s.clearSent();
    s.emit('lanyx:menu.get', { target_id: 'x' });
    expect(s.sent).toEqual([]);
  });

  it('keeps the camera running in the stop sequence on the WebRTC path', async () => {
    const t = setup({ p4: true });
    t.socket().acceptConnection();
    await t.grantControl();
    t.socket().clearSent();
    t.link.close();
    expect(t.socket().framesOf('cockpit_command')).toEqual([]);
  });

  it('re-opens once 120 ms after RELINK, however often it is pressed', () => {
    const t = setup();
    t.socket().acceptConnection();
    expect(t.link.relink()).toBe(true);
    expect(t.link.relink()).toBe(false);
    expect(t.link.getState()).toMatchObject({ isConnecting: true, relinkPending: true });
    vi.advanceTimersByTime(119);
    expect(t.sockets).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(t.sockets).toHaveLength(2);
    expect(t.sockets[0]!.disconnectCalls).toBe(1);
    expect(t.link.getState()).toMatchObject({ connectionEpoch: 1, relinkPending: false });
    vi.advanceTimersByTime(1000);
    expect(t.sockets).toHaveLength(2);
  });

  it.each([
    ['while connecting', (_t: ReturnType<typeof setup>): boolean | undefined => undefined],
    [
      'while the cockpit is leaving',
      (t: ReturnType<typeof setup>) => {
        t.socket().acceptConnection();
        return true;
      },
    ],
  ])('refuses RELINK %s', (_name, prepare) => {
    const t = setup();
    const leaving = prepare(t) ?? false;
    expect(t.link.relink(leaving)).toBe(false);
    vi.advanceTimersByTime(500);
    expect(t.sockets).toHaveLength(1);
  });

  it('keeps 24 log lines', () => {
    const t = setup();
    expect(new HubLink(t.host, { clock: new ServiceClock() }).getState().lastLog).toBe(
      EMPTY_LOG_LINE,
    );
    for (let i = 0; i < 30; i += 1) t.link.pushLog(`LINE ${i}`);
    const log = t.link.getState().log;
    expect(log).toHaveLength(24);
    expect(log[0]).toBe(`${STAMP} LINE 6`);
    expect(t.link.getState().lastLog).toBe(`${STAMP} LINE 29`);
  });
});

describe('motionStopFrames', () => {
  it('skips unbound directions', () => {
    expect(motionStopFrames({ 'motion.left': 'l', 'motion.brake': '' })).toEqual([
      { profile_id: 'l', enabled: false },
    ]);
  });
});
