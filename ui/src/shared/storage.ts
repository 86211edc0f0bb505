// Local and session storage that never fails a screen: no storage, a full quota or refused access
// all read as "nothing stored", and a write that fails is simply not kept. Readers take the store
// as a parameter so that tests pass an in-memory one.

export interface KeyValueStore {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

/** The page's local storage, or null where the page may not use it. */
export function browserStorage(): KeyValueStore | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

/** The page's per-run session storage, or null where the page may not use it. */
export function browserSessionStorage(): KeyValueStore | null {
  try {
    return typeof sessionStorage === 'undefined' ? null : sessionStorage;
  } catch {
    return null;
  }
}

export function readText(store: Pick<KeyValueStore, 'getItem'> | null, key: string): string | null {
  try {
    return store ? store.getItem(key) : null;
  } catch {
    return null;
  }
}

export function writeText(
  store: Pick<KeyValueStore, 'setItem'> | null,
  key: string,
  value: string,
): void {
  try {
    store?.setItem(key, value);
  } catch {
    // Full or refused storage: the screen keeps working with its live values.
  }
}

export function removeKey(store: Pick<KeyValueStore, 'removeItem'> | null, key: string): void {
  try {
    store?.removeItem(key);
  } catch {
    // Same as above.
  }
}

/** Parses stored JSON; undefined when missing or unreadable. */
export function readJson(store: Pick<KeyValueStore, 'getItem'> | null, key: string): unknown {
  const text = readText(store, key);
  if (text === null) return undefined;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return undefined;
  }
}
