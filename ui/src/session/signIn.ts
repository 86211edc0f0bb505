// The sign-in round trip: the attempt nonce that ties a callback to the attempt that asked for it,
// the sign-in address, the strict reading of the callback link and the rules for accepting a token.
import { decodeClaims } from './claims';

export const CALLBACK_SCHEME = 'tavrune-cockpit';
export const CALLBACK_ADDRESS = 'tavrune-cockpit://auth';
export const ATTEMPT_KEY = 'tavrune.auth_attempt.v1';
export const LAST_SIGN_OUT_KEY = 'tavrune.last_explicit_logout_at';

const NONCE = /^[0-9a-f]{64}$/;

export function isNonce(value: unknown): value is string {
  return typeof value === 'string' && NONCE.test(value);
}

/** 32 random bytes as 64 lower-case hexadecimal digits. */
export function makeNonce(randomBytes: (n: number) => Uint8Array): string {
  return Array.from(randomBytes(32), (b) => b.toString(16).padStart(2, '0')).join('');
}

export function cryptoRandomBytes(n: number): Uint8Array {
  return crypto.getRandomValues(new Uint8Array(n));
}

/** The pending attempt's nonce as stored, or null when the stored value is not a nonce. */
export function parseStoredNonce(value: string | null): string | null {
  return isNonce(value) ? value : null;
}

/** The stored last explicit sign-out in whole seconds; anything unreadable counts as 0. */
export function parseLastSignOut(value: string | null): number {
  if (value === null || value.trim() === '') return 0;
  const n = Number(value);
  return Number.isFinite(n) ? n : 0;
}

/**
 * The address of the sign-in site for an attempt. Inside the Shell the site returns to the
 * product's URL scheme; in a plain browser (development) to the page's origin.
 */
export function signInAddress(signInUrl: string, returnBase: string, nonce: string | null): string {
  let back: string;
  if (/^https?:/i.test(returnBase)) {
    const url = new URL(returnBase);
    if (nonce !== null) url.searchParams.set('state', nonce);
    back = url.toString();
  } else {
    // The product's own scheme: older web engines give such links no host or query of their
    // own, so the text is put together directly (the base carries no query).
    back = nonce === null ? returnBase : `${returnBase}?state=${nonce}`;
  }
  return `${signInUrl}?auth_redirect=${encodeURIComponent(back)}`;
}

export interface CallbackCandidate {
  token: string;
  state: string | null;
}

const CALLBACK_PREFIX = /^tavrune-cockpit:\/\/([^/?#]*)([^?#]*)(\?[^#]*)?(#.*)?$/is;

/**
 * Reads a callback link strictly; anything but a clean `tavrune-cockpit://auth?token=…` is nothing.
 * The link is taken apart by hand: the web engine of the Shell does not give links of a scheme
 * unknown to it a host and path, so its URL parser cannot tell "auth" from a path.
 */
export function readCallback(text: unknown): CallbackCandidate | null {
  if (typeof text !== 'string') return null;
  const match = CALLBACK_PREFIX.exec(text.trim());
  if (!match) return null;
  const [, authority = '', path = '', query = '', fragment] = match;
  // The host alone: no user name, password or port (not even an empty one).
  if (authority !== 'auth') return null;
  if (path !== '' && path !== '/') return null;
  if (fragment !== undefined) return null;
  if (/[\s\\]/.test(query)) return null;
  let params: URLSearchParams;
  try {
    params = new URLSearchParams(query);
  } catch {
    return null;
  }
  const tokens = params.getAll('token');
  const states = params.getAll('state');
  if (tokens.length !== 1 || states.length > 1) return null;
  const token = (tokens[0] ?? '').trim();
  if (!token) return null;
  const state = states[0] ?? null;
  if (state !== null && !isNonce(state)) return null;
  return { token, state };
}

/**
 * Whether a callback may become the session. A pending attempt (or a state on the callback) is
 * decided by the nonce alone; an unsolicited callback is refused after an explicit sign-out in
 * this run, and must not be older than the token in use.
 */
export function acceptCandidate(
  candidate: CallbackCandidate,
  expectedNonce: string | null,
  lastSignOut: number,
  latestToken: string | null,
): boolean {
  const claims = decodeClaims(candidate.token);
  if (!claims?.supertokens_id) return false;
  if (expectedNonce !== null || candidate.state !== null) {
    return expectedNonce !== null && candidate.state !== null && expectedNonce === candidate.state;
  }
  if (lastSignOut > 0) return false;
  const latest = latestToken === null ? null : decodeClaims(latestToken);
  if (latest?.iat === undefined) return true;
  if (claims.iat === undefined || claims.iat < latest.iat) return false;
  if (
    claims.iat === latest.iat &&
    latest.exp !== undefined &&
    claims.exp !== undefined &&
    claims.exp < latest.exp
  ) {
    return false;
  }
  return true;
}

/**
 * The `token` answer of the sign-in site on a development page: the token and state of the page
 * address when it has exactly one `token` and at most one `state`. `present` tells whether the
 * address carried a `token` at all (it is then replaced by the bare path).
 */
export function readPageCallback(search: string): {
  present: boolean;
  candidate: CallbackCandidate | null;
} {
  const params = new URLSearchParams(search);
  if (!params.has('token')) return { present: false, candidate: null };
  const tokens = params.getAll('token');
  const states = params.getAll('state');
  if (tokens.length !== 1 || states.length > 1) return { present: true, candidate: null };
  const token = (tokens[0] ?? '').trim();
  if (!token) return { present: true, candidate: null };
  return { present: true, candidate: { token, state: states[0] ?? null } };
}
