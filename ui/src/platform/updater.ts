// The Shell's signed updater: check, download with progress, install. The Shell verifies every
// bundle's signature with the key compiled into it; the page only ever holds an update's id.

import { isRecord } from '../shared/json';
import { invokeShell, shellBridge } from './bridge';
import { FacilityUnavailableError, ShellCommandError, insideShell } from './shell';

/** A newer release announced by the release feed, held by the Shell under `rid`. */
export interface AvailableUpdate {
  readonly rid: number;
  readonly version: string;
  readonly currentVersion: string;
  /** The release date as the feed wrote it (RFC 3339), or null. */
  readonly date: string | null;
  /** The release notes, or null. */
  readonly body: string | null;
}

/** What the download reports, in this order: Started, Progress…, Finished. */
export type DownloadEvent =
  | { readonly event: 'Started'; readonly contentLength: number | null }
  | { readonly event: 'Progress'; readonly chunkLength: number }
  | { readonly event: 'Finished' };

export const DOWNLOAD_PROGRESS_EVENT = 'updater://download-progress';

function needShell(what: string): void {
  if (!insideShell()) throw new FacilityUnavailableError(`${what} needs the Shell.`);
}

function readUpdate(value: unknown): AvailableUpdate | null {
  if (value === null) return null;
  if (
    !isRecord(value) ||
    typeof value.rid !== 'number' ||
    !Number.isInteger(value.rid) ||
    typeof value.version !== 'string' ||
    typeof value.currentVersion !== 'string' ||
    (value.date !== null && typeof value.date !== 'string') ||
    (value.body !== null && typeof value.body !== 'string')
  ) {
    throw new ShellCommandError('The Shell sent an unreadable update.', 'updater.check');
  }
  return {
    rid: value.rid,
    version: value.version,
    currentVersion: value.currentVersion,
    date: value.date,
    body: value.body,
  };
}

/** Reads one progress event of this update; anything else reads as null. */
export function readDownloadEvent(payload: unknown, rid: number): DownloadEvent | null {
  if (!isRecord(payload) || payload.rid !== rid) return null;
  const data = isRecord(payload.data) ? payload.data : {};
  switch (payload.event) {
    case 'Started':
      return {
        event: 'Started',
        contentLength:
          typeof data.contentLength === 'number' && data.contentLength >= 0
            ? data.contentLength
            : null,
      };
    case 'Progress':
      return typeof data.chunkLength === 'number' && data.chunkLength >= 0
        ? { event: 'Progress', chunkLength: data.chunkLength }
        : null;
    case 'Finished':
      return { event: 'Finished' };
    default:
      return null;
  }
}

/** Asks the release feed for a newer version; null when there is none. */
export async function checkForUpdate(timeoutMs: number): Promise<AvailableUpdate | null> {
  needShell('Checking for updates');
  return readUpdate(await invokeShell('updater.check', { timeout: timeoutMs }));
}

/**
 * Downloads the update and has the Shell verify it; resolves once it is verified and held.
 * `onEvent` hears the download's progress.
 */
export async function downloadUpdate(
  update: AvailableUpdate,
  onEvent: (event: DownloadEvent) => void,
): Promise<void> {
  needShell('Downloading an update');
  const bridge = await shellBridge();
  const unlisten = bridge.listen(DOWNLOAD_PROGRESS_EVENT, (payload) => {
    const event = readDownloadEvent(payload, update.rid);
    if (event) onEvent(event);
  });
  try {
    await bridge.call('updater.download', { rid: update.rid });
  } finally {
    unlisten();
  }
}

/** Installs the downloaded and verified update; the program then restarts into it. */
export async function installUpdate(update: AvailableUpdate): Promise<void> {
  needShell('Installing an update');
  await invokeShell('updater.install', { rid: update.rid });
}
