import { describe, expect, it, vi } from 'vitest';
import { deferred } from '../shared/testing/deferred';
import type { AvailableUpdate, DownloadEvent } from '../platform/updater';
import {
  UpdateFlow,
  isBusy,
  standbyText,
  statusText,
  touchesStandby,
  type StandbyDevice,
  type UpdateFlowDeps,
  type UpdatePanelState,
} from './updateFlow';

const flush = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

const UPDATE: AvailableUpdate = {
  rid: 7,
  version: '0.1.36',
  currentVersion: '0.1.35',
  date: null,
  body: 'Sharper brakes.',
};
const IRONWAKE: StandbyDevice = { id: 'SKR-2041', name: 'Ironwake' };
const GLASSHOUND: StandbyDevice = { id: 'SKR-3307', name: 'Glasshound' };

/** A Shell and an account that answer at once, with every Skerrit in standby. */
class World {
  devices: StandbyDevice[] = [IRONWAKE, GLASSHOUND];
  standby = new Set<string>([IRONWAKE.id, GLASSHOUND.id]);
  inside = true;
  events: DownloadEvent[] = [
    { event: 'Started', contentLength: 1000 },
    { event: 'Progress', chunkLength: 250 },
    { event: 'Progress', chunkLength: 750 },
    { event: 'Finished' },
  ];
  /** Runs while the download is under way (after its events). */
  duringDownload: () => void = () => undefined;
  readonly deps: UpdateFlowDeps = {
    insideShell: () => this.inside,
    appVersion: vi.fn(() => Promise.resolve('0.1.35')),
    check: vi.fn(() => Promise.resolve<AvailableUpdate | null>(UPDATE)),
    download: vi.fn((_update: AvailableUpdate, onEvent: (e: DownloadEvent) => void) => {
      for (const event of this.events) onEvent(event);
      this.duringDownload();
      return Promise.resolve();
    }),
    install: vi.fn(() => Promise.resolve()),
    restart: vi.fn(() => Promise.resolve()),
    fetchSkerrits: vi.fn(() => Promise.resolve(this.devices)),
    isInStandby: (id: string) => this.standby.has(id),
  };
}

async function openedFlow(world = new World(), token: string | null = 'token-a') {
  const flow = new UpdateFlow(world.deps);
  flow.setSession(token, { name: 'Vessa' });
  flow.open();
  await flush();
  return { flow, world };
}

function states(flow: UpdateFlow): UpdatePanelState[] {
  const seen: UpdatePanelState[] = [];
  flow.store.subscribe(() => seen.push(flow.store.getSnapshot()));
  return seen;
}

describe('the update panel texts', () => {
  it('gives every state its status line', () => {
    const base: UpdatePanelState = {
      installedVersion: '0.1.35',
      updateState: 'idle',
      update: UPDATE,
      progress: null,
      message: 'Network down',
      verification: { kind: 'checking' },
    };
    const lines: [UpdatePanelState['updateState'], string][] = [
      ['idle', 'Check for the latest release.'],
      ['checking', 'Checking for updates…'],
      ['current', 'You are up to date.'],
      ['available', 'Version 0.1.36 is available.'],
      ['verifying', 'Verifying that all devices are in STANDBY…'],
      ['downloading', 'Downloading signed update…'],
      ['installing', 'Installing update…'],
      ['restart', 'Restarting HELMBAY…'],
      ['error', 'Network down'],
    ];
    for (const [updateState, text] of lines) {
      expect(statusText({ ...base, updateState })).toBe(text);
    }
    expect(lines.filter(([s]) => isBusy(s)).map(([s]) => s)).toEqual([
      'checking',
      'verifying',
      'downloading',
      'installing',
      'restart',
    ]);
  });

  it('gives every verification its standby line', () => {
    expect(standbyText({ kind: 'checking' })).toBe('Checking device STANDBY status…');
    expect(standbyText({ kind: 'unavailable', reason: 'Why.' })).toBe('Why.');
    expect(standbyText({ kind: 'ready', deviceCount: 0 })).toBe(
      'No devices assigned. Update installation is available.',
    );
    expect(standbyText({ kind: 'ready', deviceCount: 3 })).toBe(
      'All 3 devices are in STANDBY. Update installation is available.',
    );
    expect(
      standbyText({
        kind: 'blocked',
        devices: [IRONWAKE, GLASSHOUND, { id: 'SKR-9', name: '' }],
        blockers: [GLASSHOUND, { id: 'SKR-9', name: '' }],
      }),
    ).toBe('Set all devices to STANDBY first (2 of 3 remaining): Glasshound, SKR-9.');
  });

  it('reacts to control-settings keys and to a cleared storage only', () => {
    expect(touchesStandby('tavrune.skerritControlSettings.v1.SKR-2041')).toBe(true);
    expect(touchesStandby(null)).toBe(true);
    expect(touchesStandby('tavrune.systemSettings.v1')).toBe(false);
    expect(touchesStandby('tavrune.skerritControlSettings.v2.SKR-2041')).toBe(false);
  });
});

describe('opening the panel', () => {
  it('shows the Shell version, verifies the devices and checks once', async () => {
    const { flow, world } = await openedFlow();
    expect(flow.state).toMatchObject({
      installedVersion: '0.1.35',
      updateState: 'available',
      update: UPDATE,
      verification: { kind: 'ready', deviceCount: 2 },
    });
    expect(world.deps.check).toHaveBeenCalledTimes(1);
    expect(world.deps.check).toHaveBeenCalledWith(30_000);
    expect(world.deps.fetchSkerrits).toHaveBeenCalledWith('token-a');
  });

  it('outside the Shell shows the development build and never asks an updater', async () => {
    const world = new World();
    world.inside = false;
    const { flow } = await openedFlow(world);
    expect(flow.state.installedVersion).toBe('Development build');
    expect(flow.state.updateState).toBe('idle');
    await flow.checkForUpdates();
    expect(flow.state).toMatchObject({
      updateState: 'error',
      message: 'Updates are available in installed builds only.',
    });
    expect(world.deps.check).not.toHaveBeenCalled();
    expect(world.deps.appVersion).not.toHaveBeenCalled();
  });

  it('reads Unknown when the version query fails, and check failures in their own words', async () => {
    const world = new World();
    world.deps.appVersion = () => Promise.reject(new Error('no bridge'));
    world.deps.check = () =>
      Promise.reject(new Error('update endpoint did not respond with a successful status code'));
    const { flow } = await openedFlow(world);
    expect(flow.state.installedVersion).toBe('Unknown');
    expect(flow.state).toMatchObject({
      updateState: 'error',
      message: 'update endpoint did not respond with a successful status code',
    });
    world.deps.check = () => Promise.reject(new Error('x'));
    await flow.checkForUpdates();
    expect(flow.state.message).toBe('x');
    // eslint-disable-next-line @typescript-eslint/prefer-promise-reject-errors -- a rejection that is no Error
    world.deps.check = () => Promise.reject('not an error object');
    await flow.checkForUpdates();
    expect(flow.state.message).toBe('Could not check for updates.');
    world.deps.check = () => Promise.resolve(null);
    await flow.checkForUpdates();
    expect(flow.state).toMatchObject({ updateState: 'current', message: '', update: null });
  });
});

describe('the standby verification', () => {
  it.each([
    {
      what: 'signed out',
      token: null,
      devices: [IRONWAKE],
      standby: [],
      verification: {
        kind: 'unavailable',
        reason: 'Sign in to verify all devices before installing an update.',
      },
    },
    {
      what: 'an account with no Skerrits',
      token: 't',
      devices: [],
      standby: [],
      verification: { kind: 'ready', deviceCount: 0 },
    },
    {
      what: 'one of two not in standby',
      token: 't',
      devices: [IRONWAKE, GLASSHOUND],
      standby: [IRONWAKE.id],
      verification: { kind: 'blocked', blockers: [GLASSHOUND] },
    },
  ])('$what', async ({ token, devices, standby, verification }) => {
    const world = new World();
    world.devices = devices;
    world.standby = new Set(standby);
    const { flow } = await openedFlow(world, token);
    expect(flow.state.verification).toMatchObject(verification);
    expect(await flow.verifyStandby()).toBe(verification.kind === 'ready');
  });

  it('a failed list blocks with the connection reason and keeps the update available', async () => {
    const world = new World();
    const { flow } = await openedFlow(world);
    world.deps.fetchSkerrits = () => Promise.reject(new Error('offline'));
    expect(await flow.verifyStandby()).toBe(false);
    expect(flow.state.verification).toEqual({
      kind: 'unavailable',
      reason: 'Could not verify the device list. Check your connection and try again.',
    });
    expect(flow.state.updateState).toBe('available');
  });

  it('applies only the newest of overlapping runs', async () => {
    const world = new World();
    const { flow } = await openedFlow(world);
    const first = deferred<StandbyDevice[]>();
    const second = deferred<StandbyDevice[]>();
    world.deps.fetchSkerrits = vi
      .fn()
      .mockReturnValueOnce(first.promise)
      .mockReturnValueOnce(second.promise);
    const older = flow.verifyStandby();
    const newer = flow.verifyStandby();
    second.resolve([IRONWAKE]);
    expect(await newer).toBe(true);
    world.standby.clear();
    first.resolve([IRONWAKE, GLASSHOUND]);
    expect(await older).toBe(false);
    expect(flow.state.verification).toEqual({ kind: 'ready', deviceCount: 1 });
    // A failure of the older run is not shown either.
    const late = deferred<StandbyDevice[]>();
    world.deps.fetchSkerrits = vi
      .fn()
      .mockReturnValueOnce(late.promise)
      .mockReturnValueOnce(Promise.resolve([IRONWAKE]));
    world.standby.add(IRONWAKE.id);
    const stale = flow.verifyStandby();
    await flow.verifyStandby();
    late.reject(new Error('offline'));
    expect(await stale).toBe(false);
    expect(flow.state.verification.kind).toBe('ready');
  });

  it('runs again when the token or the profile changes, not for the same session', async () => {
    const { flow, world } = await openedFlow();
    const calls = () => vi.mocked(world.deps.fetchSkerrits).mock.calls.length;
    const before = calls();
    const profile = { name: 'Vessa' };
    flow.setSession('token-a', profile);
    expect(calls()).toBe(before + 1);
    flow.setSession('token-a', profile);
    expect(calls()).toBe(before + 1);
    flow.setSession('token-b', profile);
    expect(calls()).toBe(before + 2);
    expect(world.deps.fetchSkerrits).toHaveBeenLastCalledWith('token-b');
    flow.close();
    flow.setSession(null, null);
    expect(calls()).toBe(before + 2);
  });
});

describe('INSTALL AND RESTART', () => {
  it('verifies, downloads with progress, verifies again, installs and restarts', async () => {
    const { flow, world } = await openedFlow();
    const seen = states(flow);
    await flow.install();
    expect(world.deps.download).toHaveBeenCalledWith(UPDATE, expect.any(Function));
    expect(world.deps.install).toHaveBeenCalledWith(UPDATE);
    expect(world.deps.restart).toHaveBeenCalledTimes(1);
    const path = seen.map((s) => s.updateState).filter((s, i, all) => s !== all[i - 1]);
    expect(path).toEqual(['verifying', 'downloading', 'verifying', 'installing', 'restart']);
    expect(seen.map((s) => s.progress).filter((p, i, all) => p !== all[i - 1])).toEqual([
      null,
      0,
      25,
      100,
    ]);
    // Two verifications of its own: before and after the download.
    expect(world.deps.fetchSkerrits).toHaveBeenCalledTimes(3);
  });

  it('shows no progress without a content length until the download finishes', async () => {
    const world = new World();
    world.events = [
      { event: 'Started', contentLength: null },
      { event: 'Progress', chunkLength: 500 },
    ];
    const progress: (number | null)[] = [];
    world.duringDownload = () => progress.push(flow.state.progress);
    const { flow } = await openedFlow(world);
    await flow.install();
    expect(progress).toEqual([null]);
    world.events.push({ event: 'Finished' });
    world.duringDownload = () => progress.push(flow.state.progress);
    flow.store.update({ updateState: 'available' });
    await flow.install();
    expect(progress).toEqual([null, 100]);
  });

  it('a Skerrit taken out of standby during the download returns to available without installing', async () => {
    const world = new World();
    world.duringDownload = () => world.standby.delete(GLASSHOUND.id);
    const { flow } = await openedFlow(world);
    await flow.install();
    expect(world.deps.install).not.toHaveBeenCalled();
    expect(world.deps.restart).not.toHaveBeenCalled();
    expect(flow.state).toMatchObject({
      updateState: 'available',
      progress: null,
      verification: { kind: 'blocked', blockers: [GLASSHOUND] },
    });
  });

  it('does nothing unless an update is available and the verification is ready', async () => {
    const world = new World();
    world.standby.delete(IRONWAKE.id);
    const { flow } = await openedFlow(world);
    await flow.install();
    expect(world.deps.download).not.toHaveBeenCalled();
    world.standby.add(IRONWAKE.id);
    await flow.verifyStandby();
    flow.store.update({ updateState: 'current' });
    await flow.install();
    expect(world.deps.download).not.toHaveBeenCalled();
  });

  it('a verification that fails before the download leaves the update available', async () => {
    const { flow, world } = await openedFlow();
    world.standby.delete(IRONWAKE.id);
    await flow.install();
    expect(world.deps.download).not.toHaveBeenCalled();
    expect(flow.state.updateState).toBe('available');
  });

  it.each([
    ['download', new Error('The update signature does not match the downloaded file.')],
    ['install', new Error('Refusing to install 0.1.36')],
    ['restart', new Error('The program file cannot be started')],
    ['download', 'a bare string'],
  ] as const)('a failed %s shows its message', async (step, failure) => {
    const world = new World();
    // eslint-disable-next-line @typescript-eslint/prefer-promise-reject-errors -- the fall-back text
    world.deps[step] = vi.fn(() => Promise.reject(failure));
    const { flow } = await openedFlow(world);
    await flow.install();
    expect(flow.state).toMatchObject({
      updateState: 'error',
      message: failure instanceof Error ? failure.message : 'Update could not be installed.',
    });
    if (step === 'download') expect(world.deps.install).not.toHaveBeenCalled();
  });

  it('closing the panel during the download installs nothing', async () => {
    const world = new World();
    const download = deferred<undefined>();
    world.deps.download = vi.fn(() => download.promise);
    const { flow } = await openedFlow(world);
    const installing = flow.install();
    await flush();
    flow.close();
    download.resolve(undefined);
    await installing;
    expect(world.deps.install).not.toHaveBeenCalled();
  });
});
