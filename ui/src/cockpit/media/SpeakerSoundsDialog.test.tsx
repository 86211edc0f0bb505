import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import {
  SPEAKER_SOUNDS,
  SpeakerSoundsDialog,
  type SpeakerSoundsDialogProps,
} from './SpeakerSoundsDialog';

afterEach(cleanup);
beforeEach(() => {
  vi.useFakeTimers({ toFake: ['requestAnimationFrame', 'cancelAnimationFrame'] });
});
afterEach(() => {
  vi.useRealTimers();
});

function open(overrides: Partial<SpeakerSoundsDialogProps> = {}) {
  const props = {
    speakerReady: true,
    volume: 40,
    soundPlaying: false,
    microphoneLabel: '',
    onPlay: vi.fn(),
    onStop: vi.fn(),
    onClose: vi.fn(),
    ...overrides,
  };
  const view = render(<SpeakerSoundsDialog {...props} />);
  return { props, view };
}

const soundButtons = () =>
  SPEAKER_SOUNDS.map((s) => screen.getByRole<HTMLButtonElement>('button', { name: s.name }));

describe('speaker-sounds dialog', () => {
  it('lists the thirteen sound files in file-name order', () => {
    open();
    expect(SPEAKER_SOUNDS.map((s) => s.name)).toEqual([
      'click',
      'hover',
      'phone',
      'unhover',
      'wap1.1',
      'wap1.3',
      'wap1',
      'wap2.2',
      'wap2',
      'wap3',
      'wap4',
      'wap5',
      'wap7',
    ]);
    expect(screen.getByRole('heading', { name: 'SOUND FILES 13' })).toBeTruthy();
    expect(screen.getByText('System default microphone')).toBeTruthy();
  });

  it('plays a sound through the speaker and closes', () => {
    const { props } = open();
    fireEvent.click(screen.getByRole('button', { name: 'wap2' }));
    expect(props.onPlay).toHaveBeenCalledWith('/assets/sound/wap2.wav');
    expect(props.onClose).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['the speaker is not ready', { speakerReady: false }, false],
    ['the volume is 0', { volume: 0 }, true],
  ])('disables every sound while %s', (_name, overrides, note) => {
    open(overrides);
    expect(soundButtons().every((b) => b.disabled)).toBe(true);
    expect(screen.queryByText('Speaker volume is 0%. Raise it to hear sounds.') !== null).toBe(
      note,
    );
  });

  it('offers STOP SOUND only while a sound plays', () => {
    const { props, view } = open();
    const stop = () => screen.getByRole<HTMLButtonElement>('button', { name: /STOP SOUND/ });
    expect(stop().disabled).toBe(true);
    view.rerender(<SpeakerSoundsDialog {...props} soundPlaying />);
    fireEvent.click(stop());
    expect(props.onStop).toHaveBeenCalledTimes(1);
  });

  it('keeps every key inside, closes on Escape and on the backdrop', () => {
    const windowKeys = vi.fn();
    window.addEventListener('keydown', windowKeys);
    const { props } = open();
    const dialog = screen.getByRole('dialog');
    fireEvent.keyDown(dialog, { key: 'w', code: 'KeyW' });
    expect(windowKeys).not.toHaveBeenCalled();
    fireEvent.keyDown(dialog, { key: 'Escape' });
    expect(props.onClose).toHaveBeenCalledTimes(1);
    fireEvent.pointerDown(dialog);
    expect(props.onClose).toHaveBeenCalledTimes(1);
    fireEvent.pointerDown(dialog.parentElement!);
    expect(props.onClose).toHaveBeenCalledTimes(2);
    window.removeEventListener('keydown', windowKeys);
  });

  it('cycles Tab through the enabled buttons and wraps both ways', () => {
    open({ volume: 0, soundPlaying: true });
    const dialog = screen.getByRole('dialog');
    const close = screen.getByRole('button', { name: 'Close speaker sounds' });
    const stop = screen.getByRole('button', { name: /STOP SOUND/ });
    act(() => {
      vi.advanceTimersToNextFrame();
    });
    expect(document.activeElement).toBe(dialog);
    fireEvent.keyDown(dialog, { key: 'Tab' });
    expect(document.activeElement).toBe(close);
    fireEvent.keyDown(dialog, { key: 'Tab' });
    expect(document.activeElement).toBe(stop);
    fireEvent.keyDown(dialog, { key: 'Tab' });
    expect(document.activeElement).toBe(close);
    fireEvent.keyDown(dialog, { key: 'Tab', shiftKey: true });
    expect(document.activeElement).toBe(stop);
  });

  it('gives the focus back to where it was', () => {
    const speaker = document.createElement('button');
    document.body.append(speaker);
    speaker.focus();
    const { view } = open({ microphoneLabel: 'USB headset' });
    expect(screen.getByText('USB headset')).toBeTruthy();
    act(() => {
      vi.advanceTimersToNextFrame();
    });
    expect(document.activeElement).not.toBe(speaker);
    view.unmount();
    expect(document.activeElement).toBe(speaker);
    speaker.remove();
  });
});
