// Reading a session token's claims. The token is a JWT whose payload is read but never verified:
// the service checks signatures; the console only needs the subject, name and times.

import { isRecord } from '../shared/json';

export interface TokenClaims {
  /** The operator's subject (also shown as the Quenmor ID). */
  supertokens_id?: string;
  name?: string;
  email?: string;
  /** seconds since the epoch */
  exp?: number;
  /** seconds since the epoch */
  iat?: number;
}

const BASE64URL = /^[A-Za-z0-9_-]+={0,2}$/;

function text(value: unknown): string | undefined {
  if (typeof value !== 'string') return undefined;
  const trimmed = value.trim();
  return trimmed ? trimmed : undefined;
}

function finite(value: unknown): number | undefined {
  return typeof value === 'number' && Number.isFinite(value) ? value : undefined;
}

function decodeBase64Url(part: string): string {
  let b64 = part.replace(/-/g, '+').replace(/_/g, '/');
  while (b64.length % 4 !== 0) b64 += '=';
  const binary = atob(b64);
  const bytes = Uint8Array.from(binary, (c) => c.charCodeAt(0));
  return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
}

/** The claims of a token, or null when it is not a three-part token with a JSON object payload. */
export function decodeClaims(token: string | null | undefined): TokenClaims | null {
  if (typeof token !== 'string') return null;
  const parts = token.split('.');
  if (parts.length !== 3) return null;
  const payload = parts[1] ?? '';
  if (!payload || !BASE64URL.test(payload)) return null;
  let raw: unknown;
  try {
    raw = JSON.parse(decodeBase64Url(payload));
  } catch {
    return null;
  }
  if (!isRecord(raw)) return null;
  const claims: TokenClaims = {};
  // A present but unusable supertokens_id gives no subject: no fall-back to sub then.
  const subject = 'supertokens_id' in raw ? text(raw.supertokens_id) : text(raw.sub);
  if (subject !== undefined) claims.supertokens_id = subject;
  const name = text(raw.name);
  if (name !== undefined) claims.name = name;
  const email = text(raw.email);
  if (email !== undefined) claims.email = email;
  const exp = finite(raw.exp);
  if (exp !== undefined) claims.exp = exp;
  const iat = finite(raw.iat);
  if (iat !== undefined) claims.iat = iat;
  return claims;
}

/** The token's subject, or null. */
export function subjectOf(token: string | null | undefined): string | null {
  return decodeClaims(token)?.supertokens_id ?? null;
}
