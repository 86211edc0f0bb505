import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { BrakeButton } from './BrakeButton';

function setup(disabled = false) {
  const calls: string[] = [];
  render(
    <BrakeButton
      braking={false}
      disabled={disabled}
      onEngage={() => calls.push('engage')}
      onRelease={() => calls.push('release')}
    />,
  );
  const button = screen.getByRole('button', { name: 'Brake and stop all movement' });
  // happy-dom has no pointer capture; the component only needs the call to exist.
  const capture = vi.fn();
  button.setPointerCapture = capture;
  return { calls, button, capture };
}

describe('BRAKE button', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  it('holds the brake while the primary mouse button is down', () => {
    const { calls, button, capture } = setup();
    fireEvent.pointerDown(button, {
      isPrimary: true,
      pointerType: 'mouse',
      button: 0,
      pointerId: 1,
    });
    expect(capture).toHaveBeenCalledWith(1);
    fireEvent.pointerUp(button, { pointerId: 1 });
    expect(calls).toEqual(['engage', 'release']);
  });

  it.each([
    ['a secondary mouse button', { isPrimary: true, pointerType: 'mouse', button: 2 }],
    ['a second finger', { isPrimary: false, pointerType: 'touch', button: 0 }],
  ])('ignores %s', (_name, init) => {
    const { calls, button } = setup();
    fireEvent.pointerDown(button, init);
    expect(calls).toEqual([]);
  });

  it('releases on cancel and on lost capture too', () => {
    const { calls, button } = setup();
    fireEvent.pointerDown(button, { isPrimary: true, pointerType: 'touch', button: 0 });
    fireEvent.pointerCancel(button);
    fireEvent.pointerDown(button, { isPrimary: true, pointerType: 'pen', button: 0 });
    fireEvent.lostPointerCapture(button);
    expect(calls).toEqual(['engage', 'release', 'engage', 'release']);
  });

  it('holds with Space or Enter while focused, ignoring auto-repeat', () => {
    const { calls, button } = setup();
    fireEvent.keyDown(button, { key: ' ', code: 'Space' });
    fireEvent.keyDown(button, { key: ' ', code: 'Space', repeat: true });
    fireEvent.keyUp(button, { key: ' ', code: 'Space' });
    fireEvent.keyDown(button, { key: 'Enter', code: 'Enter' });
    fireEvent.keyUp(button, { key: 'Enter', code: 'Enter' });
    expect(calls).toEqual(['engage', 'release', 'engage', 'release']);
  });

  it('an activation without a pointer brakes for 120 ms', () => {
    const { calls, button } = setup();
    fireEvent.click(button, { detail: 0 });
    expect(calls).toEqual(['engage']);
    act(() => {
      vi.advanceTimersByTime(119);
    });
    expect(calls).toEqual(['engage']);
    act(() => {
      vi.advanceTimersByTime(1);
    });
    expect(calls).toEqual(['engage', 'release']);
  });

  it('a pointer click does not add the assistive pulse', () => {
    const { calls, button } = setup();
    fireEvent.click(button, { detail: 1 });
    act(() => {
      vi.advanceTimersByTime(500);
    });
    expect(calls).toEqual([]);
  });

  it('suppresses the context menu', () => {
    const { button } = setup();
    const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
    button.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
  });
});
