import { describe, expect, it } from 'vitest';

import { isRecord, isStringArray, readNumber } from './json';

describe('JSON guards', () => {
  it.each([
    [{}, true],
    [{ a: 1 }, true],
    [Object.create(null), true],
    [null, false],
    [[], false],
    ['{}', false],
    [undefined, false],
    [7, false],
  ])('isRecord(%j) is %s', (value, expected) => {
    expect(isRecord(value)).toBe(expected);
  });

  it.each([
    [[], true],
    [['a', ''], true],
    [['a', 1], false],
    [[null], false],
    ['a', false],
    [{ 0: 'a', length: 1 }, false],
  ])('isStringArray(%j) is %s', (value, expected) => {
    expect(isStringArray(value)).toBe(expected);
  });

  it.each([
    [3, 3],
    [-0.5, -0.5],
    [' 42 ', 42],
    ['1e3', 1000],
    ['', null],
    ['   ', null],
    ['12px', null],
    [Number.NaN, null],
    [Number.POSITIVE_INFINITY, null],
    ['Infinity', null],
    [true, null],
    [null, null],
    [[1], null],
  ])('readNumber(%j) is %s', (value, expected) => {
    expect(readNumber(value)).toBe(expected);
  });
});
