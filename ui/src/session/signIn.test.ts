import { describe, expect, it } from 'vitest';
import {
  acceptCandidate,
  makeNonce,
  parseLastSignOut,
  parseStoredNonce,
  readCallback,
  readPageCallback,
  signInAddress,
} from './signIn';
import { makeToken } from './testTokens';

const NONCE = 'a'.repeat(64);
const OTHER = 'b'.repeat(64);
const TOKEN = makeToken({ sub: 'u1', iat: 100, exp: 200 });

describe('attempt nonce', () => {
  it('writes 32 random bytes as 64 lower-case hex digits', () => {
    const nonce = makeNonce((n) => Uint8Array.from({ length: n }, (_, i) => (i * 37 + 10) & 0xff));
    expect(nonce).toMatch(/^[0-9a-f]{64}$/);
    expect(nonce.slice(0, 6)).toBe('0a2f54');
  });

  it.each([
    [NONCE, NONCE],
    ['A'.repeat(64), null],
    ['a'.repeat(63), null],
    [`${NONCE} `, null],
    [null, null],
  ])('stored %s reads as %s', (stored, nonce) => {
    expect(parseStoredNonce(stored)).toBe(nonce);
  });

  it.each([
    [null, 0],
    ['', 0],
    ['abc', 0],
    ['Infinity', 0],
    ['0', 0],
    ['1893456000', 1893456000],
  ])('last sign-out %s reads as %i', (stored, seconds) => {
    expect(parseLastSignOut(stored)).toBe(seconds);
  });
});

describe('signInAddress', () => {
  it('returns to the product scheme with the nonce as state, percent-encoded', () => {
    expect(signInAddress('https://id.tavrune.test/signin', 'tavrune-cockpit://auth', NONCE)).toBe(
      `https://id.tavrune.test/signin?auth_redirect=${encodeURIComponent(`tavrune-cockpit://auth?state=${NONCE}`)}`,
    );
  });

  it('returns to the page origin during development, and without state when there is no nonce', () => {
    expect(signInAddress('http://127.0.0.1:9/signin', 'http://127.0.0.1:5173', null)).toBe(
      'http://127.0.0.1:9/signin?auth_redirect=http%3A%2F%2F127.0.0.1%3A5173%2F',
    );
  });
});

describe('readCallback', () => {
  it.each([
    [`tavrune-cockpit://auth?token=${TOKEN}&state=${NONCE}`, { token: TOKEN, state: NONCE }],
    [`tavrune-cockpit://auth/?token=${TOKEN}`, { token: TOKEN, state: null }],
    [`  tavrune-cockpit://auth?token=%20${TOKEN}%20  `, { token: TOKEN, state: null }],
    [
      `tavrune-cockpit://auth?state=${NONCE}&token=${TOKEN}&extra=1`,
      { token: TOKEN, state: NONCE },
    ],
  ])('reads %s', (link, expected) => {
    expect(readCallback(link)).toEqual(expected);
  });

  it.each([
    ['a port', `tavrune-cockpit://auth:8080?token=${TOKEN}`],
    ['an empty port', `tavrune-cockpit://auth:?token=${TOKEN}`],
    ['a user', `tavrune-cockpit://me@auth?token=${TOKEN}`],
    ['a user and password', `tavrune-cockpit://me:pw@auth?token=${TOKEN}`],
    ['a fragment', `tavrune-cockpit://auth?token=${TOKEN}#x`],
    ['an empty fragment', `tavrune-cockpit://auth?token=${TOKEN}#`],
    ['another path', `tavrune-cockpit://auth/callback?token=${TOKEN}`],
    ['another host', `tavrune-cockpit://login?token=${TOKEN}`],
    ['another scheme', `https://auth?token=${TOKEN}`],
    ['two tokens', `tavrune-cockpit://auth?token=${TOKEN}&token=${TOKEN}`],
    ['an empty token', 'tavrune-cockpit://auth?token=%20'],
    ['no token', `tavrune-cockpit://auth?state=${NONCE}`],
    ['two states', `tavrune-cockpit://auth?token=${TOKEN}&state=${NONCE}&state=${NONCE}`],
    ['an upper-case state', `tavrune-cockpit://auth?token=${TOKEN}&state=${'A'.repeat(64)}`],
    ['a short state', `tavrune-cockpit://auth?token=${TOKEN}&state=abc`],
    ['not a link', 'auth?token=x'],
    ['not text', 42],
  ])('refuses a link with %s', (_name, link) => {
    expect(readCallback(link)).toBeNull();
  });
});

describe('acceptCandidate', () => {
  const t = (claims: Record<string, unknown>) => makeToken({ sub: 'u1', ...claims });
  it.each([
    // name, candidate token, candidate state, expected nonce, last sign-out, latest token, accepted
    ['matching state', t({}), NONCE, NONCE, 0, null, true],
    ['matching state after a sign-out', t({}), NONCE, NONCE, 1_700_000_000, TOKEN, true],
    ['matching state even if older', t({ iat: 1 }), NONCE, NONCE, 0, TOKEN, true],
    ['state of another attempt', t({}), OTHER, NONCE, 0, null, false],
    ['state while no attempt is pending', t({}), NONCE, null, 0, null, false],
    ['no state while an attempt is pending', t({}), null, NONCE, 0, null, false],
    ['no subject', makeToken({ supertokens_id: null, sub: 'u1' }), NONCE, NONCE, 0, null, false],
    ['unsolicited, nothing in use', t({}), null, null, 0, null, true],
    ['unsolicited after a sign-out in this run', t({ iat: 500 }), null, null, 5, null, false],
    ['unsolicited, newer iat', t({ iat: 101 }), null, null, 0, TOKEN, true],
    ['unsolicited, older iat', t({ iat: 99 }), null, null, 0, TOKEN, false],
    ['unsolicited, no iat while the current has one', t({}), null, null, 0, TOKEN, false],
    ['unsolicited, equal iat, later exp', t({ iat: 100, exp: 201 }), null, null, 0, TOKEN, true],
    ['unsolicited, equal iat, earlier exp', t({ iat: 100, exp: 199 }), null, null, 0, TOKEN, false],
    ['unsolicited, equal iat, no exp', t({ iat: 100 }), null, null, 0, TOKEN, true],
    ['unsolicited, current without iat', t({}), null, null, 0, makeToken({ sub: 'u1' }), true],
  ])('%s', (_name, token, state, expected, lastSignOut, latest, accepted) => {
    expect(acceptCandidate({ token, state }, expected, lastSignOut, latest)).toBe(accepted);
  });
});

describe('readPageCallback', () => {
  it.each([
    ['', { present: false, candidate: null }],
    ['?state=x', { present: false, candidate: null }],
    [`?token=${TOKEN}`, { present: true, candidate: { token: TOKEN, state: null } }],
    [
      `?state=${NONCE}&token=${TOKEN}`,
      { present: true, candidate: { token: TOKEN, state: NONCE } },
    ],
    [`?token=${TOKEN}&token=x`, { present: true, candidate: null }],
    [`?token=${TOKEN}&state=a&state=b`, { present: true, candidate: null }],
    ['?token=', { present: true, candidate: null }],
  ])('%s', (search, expected) => {
    expect(readPageCallback(search)).toEqual(expected);
  });
});
