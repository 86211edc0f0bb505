import { afterEach, describe, expect, it } from 'vitest';
import { resetShellBridge } from './bridge';
import { FacilityUnavailableError, ShellCommandError } from './shell';
import { FakeShell } from './testing/fakeShell';
import {
  DOWNLOAD_PROGRESS_EVENT,
  checkForUpdate,
  downloadUpdate,
  installUpdate,
  readDownloadEvent,
  type AvailableUpdate,
  type DownloadEvent,
} from './updater';

let fake: FakeShell | null = null;

afterEach(() => {
  fake?.uninstall();
  fake = null;
  resetShellBridge();
});

const ANSWER = {
  rid: 3,
  version: '0.1.36',
  currentVersion: '0.1.35',
  date: null,
  body: 'Notes',
  rawJson: { version: '0.1.36' },
};

describe('the updater wrapper', () => {
  it('outside the Shell refuses every operation', async () => {
    await expect(checkForUpdate(30_000)).rejects.toBeInstanceOf(FacilityUnavailableError);
    await expect(installUpdate(ANSWER)).rejects.toBeInstanceOf(FacilityUnavailableError);
    await expect(downloadUpdate(ANSWER, () => undefined)).rejects.toBeInstanceOf(
      FacilityUnavailableError,
    );
  });

  it('checks with the time-out and reads the update, or none', async () => {
    fake = new FakeShell().install().handle('updater.check', () => ANSWER);
    const update = await checkForUpdate(30_000);
    expect(fake.callsOf('updater.check')).toEqual([{ timeout: 30_000 }]);
    expect(update).toEqual({
      rid: 3,
      version: '0.1.36',
      currentVersion: '0.1.35',
      date: null,
      body: 'Notes',
    });
    fake.handle('updater.check', () => null);
    expect(await checkForUpdate(30_000)).toBeNull();
    for (const bad of [{ ...ANSWER, rid: '3' }, { ...ANSWER, date: 5 }, 'yes', { version: 1 }]) {
      fake.handle('updater.check', () => bad);
      await expect(checkForUpdate(30_000)).rejects.toBeInstanceOf(ShellCommandError);
    }
    fake.handle('updater.check', () => {
      throw new Error('update endpoint did not respond with a successful status code');
    });
    await expect(checkForUpdate(30_000)).rejects.toThrow(
      'update endpoint did not respond with a successful status code',
    );
  });

  it('hands on the progress of this download only, until it ends', async () => {
    fake = new FakeShell().install().hold('updater.download');
    const update: AvailableUpdate = { ...ANSWER, rid: 9 };
    const seen: DownloadEvent[] = [];
    const download = downloadUpdate(update, (event) => seen.push(event));
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(fake.callsOf('updater.download')).toEqual([{ rid: 9 }]);
    fake.emitEvent(DOWNLOAD_PROGRESS_EVENT, { rid: 9, event: 'Started', data: {} });
    fake.emitEvent(DOWNLOAD_PROGRESS_EVENT, {
      rid: 8,
      event: 'Progress',
      data: { chunkLength: 1 },
    });
    fake.emitEvent(DOWNLOAD_PROGRESS_EVENT, {
      rid: 9,
      event: 'Progress',
      data: { chunkLength: 5 },
    });
    fake.emitEvent(DOWNLOAD_PROGRESS_EVENT, { rid: 9, event: 'Finished' });
    fake.release('updater.download', { ok: true, value: null });
    await download;
    fake.emitEvent(DOWNLOAD_PROGRESS_EVENT, {
      rid: 9,
      event: 'Progress',
      data: { chunkLength: 7 },
    });
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(seen).toEqual([
      { event: 'Started', contentLength: null },
      { event: 'Progress', chunkLength: 5 },
      { event: 'Finished' },
    ]);
  });

  it('passes the Shell verdict on a bad download through', async () => {
    fake = new FakeShell().install().handle('updater.download', () => {
      throw new Error('The update was signed with another key.');
    });
    await expect(downloadUpdate(ANSWER, () => undefined)).rejects.toThrow(
      'The update was signed with another key.',
    );
  });

  it.each([
    [
      { rid: 1, event: 'Started', data: { contentLength: 10 } },
      { event: 'Started', contentLength: 10 },
    ],
    [
      { rid: 1, event: 'Started', data: { contentLength: -1 } },
      { event: 'Started', contentLength: null },
    ],
    [{ rid: 1, event: 'Progress', data: { chunkLength: 'x' } }, null],
    [{ rid: 1, event: 'Unknown' }, null],
    [{ rid: 2, event: 'Finished' }, null],
    ['Finished', null],
  ])('reads the event %j as %j', (payload, event) => {
    expect(readDownloadEvent(payload, 1)).toEqual(event);
  });
});
