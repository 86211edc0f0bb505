import fc from 'fast-check';
import { describe, expect, it } from 'vitest';

import { INVALID_ENTITY_IMAGE, parseEntityImage, type ObjectStorage } from './records';

// Picture links come from the account service and are drawn as <img> sources: whatever the
// service sends, a link is either refused with the one message or points below the storage domain.

const storage: ObjectStorage = { scheme: 'https', domain: 'storage.tavrune.test' };

const label = fc.stringMatching(/^[a-z0-9](?:[a-z0-9-]{0,10}[a-z0-9])?$/);
const pathPart = fc.stringMatching(/^[A-Za-z0-9._~-]{1,12}$/);
const instant = fc
  .date({ min: new Date('2000-01-01T00:00:00Z'), max: new Date('2100-01-01T00:00:00Z') })
  .map((d) => d.toISOString());

/** Pieces an attacker would put around the storage domain to slip another host through. */
const hostile = fc
  .array(
    fc.constantFrom(
      'storage.tavrune.test',
      '.storage.tavrune.test',
      'evil.example',
      'eu1',
      '@',
      '#',
      '?',
      '/',
      '\\',
      ':',
      ':443',
      '.',
      '%2e',
      'user:pw@',
      ' ',
      '%40',
      'STORAGE.TAVRUNE.TEST',
      'storage.tavrune.test.evil',
    ),
    { minLength: 1, maxLength: 7 },
  )
  .map((parts) => parts.join(''));

/** Parses, answering the image or the error's message (anything but an Error fails the test). */
function outcome(value: unknown): { image: unknown } | { error: string } {
  try {
    return { image: parseEntityImage(value, storage) };
  } catch (error) {
    if (!(error instanceof Error)) throw error;
    return { error: error.message };
  }
}

function hostBelowStorage(url: string): boolean {
  const parsed = new URL(url);
  const host = parsed.hostname.toLowerCase();
  return (
    parsed.protocol === 'https:' &&
    parsed.username === '' &&
    parsed.password === '' &&
    parsed.port === '' &&
    host.endsWith('.storage.tavrune.test') &&
    host.length > '.storage.tavrune.test'.length
  );
}

describe('entity image rule', () => {
  it('takes every signed link below the storage domain with a readable expiry, unchanged', () => {
    fc.assert(
      fc.property(
        fc.array(label, { minLength: 1, maxLength: 3 }),
        fc.array(pathPart, { minLength: 1, maxLength: 4 }),
        instant,
        fc.boolean(),
        (labels, segments, expiresAt, upper) => {
          let host = `${labels.join('.')}.storage.tavrune.test`;
          if (upper) host = host.toUpperCase();
          const image = { url: `https://${host}/${segments.join('/')}?sig=x`, expiresAt };
          expect(parseEntityImage(image, storage)).toEqual(image);
          // The members may come in either order.
          expect(parseEntityImage({ expiresAt, url: image.url }, storage)).toEqual(image);
        },
      ),
    );
  });

  it('lets no link through whose host is not below the storage domain', () => {
    fc.assert(
      fc.property(
        fc.constantFrom('https://', 'http://', 'https:', 'https:/', '//', 'HTTPS://', ''),
        hostile,
        fc.constantFrom('/a.webp', '', '/', '#/x', '?/'),
        instant,
        (scheme, host, tail, expiresAt) => {
          const url = `${scheme}${host}${tail}`;
          const result = outcome({ url, expiresAt });
          if ('image' in result) {
            expect(hostBelowStorage(url)).toBe(true);
            expect(result.image).toEqual({ url, expiresAt });
          } else {
            expect(result.error).toBe(INVALID_ENTITY_IMAGE);
          }
        },
      ),
      { numRuns: 2000 },
    );
  });

  it('refuses any other value with the one message and never throws anything else', () => {
    const good = {
      url: 'https://eu1.storage.tavrune.test/a.webp',
      expiresAt: '2030-01-01T00:00:00Z',
    };
    fc.assert(
      fc.property(
        fc.oneof(
          fc.anything(),
          // A good image with a member added, removed or replaced by another value.
          fc.record({ key: fc.string(), value: fc.anything() }).map(({ key, value }) => ({
            ...good,
            [key]: value,
          })),
          fc.constantFrom('url', 'expiresAt').map((key) => {
            return Object.fromEntries(Object.entries(good).filter(([k]) => k !== key));
          }),
          fc.record({ url: fc.anything(), expiresAt: fc.anything() }),
        ),
        (value) => {
          const result = outcome(value);
          if (value === null) {
            expect(result).toEqual({ image: null });
          } else if ('image' in result) {
            // Only the exact pair of texts passes.
            expect(Object.keys(value as object).sort()).toEqual(['expiresAt', 'url']);
            const { url, expiresAt } = value as { url: unknown; expiresAt: unknown };
            expect(typeof url).toBe('string');
            expect(Number.isFinite(Date.parse(expiresAt as string))).toBe(true);
            expect(hostBelowStorage(url as string)).toBe(true);
          } else {
            expect(result.error).toBe(INVALID_ENTITY_IMAGE);
          }
        },
      ),
      { numRuns: 2000 },
    );
  });
});
