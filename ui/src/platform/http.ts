// HTTP requests through the Shell's HTTP facility, which only sends requests within the
// build's URL scope. The answer is a standard Response whose body is read from the Shell in
// chunks. Outside the Shell (or when the bridge cannot be reached) the call fails with
// `FacilityUnavailableError`, so that callers can use the web view's own fetch instead.

import { isRecord } from '../shared/json';
import { invokeShell } from './bridge';
import { FacilityUnavailableError, ShellCommandError, insideShell } from './shell';

export interface ShellFetchInit {
  method?: string;
  headers?: HeadersInit;
  body?: BodyInit | null;
  signal?: AbortSignal | null;
  /** Most redirects to follow (the Shell's default when absent). */
  maxRedirections?: number;
  /** Connect time-out in ms. */
  connectTimeout?: number;
  proxy?: { all?: string };
}

interface ResponseHead {
  status: number;
  statusText: string;
  url: string;
  headers: [string, string][];
}

// Statuses whose response carries no body by definition.
const NULL_BODY_STATUSES = new Set([101, 103, 204, 205, 304]);

export function abortError(signal: AbortSignal): Error {
  const reason: unknown = signal.reason;
  return reason instanceof Error
    ? reason
    : new DOMException('The operation was aborted.', 'AbortError');
}

export function bytesToBase64(bytes: Uint8Array): string {
  let binary = '';
  const step = 0x8000;
  for (let i = 0; i < bytes.length; i += step) {
    binary += String.fromCharCode(...bytes.subarray(i, i + step));
  }
  return btoa(binary);
}

export function base64ToBytes(text: string): Uint8Array {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

function readRid(answer: unknown, command: string): number {
  if (isRecord(answer) && typeof answer.rid === 'number' && Number.isInteger(answer.rid)) {
    return answer.rid;
  }
  throw new ShellCommandError('The Shell HTTP facility answered without a request id.', command);
}

function readHead(answer: unknown): ResponseHead {
  const bad = () =>
    new ShellCommandError(
      'The Shell HTTP facility answered an unusable response head.',
      'http.fetch_send',
    );
  if (!isRecord(answer)) throw bad();
  const { status, statusText, url, headers } = answer;
  if (typeof status !== 'number' || !Number.isInteger(status) || status < 200 || status > 599) {
    throw bad();
  }
  if (!Array.isArray(headers)) throw bad();
  const pairs: [string, string][] = [];
  for (const entry of headers as unknown[]) {
    if (!Array.isArray(entry)) throw bad();
    const [name, value] = entry as unknown[];
    if (typeof name !== 'string' || typeof value !== 'string') throw bad();
    pairs.push([name, value]);
  }
  return {
    status,
    statusText: typeof statusText === 'string' ? statusText : '',
    url: typeof url === 'string' ? url : '',
    headers: pairs,
  };
}

function readChunk(answer: unknown): { bytes: Uint8Array; done: boolean } {
  if (isRecord(answer) && typeof answer.chunk === 'string' && typeof answer.done === 'boolean') {
    try {
      return { bytes: base64ToBytes(answer.chunk), done: answer.done };
    } catch {
      // Falls through to the error below.
    }
  }
  throw new ShellCommandError(
    'The Shell HTTP facility sent an unreadable body chunk.',
    'http.fetch_read_body',
  );
}

/** Header pairs with lower-case names in name order, as the web platform lists them. */
function headerPairs(headers: Headers): [string, string][] {
  const pairs: [string, string][] = [];
  headers.forEach((value, name) => {
    pairs.push([name.toLowerCase(), value]);
  });
  return pairs.sort((a, b) => (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0));
}

/** Request headers and body bytes, normalised the way the web platform's fetch would. */
async function encodeRequest(
  headersInit: HeadersInit | undefined,
  body: BodyInit | null | undefined,
): Promise<{ headers: [string, string][]; body: string | null }> {
  const headers = new Headers(headersInit);
  if (body === null || body === undefined) {
    return { headers: headerPairs(headers), body: null };
  }
  // A Response made from the body gives its bytes and the content type fetch would send.
  const carrier = new Response(body);
  const contentType = carrier.headers.get('content-type');
  if (contentType !== null && !headers.has('content-type'))
    headers.set('content-type', contentType);
  const bytes = new Uint8Array(await carrier.arrayBuffer());
  return { headers: headerPairs(headers), body: bytesToBase64(bytes) };
}

function makeHeaders(pairs: [string, string][]): Headers {
  const headers = new Headers();
  for (const [name, value] of pairs) {
    try {
      headers.append(name, value);
    } catch {
      // A header the web platform cannot represent is left out.
    }
  }
  return headers;
}

function makeResponse(head: ResponseHead, body: ReadableStream<Uint8Array> | null): Response {
  const init = { status: head.status, headers: makeHeaders(head.headers) };
  let response: Response;
  try {
    response = new Response(body, { ...init, statusText: head.statusText });
  } catch {
    response = new Response(body, init);
  }
  Object.defineProperty(response, 'url', { value: head.url });
  return response;
}

/** Waits for the promise unless the signal fires first. */
function untilAborted<T>(promise: Promise<T>, signal: AbortSignal | null | undefined): Promise<T> {
  if (!signal) return promise;
  if (signal.aborted) return Promise.reject(abortError(signal));
  return new Promise<T>((resolve, reject) => {
    const onAbort = () => {
      reject(abortError(signal));
    };
    signal.addEventListener('abort', onAbort, { once: true });
    promise.then(
      (value) => {
        signal.removeEventListener('abort', onAbort);
        resolve(value);
      },
      (error: unknown) => {
        signal.removeEventListener('abort', onAbort);
        reject(error instanceof Error ? error : new Error(String(error)));
      },
    );
  });
}

function quietly(promise: Promise<unknown>): void {
  promise.catch(() => undefined);
}

/** A fetch through the Shell's HTTP facility. */
export async function shellFetch(
  input: string | URL,
  init: ShellFetchInit = {},
): Promise<Response> {
  if (!insideShell()) {
    throw new FacilityUnavailableError(
      'The Shell HTTP facility is not available outside the Shell.',
    );
  }
  const { signal } = init;
  if (signal?.aborted) throw abortError(signal);
  const method = (init.method ?? 'GET').toUpperCase();
  const request = await encodeRequest(init.headers, init.body);

  const args: Record<string, unknown> = {
    method,
    url: String(input),
    headers: request.headers,
    body: request.body,
  };
  if (init.maxRedirections !== undefined) args.maxRedirections = init.maxRedirections;
  if (init.connectTimeout !== undefined) args.connectTimeout = init.connectTimeout;
  if (init.proxy !== undefined) args.proxy = init.proxy;

  const rid = readRid(await invokeShell('http.fetch', args), 'http.fetch');
  let headDone = false;
  const cancelRequest = () => {
    if (!headDone) quietly(invokeShell('http.fetch_cancel', { rid }));
  };
  if (signal?.aborted) {
    cancelRequest();
    throw abortError(signal);
  }
  signal?.addEventListener('abort', cancelRequest, { once: true });
  let head: ResponseHead;
  try {
    head = readHead(await untilAborted(invokeShell('http.fetch_send', { rid }), signal));
  } catch (error) {
    signal?.removeEventListener('abort', cancelRequest);
    if (!signal?.aborted) quietly(invokeShell('http.fetch_cancel', { rid }));
    throw error;
  }
  headDone = true;
  signal?.removeEventListener('abort', cancelRequest);

  if (NULL_BODY_STATUSES.has(head.status) || method === 'HEAD') {
    quietly(invokeShell('http.fetch_cancel_body', { rid }));
    return makeResponse(head, null);
  }

  // Closed over by the stream callbacks; an object so that every callback sees the same flag.
  const state: { finished: boolean; onAbort: (() => void) | null } = {
    finished: false,
    onAbort: null,
  };
  const isFinished = () => state.finished;
  const stop = () => {
    state.finished = true;
    if (state.onAbort) signal?.removeEventListener('abort', state.onAbort);
  };
  const body = new ReadableStream<Uint8Array>({
    start(controller) {
      if (!signal) return;
      state.onAbort = () => {
        if (isFinished()) return;
        stop();
        quietly(invokeShell('http.fetch_cancel_body', { rid }));
        controller.error(abortError(signal));
      };
      signal.addEventListener('abort', state.onAbort, { once: true });
    },
    async pull(controller) {
      // A stream pulls again only after something was enqueued, so empty chunks are skipped
      // here until there are bytes or the body ends.
      for (;;) {
        if (isFinished()) return;
        let chunk: { bytes: Uint8Array; done: boolean };
        try {
          chunk = readChunk(await invokeShell('http.fetch_read_body', { rid }));
        } catch (error) {
          if (isFinished()) return;
          stop();
          controller.error(error);
          return;
        }
        if (isFinished()) return;
        if (chunk.bytes.length > 0) controller.enqueue(chunk.bytes);
        if (chunk.done) {
          stop();
          controller.close();
          return;
        }
        if (chunk.bytes.length > 0) return;
      }
    },
    cancel() {
      if (isFinished()) return;
      stop();
      quietly(invokeShell('http.fetch_cancel_body', { rid }));
    },
  });
  return makeResponse(head, body);
}
