// The one client of the setup service (Welkard): GET and PUT of a Skerrit's deck setup, with
// the service's failure reasons turned into messages the operator can act on.

import { isRecord } from '../shared/json';
import { deckSetupToWire, parseDeckSetup, type DeckSetup } from './deckSetup';
import { readProfileCatalogue, type HardwareProfile } from './hardwareProfiles';

export type FetchLike = (url: string, init: RequestInit) => Promise<Response>;

export type SetupFailureReason =
  'unauthorized' | 'forbidden' | 'not-found' | 'rejected' | 'conflict' | 'unavailable';

export const SETUP_FAILURE_MESSAGES: Readonly<Record<SetupFailureReason, string>> = {
  unauthorized: 'Your session has expired. Sign in again.',
  forbidden: 'Only the Skerrit operator or its active renter can open this setup.',
  'not-found': 'Welkard has no Control Deck setup service for this Skerrit.',
  rejected: 'Welkard rejected this setup.',
  conflict: 'Another client saved this setup first.',
  unavailable: 'Welkard is unavailable. Try again.',
};

export const UNREADABLE_SETUP_MESSAGE = 'Welkard returned an unreadable setup.';
const MAX_MESSAGE_LENGTH = 160;

export class SetupServiceError extends Error {
  constructor(
    readonly reason: SetupFailureReason,
    message: string,
    readonly status: number | null,
    /** On a conflict: the setup the service holds now, when the answer carried one. */
    readonly latest: DeckSetup | null = null,
  ) {
    super(message);
    this.name = 'SetupServiceError';
  }
}

/** An aborted request; recognised and never reported. */
export function isAbortError(error: unknown): boolean {
  return (
    (error instanceof DOMException && error.name === 'AbortError') ||
    (error instanceof Error && error.name === 'AbortError')
  );
}

export function reasonForStatus(status: number, isSave: boolean): SetupFailureReason {
  if (status === 401) return 'unauthorized';
  if (status === 403) return 'forbidden';
  if (status === 404) return 'not-found';
  if (status === 400 || status === 413) return 'rejected';
  if (status === 409 && isSave) return 'conflict';
  return 'unavailable';
}

/** The answer's `error.message`, trimmed and cut to 160 characters, else the default. */
export function failureMessage(body: Record<string, unknown>, reason: SetupFailureReason): string {
  const error = body.error;
  if (isRecord(error) && typeof error.message === 'string') {
    const text = error.message.trim().slice(0, MAX_MESSAGE_LENGTH);
    if (text !== '') return text;
  }
  return SETUP_FAILURE_MESSAGES[reason];
}

export interface SetupSnapshot {
  /** None when the service has nothing saved for the Skerrit. */
  readonly setup: DeckSetup | null;
  readonly canEdit: boolean;
  readonly boardPreset: string | null;
  readonly profiles: HardwareProfile[];
}

export interface SetupClient {
  load(skerritId: string, authToken: string, signal?: AbortSignal): Promise<SetupSnapshot>;
  save(
    skerritId: string,
    authToken: string,
    baseRevision: number,
    draft: DeckSetup,
    signal?: AbortSignal,
  ): Promise<DeckSetup>;
}

export function setupResourceUrl(base: string, skerritId: string): string {
  return `${base.replace(/\/+$/, '')}/api/device/${encodeURIComponent(skerritId)}/control-deck`;
}

async function readBody(response: Response): Promise<Record<string, unknown>> {
  try {
    const parsed = JSON.parse(await response.text()) as unknown;
    return isRecord(parsed) ? parsed : {};
  } catch {
    return {};
  }
}

export function createSetupClient(options: {
  baseUrl: () => string;
  fetch: FetchLike;
}): SetupClient {
  const request = async (
    method: 'GET' | 'PUT',
    skerritId: string,
    authToken: string,
    body: unknown,
    signal: AbortSignal | undefined,
  ): Promise<Record<string, unknown>> => {
    const headers: Record<string, string> = {
      Accept: 'application/json',
      Authorization: `Bearer ${authToken}`,
      rid: 'session',
      'st-auth-mode': 'header',
    };
    const init: RequestInit = { method, headers, credentials: 'omit', cache: 'no-store' };
    if (body !== undefined) {
      headers['Content-Type'] = 'application/json';
      init.body = JSON.stringify(body);
    }
    if (signal) init.signal = signal;
    let response: Response;
    try {
      response = await options.fetch(setupResourceUrl(options.baseUrl(), skerritId), init);
    } catch (error) {
      if (isAbortError(error) || signal?.aborted) throw error;
      throw new SetupServiceError('unavailable', SETUP_FAILURE_MESSAGES.unavailable, null);
    }
    const answer = await readBody(response);
    if (response.ok && answer.success === true) return answer;
    const reason = response.ok ? 'unavailable' : reasonForStatus(response.status, method === 'PUT');
    const latest = reason === 'conflict' ? parseDeckSetup(answer.control_deck) : null;
    throw new SetupServiceError(reason, failureMessage(answer, reason), response.status, latest);
  };

  return {
    async load(skerritId, authToken, signal) {
      const answer = await request('GET', skerritId, authToken, undefined, signal);
      const preset = answer.board_preset;
      return {
        setup: parseDeckSetup(answer.control_deck),
        canEdit: answer.can_edit === true,
        boardPreset: typeof preset === 'string' && preset !== '' ? preset : null,
        profiles: readProfileCatalogue(answer.profiles),
      };
    },
    async save(skerritId, authToken, baseRevision, draft, signal) {
      const answer = await request(
        'PUT',
        skerritId,
        authToken,
        { base_revision: baseRevision, config: deckSetupToWire(draft) },
        signal,
      );
      const stored = parseDeckSetup(answer.control_deck);
      if (!stored) {
        throw new SetupServiceError('unavailable', UNREADABLE_SETUP_MESSAGE, 200);
      }
      return stored;
    },
  };
}
