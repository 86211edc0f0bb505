import { describe, expect, it } from 'vitest';

import { inputSpecOf, isValidDraft, typeCharacter, type InputSpec } from './input';
import type { CloudMenuItem } from './protocol';

function spec(input: Record<string, unknown>): InputSpec {
  const item: CloudMenuItem = { id: 'i', label: 'I', interaction: { kind: 'input', input } };
  const parsed = inputSpecOf(item);
  if (parsed === null) throw new Error('no spec');
  return parsed;
}

/** Types every character in turn, stopping at nothing: answers the draft and each outcome. */
function typeAll(s: InputSpec, text: string): { draft: string; outcomes: string[] } {
  let draft = '';
  const outcomes: string[] = [];
  for (const ch of Array.from(text)) {
    const result = typeCharacter(s, draft, ch);
    draft = result.draft;
    outcomes.push(result.outcome);
  }
  return { draft, outcomes };
}

const temperature = spec({ mode: 'number', minValue: 16, maxValue: 28, step: 1, maxLength: 2 });

describe('number entry', () => {
  it.each([
    ['22', true],
    ['16', true],
    ['28', true],
    ['30', false], // above the range
    ['15', false], // below the range
    ['22.5', false], // off the step
  ])('%s is valid: %s', (draft, valid) => {
    expect(isValidDraft(temperature, draft)).toBe(valid);
  });

  it('refuses a third character beyond a maximum length of 2', () => {
    expect(typeAll(temperature, '223')).toEqual({
      draft: '22',
      outcomes: ['taken', 'taken', 'refused'],
    });
  });

  it.each([
    ['a minus sign alone', '-', false],
    ['a decimal point alone', '.', false],
    ['a one and a decimal point', '1.', true],
    ['minus and a point', '-.5', true],
    ['empty', '', false],
  ])('%s (%j) is valid: %s', (_name, draft, valid) => {
    expect(isValidDraft(spec({ mode: 'number' }), draft)).toBe(valid);
  });

  it.each([
    ['letters and spaces are ignored', 'a 1', '1', ['ignored', 'ignored', 'taken']],
    ['a second point is refused', '1.2.', '1.2', ['taken', 'taken', 'taken', 'refused']],
    ['a minus after a digit is refused', '5-', '5', ['taken', 'refused']],
    ['a leading minus is taken', '-4', '-4', ['taken', 'taken']],
  ])('%s', (_name, typed, draft, outcomes) => {
    expect(typeAll(spec({ mode: 'number' }), typed)).toEqual({ draft, outcomes });
  });

  it('measures the step from the minimum when there is one, else from 0', () => {
    expect(isValidDraft(spec({ mode: 'number', minValue: 0.5, step: 1 }), '2.5')).toBe(true);
    expect(isValidDraft(spec({ mode: 'number', step: 0.1 }), '0.3')).toBe(true);
    expect(isValidDraft(spec({ mode: 'number', step: 0.25 }), '0.3')).toBe(false);
    expect(isValidDraft(spec({ mode: 'number', step: 0 }), '0.3')).toBe(true);
  });
});

describe('text entry', () => {
  it.each([
    ['two letters', { minLength: 2 }, 'ab', true],
    ['one letter with spaces around it', { minLength: 2 }, ' a ', false],
    ['one character without a minimum', {}, 'a', true],
    ['only spaces', {}, '   ', false],
    ['capitals against a capitals-only pattern', { allowedPattern: '^[A-Z]+$' }, 'AB', true],
    ['small letters against a capitals-only pattern', { allowedPattern: '^[A-Z]+$' }, 'ab', false],
    ['an unanchored pattern found inside', { allowedPattern: '[0-9]' }, 'ab3', true],
    ['a pattern that does not compile', { allowedPattern: '([' }, 'ab', false],
    ['longer than the maximum', { maxLength: 3 }, 'abcd', false],
  ])('%s is valid: %s', (_name, input, draft, valid) => {
    expect(isValidDraft(spec({ mode: 'text', ...input }), draft)).toBe(valid);
  });

  it('takes any character, spaces too, until the maximum and then ignores more', () => {
    expect(typeAll(spec({ mode: 'text', maxLength: 3 }), 'a b!')).toEqual({
      draft: 'a b',
      outcomes: ['taken', 'taken', 'taken', 'ignored'],
    });
  });

  it('takes a key of several code points only when all of it fits', () => {
    const short = spec({ mode: 'text', maxLength: 2 });
    expect(typeCharacter(short, 'a', 'A\u0300')).toEqual({ draft: 'a', outcome: 'ignored' });
    expect(typeCharacter(short, '', 'A\u0300')).toEqual({ draft: 'A\u0300', outcome: 'taken' });
  });
});

describe('input spec', () => {
  it.each([
    [undefined, 18],
    [0, 1],
    [-5, 1],
    [4, 4],
    ['4', 18],
  ])('a maximum length of %j reads as %d', (maxLength, expected) => {
    expect(spec({ mode: 'text', maxLength }).maxLength).toBe(expected);
  });

  it('any other mode is never valid', () => {
    expect(isValidDraft(spec({ mode: 'date' }), '2024')).toBe(false);
    expect(typeCharacter(spec({ mode: 'date' }), '', '2').outcome).toBe('ignored');
  });

  it('an input item without an input spec has none', () => {
    expect(inputSpecOf({ id: 'i', label: 'I', interaction: { kind: 'input' } })).toBeNull();
  });
});
