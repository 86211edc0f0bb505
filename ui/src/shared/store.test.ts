import { describe, expect, it, vi } from 'vitest';

import { Listeners, Store } from './store';

describe('Listeners', () => {
  it('calls listeners in subscription order with the arguments', () => {
    const listeners = new Listeners<[number]>();
    const calls: string[] = [];
    listeners.add((n) => calls.push(`a${n}`));
    listeners.add((n) => calls.push(`b${n}`));
    listeners.notify(1);
    expect(calls).toEqual(['a1', 'b1']);
  });

  it('keeps two subscriptions of the same function apart', () => {
    const listeners = new Listeners();
    const listener = vi.fn();
    const first = listeners.add(listener);
    listeners.add(listener);
    first();
    listeners.notify();
    expect(listener).toHaveBeenCalledTimes(1);
    expect(listeners.size).toBe(1);
  });

  it('applies changes made during a notice from the next notice on', () => {
    const listeners = new Listeners();
    const late = vi.fn();
    const second = vi.fn();
    let removeSecond = (): void => undefined;
    listeners.add(() => {
      removeSecond();
      listeners.add(late);
    });
    removeSecond = listeners.add(second);
    listeners.notify();
    expect(second).toHaveBeenCalledTimes(1);
    expect(late).not.toHaveBeenCalled();
    listeners.notify();
    expect(second).toHaveBeenCalledTimes(1);
    expect(late).toHaveBeenCalledTimes(1);
  });

  it('lets an error through without onError, and reports it and goes on with one', () => {
    const failing = () => {
      throw new Error('broken screen');
    };
    const plain = new Listeners();
    plain.add(failing);
    expect(() => {
      plain.notify();
    }).toThrow('broken screen');

    const errors: unknown[] = [];
    const guarded = new Listeners((error) => errors.push(error));
    const after = vi.fn();
    guarded.add(failing);
    guarded.add(after);
    guarded.notify();
    expect(after).toHaveBeenCalledTimes(1);
    expect(errors).toEqual([new Error('broken screen')]);
  });
});

describe('Store', () => {
  it('replaces the snapshot and notifies, but not for the same value', () => {
    const store = new Store({ a: 1, b: 'x' });
    const listener = vi.fn();
    const unsubscribe = store.subscribe(listener);
    const first = store.getSnapshot();

    store.update({ a: 2 });
    expect(store.getSnapshot()).toEqual({ a: 2, b: 'x' });
    expect(first).toEqual({ a: 1, b: 'x' });
    expect(listener).toHaveBeenCalledTimes(1);

    store.set(store.getSnapshot());
    expect(listener).toHaveBeenCalledTimes(1);

    unsubscribe();
    store.update({ b: 'y' });
    expect(listener).toHaveBeenCalledTimes(1);
  });
});
