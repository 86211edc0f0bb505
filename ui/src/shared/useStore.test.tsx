import { act, render } from '@testing-library/react';
import { describe, expect, it } from 'vitest';

import { shallowEqual, Store } from './store';
import { useStoreSelector } from './useStore';

interface State {
  readonly count: number;
  readonly label: string;
  readonly noise: number;
}

function renderCounter(store: Store<State>) {
  const renders: string[] = [];
  function Counter() {
    const view = useStoreSelector(store, (s) => ({ count: s.count, label: s.label }), shallowEqual);
    renders.push(`${view.label}:${view.count}`);
    return <span>{`${view.label}:${view.count}`}</span>;
  }
  const screen = render(<Counter />);
  return { renders, screen };
}

describe('useStoreSelector', () => {
  it('redraws when the selected part changes, not for other members', () => {
    const store = new Store<State>({ count: 0, label: 'a', noise: 0 });
    const { renders, screen } = renderCounter(store);
    expect(renders).toEqual(['a:0']);

    act(() => {
      store.update({ noise: 1 });
    });
    expect(renders).toEqual(['a:0']);

    act(() => {
      store.update({ count: 1 });
    });
    expect(renders).toEqual(['a:0', 'a:1']);
    expect(screen.container.textContent).toBe('a:1');
  });
});

describe('shallowEqual', () => {
  it.each([
    [{ a: 1 }, { a: 1 }, true],
    [{ a: 1 }, { a: 2 }, false],
    [{ a: 1 }, { a: 1, b: undefined }, false],
    [{ a: [] }, { a: [] }, false],
    [null, null, true],
    [null, {}, false],
  ])('%j ~ %j is %s', (a, b, expected) => {
    expect(shallowEqual(a, b)).toBe(expected);
  });
});
