import { describe, expect, it } from 'vitest';

import { readJson, readText, removeKey, writeText, type KeyValueStore } from './storage';
import { MemoryStore } from './testing/memoryStorage';

const refusing: KeyValueStore = {
  getItem: () => {
    throw new Error('SecurityError');
  },
  setItem: () => {
    throw new Error('QuotaExceededError');
  },
  removeItem: () => {
    throw new Error('SecurityError');
  },
};

describe('storage that never fails a screen', () => {
  it('reads, writes and removes text and JSON', () => {
    const store = new MemoryStore();
    writeText(store, 'k', '{"a":1}');
    expect(readText(store, 'k')).toBe('{"a":1}');
    expect(readJson(store, 'k')).toEqual({ a: 1 });
    removeKey(store, 'k');
    expect(readText(store, 'k')).toBeNull();
    expect(readJson(store, 'k')).toBeUndefined();
  });

  it('reads unreadable JSON as nothing stored', () => {
    const store = new MemoryStore();
    store.setItem('k', '{broken');
    expect(readJson(store, 'k')).toBeUndefined();
  });

  it.each([
    ['refused access', refusing],
    ['no storage', null],
  ])('swallows %s', (_, store) => {
    expect(readText(store, 'k')).toBeNull();
    expect(readJson(store, 'k')).toBeUndefined();
    expect(() => {
      writeText(store, 'k', 'v');
      removeKey(store, 'k');
    }).not.toThrow();
  });

  it('keeps the old value when a write fails', () => {
    const store = new MemoryStore();
    writeText(store, 'k', 'old');
    store.failWrites = true;
    writeText(store, 'k', 'new');
    expect(readText(store, 'k')).toBe('old');
  });
});
