// Local storage that never fails a screen: quota and access errors read as "nothing stored".

function area(): Storage | null {
  try {
    return globalThis.localStorage;
  } catch {
    return null;
  }
}

export function storageGet(key: string): string | null {
  try {
    return area()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function storageSet(key: string, value: string): void {
  try {
    area()?.setItem(key, value);
  } catch {
    // storage full or refused: the value is simply not kept
  }
}

export function storageRemove(key: string): void {
  try {
    area()?.removeItem(key);
  } catch {
    // nothing to do
  }
}

export function readJsonKey(key: string): unknown {
  const raw = storageGet(key);
  if (raw === null) return undefined;
  try {
    return JSON.parse(raw) as unknown;
  } catch {
    return undefined;
  }
}
