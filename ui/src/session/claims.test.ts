import { describe, expect, it } from 'vitest';
import { decodeClaims, subjectOf } from './claims';
import { makeToken } from './testTokens';

describe('decodeClaims', () => {
  it.each([
    ['only sub', { sub: 'u1' }, { supertokens_id: 'u1' }],
    [
      'supertokens_id wins over sub',
      { supertokens_id: ' st-9 ', sub: 'u1' },
      { supertokens_id: 'st-9' },
    ],
    ['supertokens_id null blocks sub', { supertokens_id: null, sub: 'u1' }, {}],
    ['supertokens_id blank blocks sub', { supertokens_id: '  ', sub: 'u1' }, {}],
    ['supertokens_id number blocks sub', { supertokens_id: 7, sub: 'u1' }, {}],
    [
      'every claim, trimmed',
      { sub: 'u1', name: ' Ada ', email: ' a@b.c ', exp: 2000, iat: 1000 },
      { supertokens_id: 'u1', name: 'Ada', email: 'a@b.c', exp: 2000, iat: 1000 },
    ],
    ['times must be numbers', { sub: 'u1', exp: '2000', iat: null }, { supertokens_id: 'u1' }],
    ['empty name dropped', { sub: 'u1', name: '' }, { supertokens_id: 'u1' }],
    ['non-ASCII name', { sub: 'u1', name: 'Łucja Ñ' }, { supertokens_id: 'u1', name: 'Łucja Ñ' }],
  ])('%s', (_name, payload, claims) => {
    expect(decodeClaims(makeToken(payload))).toEqual(claims);
  });

  it.each([
    ['two parts', 'aGVhZA.eyJzdWIiOiJ1MSJ9'],
    ['four parts', 'a.eyJzdWIiOiJ1MSJ9.c.d'],
    ['empty payload', 'a..c'],
    ['payload not Base64URL', 'a.$$$$.c'],
    ['payload not JSON', `a.${btoa('not json').replace(/=+$/, '')}.c`],
    ['payload an array', `a.${btoa('[1,2]').replace(/=+$/, '')}.c`],
    ['payload null', `a.${btoa('null')}.c`],
    ['payload not UTF-8', `a.${btoa('\xff\xfe{}')}.c`],
    ['not a text', null],
  ])('%s has no claims', (_name, token) => {
    expect(decodeClaims(token)).toBeNull();
  });

  it('reads Base64URL characters and missing padding', () => {
    // "?" and ">" make "/" and "+" in standard Base64, which Base64URL writes as "_" and "-".
    const token = makeToken({ sub: 'u1', name: '??>>' });
    expect(token.split('.')[1]).toMatch(/[-_]/);
    expect(decodeClaims(token)?.name).toBe('??>>');
  });
});

describe('subjectOf', () => {
  it.each([
    [makeToken({ sub: 'u1' }), 'u1'],
    [makeToken({ supertokens_id: null, sub: 'u1' }), null],
    ['garbage', null],
    [null, null],
  ])('subject of %s is %s', (token, subject) => {
    expect(subjectOf(token)).toBe(subject);
  });
});
