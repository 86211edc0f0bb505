import fc from 'fast-check';
import { describe, expect, it } from 'vitest';

import { decodeClaims } from './claims';
import { isNonce, readCallback } from './signIn';

// The callback link and the token's claims come from outside the console: whatever their text,
// reading them never throws, and what is read back is exactly what a clean link or token holds.

const base64Url = (text: string): string =>
  btoa(String.fromCharCode(...new TextEncoder().encode(text)))
    .replace(/\+/g, '-')
    .replace(/\//g, '_')
    .replace(/=+$/, '');

const nonce = fc.stringMatching(/^[0-9a-f]{64}$/);
const token = fc.string({ minLength: 1, maxLength: 200 }).filter((t) => t.trim() !== '');

describe('callback link reader', () => {
  it('reads the token and state of a clean link exactly', { timeout: 60_000 }, () => {
    fc.assert(
      fc.property(token, fc.option(nonce, { nil: null }), (t, state) => {
        const query = new URLSearchParams({ token: t, ...(state === null ? {} : { state }) });
        expect(readCallback(`tavrune-cockpit://auth?${query.toString()}`)).toEqual({
          token: t.trim(),
          state,
        });
      }),
      { numRuns: 300 },
    );
  });

  it('reads nothing from a link with another host, user, port, path or a fragment', () => {
    fc.assert(
      fc.property(
        token,
        fc.constantFrom('auth.', 'user@auth', 'auth:', 'auth:443', 'AUTH ', 'other'),
        fc.constantFrom('', '/x', '#f'),
        (t, host, tail) => {
          const query = new URLSearchParams({ token: t }).toString();
          expect(readCallback(`tavrune-cockpit://${host}?${query}${tail}`)).toBeNull();
          if (tail !== '') {
            const link =
              tail === '#f'
                ? `tavrune-cockpit://auth?${query}#f`
                : `tavrune-cockpit://auth${tail}?${query}`;
            expect(readCallback(link)).toBeNull();
          }
        },
      ),
    );
  });

  it('never throws on any text, and what it reads has a token and a valid state', () => {
    fc.assert(
      fc.property(
        fc.oneof(
          fc.string({ unit: 'binary' }),
          fc.string().map((s) => `tavrune-cockpit://auth?${s}`),
        ),
        (text) => {
          const read = readCallback(text);
          if (read === null) return;
          expect(read.token).toBe(read.token.trim());
          expect(read.token).not.toBe('');
          expect(read.state === null || isNonce(read.state)).toBe(true);
        },
      ),
      { numRuns: 500 },
    );
  });
});

describe('token claims', () => {
  it('reads the claims of any JSON object payload as trimmed texts and finite numbers', () => {
    fc.assert(
      fc.property(
        fc.record(
          {
            sub: fc.string(),
            supertokens_id: fc.oneof(fc.string(), fc.integer()),
            name: fc.string(),
            email: fc.string(),
            exp: fc.oneof(fc.integer(), fc.double(), fc.string()),
            iat: fc.oneof(fc.integer(), fc.double()),
          },
          { requiredKeys: [] },
        ),
        fc.string(),
        (raw, signature) => {
          const claims = decodeClaims(`e30.${base64Url(JSON.stringify(raw))}.${signature}`);
          if (signature.includes('.')) {
            expect(claims).toBeNull();
            return;
          }
          expect(claims).not.toBeNull();
          const text = (v: unknown) =>
            typeof v === 'string' && v.trim() !== '' ? v.trim() : undefined;
          const subject = 'supertokens_id' in raw ? text(raw.supertokens_id) : text(raw.sub);
          expect(claims!.supertokens_id).toBe(subject);
          expect(claims!.name).toBe(text(raw.name));
          expect(claims!.email).toBe(text(raw.email));
          // The token carries the JSON text, so a number is compared as JSON gives it back
          // (-0 is written as 0, NaN and the infinities as null).
          const sent = JSON.parse(JSON.stringify(raw)) as Record<string, unknown>;
          for (const key of ['exp', 'iat'] as const) {
            const v = sent[key];
            expect(claims![key]).toBe(typeof v === 'number' && Number.isFinite(v) ? v : undefined);
          }
        },
      ),
      { numRuns: 300 },
    );
  });

  it('never throws on any token text', () => {
    fc.assert(
      fc.property(fc.string({ unit: 'binary' }), (text) => {
        const claims = decodeClaims(text);
        expect(claims === null || typeof claims === 'object').toBe(true);
      }),
      { numRuns: 500 },
    );
  });
});
