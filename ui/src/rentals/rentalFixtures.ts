// Test fixtures of the rental client: a fetch that records what was asked and answers from a
// table of routes, and builders of service answers that hold to every rule.

import type { FetchLike } from '../session/serviceFetch';
import type { RentalAgreement } from './rentalRecords';

export const STORAGE = { scheme: 'http', domain: 'localhost:47800' };
export const BASE_URL = 'http://127.0.0.1:47800/account';

export interface RecordedRequest {
  url: string;
  init: RequestInit;
  headers: Record<string, string>;
  body: unknown;
}

export type Route = (request: RecordedRequest) => Response | Promise<Response>;

export function json(body: unknown, status = 200): Response {
  return new Response(JSON.stringify(body), {
    status,
    headers: { 'Content-Type': 'application/json' },
  });
}

export function envelope(data: unknown, status = 200): Response {
  return json({ success: true, data }, status);
}

/** A fetch answering by the first route whose key the URL's path and query contain. */
export function routedFetch(routes: Record<string, Route>) {
  const requests: RecordedRequest[] = [];
  const fetch: FetchLike = async (url, init) => {
    const headers = { ...(init.headers as Record<string, string> | undefined) };
    const body = typeof init.body === 'string' ? (JSON.parse(init.body) as unknown) : undefined;
    const request = { url, init, headers, body };
    requests.push(request);
    const key = Object.keys(routes).find((k) => url.includes(k));
    if (key === undefined) throw new TypeError(`No route for ${url}`);
    const route = routes[key];
    if (!route) throw new TypeError(`No route for ${url}`);
    if (init.signal?.aborted) throw new DOMException('The operation was aborted.', 'AbortError');
    return route(request);
  };
  return { fetch, requests };
}

/** A rental agreement as the service sends it (override any member). */
export function agreementJson(extra: Record<string, unknown> = {}): Record<string, unknown> {
  return {
    deviceKind: 'skerrit',
    status: 'active',
    mode: 'slot',
    amountEur: '0',
    isFree: true,
    startedAt: '2030-01-02T09:00:00+07:00',
    expiresAt: '2030-01-02T09:30:00+07:00',
    leaseId: 'lease-1',
    deviceId: 'SKR-9651',
    deviceName: 'Ratlab',
    image: null,
    slotId: 'slot-0900',
    ...extra,
  };
}

/** The same agreement as the client keeps it. */
export function agreement(extra: Partial<RentalAgreement> = {}): RentalAgreement {
  return agreementJson(extra) as unknown as RentalAgreement;
}

/** One slot of a week answer on a service date (UTC+7), free and open unless overridden. */
export function slotJson(
  date: string,
  start: string,
  end: string,
  extra: Record<string, unknown> = {},
): Record<string, unknown> {
  return {
    id: `slot-${start.replace(':', '')}`,
    date,
    startTime: start,
    endTime: end,
    startedAt: `${date}T${start}:00+07:00`,
    expiresAt: `${date}T${end}:00+07:00`,
    priceEuroToken: '0',
    status: 'open',
    isAvailable: true,
    renterName: null,
    ...extra,
  };
}

export function weekJson(
  deviceId: string,
  slots: unknown[],
  extra: Record<string, unknown> = {},
): Record<string, unknown> {
  return {
    deviceId,
    allowLeasing: true,
    serverTime: '2030-01-01T00:00:00.000Z',
    slots,
    ...extra,
  };
}
