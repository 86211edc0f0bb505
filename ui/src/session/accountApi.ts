// The account API client: profile, Skerrit list, status probes and Torquel badges.
import { isRecord } from '../shared/json';
import { subjectOf } from './claims';
import {
  hasAccessRole,
  INVALID_ENTITY_IMAGE,
  isUuid,
  normaliseProfile,
  normaliseSkerrit,
  firstText,
  type ObjectStorage,
  type OperatorProfile,
  type Skerrit,
} from './records';
import type { FetchLike } from './serviceFetch';
import { parseTorquel, type TorquelBadge } from './torquel';

/** A failure of the service, with a message for the operator and the HTTP status (502: unusable answer). */
export class TavruneApiError extends Error {
  override readonly name = 'TavruneApiError';
  readonly status: number;
  constructor(message: string, status: number) {
    super(message);
    this.status = status;
  }
}

/** 401 and 403 from the account API end the session. */
export function isAuthRejection(error: unknown): boolean {
  return error instanceof TavruneApiError && (error.status === 401 || error.status === 403);
}

/** An aborted request; never reported to the operator. */
export function isAbort(error: unknown): boolean {
  return (
    (error instanceof Error ||
      (typeof DOMException !== 'undefined' && error instanceof DOMException)) &&
    (error as Error).name === 'AbortError'
  );
}

export interface AccountClientDeps {
  /** Base URL of the account API; paths are appended to it. */
  baseUrl: string;
  storage: ObjectStorage;
  fetch: FetchLike;
}

export interface AccountClient {
  fetchProfile: (token: string, signal?: AbortSignal) => Promise<OperatorProfile>;
  fetchSkerrits: (token: string, signal?: AbortSignal) => Promise<Skerrit[]>;
  probeStatus: (records: readonly Skerrit[], signal?: AbortSignal) => Promise<Skerrit[]>;
  fetchTorquel: (id: string, signal?: AbortSignal) => Promise<TorquelBadge | null>;
}

async function readJson(response: Response): Promise<unknown> {
  try {
    return (await response.json()) as unknown;
  } catch {
    return null;
  }
}

function ok(status: number): boolean {
  return status >= 200 && status <= 299;
}

function abortError(signal: AbortSignal): unknown {
  return signal.reason ?? new DOMException('The operation was aborted.', 'AbortError');
}

function findDeviceArray(body: unknown): unknown[] | null {
  if (Array.isArray(body)) return body as unknown[];
  const members = ['devices', 'assets', 'skerrits'];
  if (isRecord(body)) {
    for (const m of members) if (Array.isArray(body[m])) return body[m] as unknown[];
    if (isRecord(body.data)) {
      const data = body.data;
      for (const m of members) if (Array.isArray(data[m])) return data[m] as unknown[];
    }
  }
  return null;
}

/** A device entry of the list; a bad image makes the whole answer unusable (502). */
function normaliseDeviceEntry(entry: unknown, storage: ObjectStorage): Skerrit | null {
  try {
    return normaliseSkerrit(entry, storage);
  } catch (error) {
    if (error instanceof Error && error.message === INVALID_ENTITY_IMAGE) {
      throw new TavruneApiError(INVALID_ENTITY_IMAGE, 502);
    }
    throw error;
  }
}

export function createAccountClient(
  deps: AccountClientDeps | (() => AccountClientDeps),
): AccountClient {
  const resolve = typeof deps === 'function' ? deps : () => deps;
  const base = () => resolve().baseUrl.replace(/\/+$/, '');

  const authorisedGet = (path: string, token: string, signal?: AbortSignal) =>
    resolve().fetch(`${base()}${path}`, {
      method: 'GET',
      headers: { Authorization: `Bearer ${token}`, rid: 'session', 'st-auth-mode': 'header' },
      credentials: 'omit',
      cache: 'no-store',
      signal: signal ?? null,
    });

  async function fetchProfile(token: string, signal?: AbortSignal): Promise<OperatorProfile> {
    const response = await authorisedGet('/v1/auth/profile', token, signal);
    if (response.status === 401 || response.status === 403) {
      throw new TavruneApiError('Tavrune session is no longer authorised.', response.status);
    }
    if (!ok(response.status)) {
      throw new TavruneApiError(
        `Profile request failed with HTTP ${response.status}.`,
        response.status,
      );
    }
    const body = await readJson(response);
    const subject = subjectOf(token);
    const profile =
      isRecord(body) && body.success === true && subject !== null
        ? normaliseProfile(body, subject)
        : null;
    if (!profile)
      throw new TavruneApiError('Profile response did not contain a valid profile.', 502);
    return profile;
  }

  async function probeOne(record: Skerrit, signal?: AbortSignal): Promise<Skerrit> {
    try {
      const response = await resolve().fetch(
        `${base()}/v1/device/${encodeURIComponent(record.id)}/status`,
        { method: 'GET', cache: 'no-store', signal: signal ?? null },
      );
      let online = false;
      if (ok(response.status)) {
        const body = await readJson(response);
        const data = isRecord(body) ? body.data : null;
        online =
          isRecord(data) &&
          data.id === record.id &&
          firstText(data, 'connectionStatus') === 'online';
      }
      if (signal?.aborted) throw abortError(signal);
      return { ...record, availability: online ? 'online' : 'offline' };
    } catch (error) {
      if (signal?.aborted) throw abortError(signal);
      if (isAbort(error)) throw error;
      return { ...record, availability: 'offline' };
    }
  }

  function probeStatus(records: readonly Skerrit[], signal?: AbortSignal): Promise<Skerrit[]> {
    return Promise.all(records.map((r) => probeOne(r, signal)));
  }

  async function fetchSkerrits(token: string, signal?: AbortSignal): Promise<Skerrit[]> {
    const response = await authorisedGet('/v1/me/devices', token, signal);
    if (response.status === 401 || response.status === 403) {
      throw new TavruneApiError('Tavrune Core Engine rejected the session.', response.status);
    }
    if (!ok(response.status)) {
      throw new TavruneApiError(
        `Tavrune Core Engine devices request failed with HTTP ${response.status}.`,
        response.status,
      );
    }
    const entries = findDeviceArray(await readJson(response));
    if (!entries)
      throw new TavruneApiError('Tavrune Core Engine returned an invalid devices list.', 502);
    const { storage } = resolve();
    const records: Skerrit[] = [];
    for (const entry of entries) {
      if (!isRecord(entry) || firstText(entry, 'kind')?.toLowerCase() !== 'skerrit') continue;
      if (!hasAccessRole(entry)) continue;
      const record = normaliseDeviceEntry(entry, storage);
      if (record) records.push(record);
    }
    return probeStatus(records, signal);
  }

  async function fetchTorquel(id: string, signal?: AbortSignal): Promise<TorquelBadge | null> {
    if (!isUuid(id)) return null;
    const response = await resolve().fetch(`${base()}/v1/torquel/${encodeURIComponent(id)}`, {
      method: 'GET',
      credentials: 'omit',
      cache: 'no-store',
      signal: signal ?? null,
    });
    if (response.status === 404) return null;
    if (!ok(response.status)) {
      throw new TavruneApiError(
        `Torquel request failed with HTTP ${response.status}.`,
        response.status,
      );
    }
    const body = await readJson(response);
    const data = isRecord(body) && body.success === true ? body.data : null;
    const badge = isRecord(data) ? parseTorquel(data.torquel, id) : null;
    if (!badge) throw new TavruneApiError('Torquel response did not contain a valid torquel.', 502);
    return badge;
  }

  return { fetchProfile, fetchSkerrits, probeStatus, fetchTorquel };
}
