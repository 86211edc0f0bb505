// Listener sets and a small snapshot store: the way every framework-free model of the Deck UI
// tells its screens that something changed.

export type Unsubscribe = () => void;

/**
 * Listeners called in the order they subscribed. A listener added or removed while the others are
 * being called takes effect from the next call. With `onError`, a listener that throws is reported
 * there and the rest still run; without it the error reaches the caller.
 */
export class Listeners<Args extends unknown[] = []> {
  private readonly set = new Set<(...args: Args) => void>();

  constructor(private readonly onError?: (error: unknown) => void) {}

  add(listener: (...args: Args) => void): Unsubscribe {
    // A wrapper keeps two subscriptions of the same function apart.
    const entry = (...args: Args): void => {
      listener(...args);
    };
    this.set.add(entry);
    return () => {
      this.set.delete(entry);
    };
  }

  get size(): number {
    return this.set.size;
  }

  notify(...args: Args): void {
    for (const listener of [...this.set]) {
      if (!this.onError) {
        listener(...args);
        continue;
      }
      try {
        listener(...args);
      } catch (error) {
        this.onError(error);
      }
    }
  }

  clear(): void {
    this.set.clear();
  }
}

/** What a screen needs of a store: its current snapshot and change notices. */
export interface Readable<S> {
  readonly getSnapshot: () => S;
  readonly subscribe: (listener: () => void) => Unsubscribe;
}

/** One immutable snapshot, replaced as a whole; listeners hear of each replacement. */
export class Store<S> implements Readable<S> {
  private snapshot: S;
  private readonly listeners = new Listeners();

  constructor(initial: S) {
    this.snapshot = initial;
  }

  readonly getSnapshot = (): S => this.snapshot;

  readonly subscribe = (listener: () => void): Unsubscribe => this.listeners.add(listener);

  /** Replaces the snapshot; the same value again notifies nobody. */
  set(next: S): void {
    if (Object.is(next, this.snapshot)) return;
    this.snapshot = next;
    this.listeners.notify();
  }

  /** A new snapshot with some members replaced. */
  update(patch: Partial<S>): void {
    this.set({ ...this.snapshot, ...patch });
  }
}

/** Member-by-member equality of two plain objects (for selectors that pick several members). */
export function shallowEqual<T>(a: T, b: T): boolean {
  if (Object.is(a, b)) return true;
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
  const keysA = Object.keys(a);
  if (keysA.length !== Object.keys(b).length) return false;
  return keysA.every(
    (key) =>
      Object.prototype.hasOwnProperty.call(b, key) &&
      Object.is((a as Record<string, unknown>)[key], (b as Record<string, unknown>)[key]),
  );
}
