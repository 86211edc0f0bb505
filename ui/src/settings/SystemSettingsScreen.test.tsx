import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { DeviceSource } from './microphones';
import { SystemSettingsScreen } from './SystemSettingsScreen';
import { defaultSystemSettings, type SystemSettings } from './systemSettings';

afterEach(cleanup);

/** A device list the test changes, announcing each change like the platform does. */
function deviceSource(initial: { deviceId: string; label: string; kind: string }[]) {
  let list = initial;
  const listeners = new Set<() => void>();
  const source: DeviceSource = {
    enumerateDevices: () => Promise.resolve(list),
    addEventListener: (_type, l) => listeners.add(l),
    removeEventListener: (_type, l) => listeners.delete(l),
  };
  const change = async (next: typeof initial) => {
    list = next;
    await act(async () => {
      for (const l of listeners) l();
      await Promise.resolve();
    });
  };
  return { source, change };
}

function setup(initial: Partial<SystemSettings> = {}, devices: DeviceSource | null = null) {
  const log: string[] = [];
  const audio = {
    musicEnabled: true,
    musicVolume: 0.5,
    volumeLog: [] as number[],
    _sfx: true,
    get sfxEnabled() {
      return this._sfx;
    },
    set sfxEnabled(v: boolean) {
      log.push(`sfx ${v ? 'on' : 'off'}`);
      this._sfx = v;
    },
    _sfxVolume: 1,
    get sfxVolume() {
      return this._sfxVolume;
    },
    set sfxVolume(v: number) {
      log.push(`sfx level ${v}`);
      this._sfxVolume = v;
    },
  };
  const cues = {
    // The click is audible only while effects are on.
    playClick: vi.fn(() => {
      log.push(audio.sfxEnabled ? 'click heard' : 'click silent');
    }),
    playHover: vi.fn(),
    playUnhover: vi.fn(),
  };
  const stored: SystemSettings[] = [];
  function Harness() {
    const [settings, setSettings] = useState<SystemSettings>({
      ...defaultSystemSettings('http://hub.test'),
      ...initial,
    });
    return (
      <SystemSettingsScreen
        settings={settings}
        onChange={(key, value) => {
          setSettings((prev) => {
            const next = { ...prev, [key]: value };
            stored.push(next);
            return next;
          });
        }}
        onBack={vi.fn()}
        cues={cues}
        audio={audio}
        devices={devices}
      />
    );
  }
  render(<Harness />);
  return { log, audio, cues, stored, last: () => stored.at(-1) };
}

describe('SYSTEM SETTINGS audio', () => {
  it('plays the click before effects fall silent and after they come back', () => {
    const { log, last } = setup();
    const effects = screen.getByRole('switch', { name: 'Enable interface sound effects' });
    fireEvent.click(effects);
    expect(log).toEqual(['click heard', 'sfx off']);
    expect(last()?.sfxEnabled).toBe(false);
    expect(effects.getAttribute('aria-checked')).toBe('false');
    expect(screen.getAllByText('MUTED')).toHaveLength(1);
    fireEvent.click(effects);
    expect(log).toEqual(['click heard', 'sfx off', 'sfx on', 'click heard']);
    expect(last()?.sfxEnabled).toBe(true);
  });

  it('sets the effects level on every movement and clicks when the slider is released', () => {
    const { log, last, cues } = setup();
    const slider = screen.getByRole('slider', { name: 'Sound effects volume' });
    fireEvent.change(slider, { target: { value: '50' } });
    expect(log).toEqual(['sfx level 0.5']);
    expect(last()?.sfxVolume).toBe(50);
    expect(slider.getAttribute('aria-valuetext')).toBe('50 percent');
    expect(cues.playClick).not.toHaveBeenCalled();
    fireEvent.pointerUp(slider);
    fireEvent.keyUp(slider, { key: 'ArrowLeft' });
    fireEvent.keyUp(slider, { key: 'End' });
    fireEvent.keyUp(slider, { key: 'a' });
    expect(cues.playClick).toHaveBeenCalledTimes(3);
  });

  it('switches music on the manager at once and stores it', () => {
    const { audio, last, cues } = setup();
    fireEvent.click(screen.getByRole('switch', { name: 'Enable background music' }));
    expect(audio.musicEnabled).toBe(false);
    expect(last()?.musicEnabled).toBe(false);
    expect(cues.playClick).toHaveBeenCalledTimes(1);
    fireEvent.change(screen.getByRole('slider', { name: 'Music volume' }), {
      target: { value: '7' },
    });
    expect(audio.musicVolume).toBeCloseTo(0.07);
    expect(last()?.musicVolume).toBe(7);
  });
});

describe('SYSTEM SETTINGS microphone', () => {
  const optionTexts = () =>
    screen.getAllByRole<HTMLOptionElement>('option').map((o) => o.textContent);
  const select = () => screen.getByRole<HTMLSelectElement>('combobox', { name: 'INPUT DEVICE' });

  it('keeps an unplugged choice selected, shown as disconnected, and follows device changes', async () => {
    const { source, change } = deviceSource([
      { deviceId: 'desk', label: 'Desk mic', kind: 'audioinput' },
      { deviceId: '', label: 'hidden', kind: 'audioinput' },
      { deviceId: 'cam', label: '', kind: 'audioinput' },
      { deviceId: 'spk', label: 'Speakers', kind: 'audiooutput' },
    ]);
    const { last } = setup({}, source);
    await act(async () => {
      await Promise.resolve();
    });
    expect(optionTexts()).toEqual(['System default', 'Desk mic', 'Microphone 2']);

    fireEvent.change(select(), { target: { value: 'desk' } });
    expect(last()).toMatchObject({
      desktopMicrophoneId: 'desk',
      desktopMicrophoneLabel: 'Desk mic',
    });

    await change([{ deviceId: 'cam', label: '', kind: 'audioinput' }]);
    expect(optionTexts()).toEqual(['System default', 'Desk mic (disconnected)', 'Microphone 1']);
    expect(select().value).toBe('desk');

    fireEvent.change(select(), { target: { value: 'cam' } });
    expect(last()).toMatchObject({
      desktopMicrophoneId: 'cam',
      desktopMicrophoneLabel: 'Selected microphone',
    });
    fireEvent.change(select(), { target: { value: '' } });
    expect(last()).toMatchObject({ desktopMicrophoneId: '', desktopMicrophoneLabel: '' });
  });

  it('names a stored choice without a label "Selected microphone"', async () => {
    const { source } = deviceSource([]);
    setup({ desktopMicrophoneId: 'gone', desktopMicrophoneLabel: '' }, source);
    await act(async () => {
      await Promise.resolve();
    });
    expect(optionTexts()).toEqual(['System default', 'Selected microphone (disconnected)']);
  });

  it('shows only the system default when the platform has no device list or reading fails', async () => {
    setup({ desktopMicrophoneId: 'x', desktopMicrophoneLabel: 'Old' }, null);
    expect(optionTexts()).toEqual(['System default']);
    cleanup();
    const failing: DeviceSource = {
      enumerateDevices: () => Promise.reject(new Error('denied')),
      addEventListener: () => undefined,
      removeEventListener: () => undefined,
    };
    setup({}, failing);
    await act(async () => {
      await Promise.resolve();
    });
    expect(optionTexts()).toEqual(['System default']);
  });
});

describe('SYSTEM SETTINGS header', () => {
  it('names the storage badge for screen readers on an element that carries a role', () => {
    setup();
    const badge = screen.getByRole('note', { name: 'Settings use local device storage' });
    expect(badge.textContent).toContain('DEVICE STORAGE');
  });
});

describe('SYSTEM SETTINGS connection and display', () => {
  it('stores every keystroke of the hub address unchanged and the scanline switch', () => {
    const { last, cues } = setup();
    const field = screen.getByRole<HTMLInputElement>('textbox', { name: 'CONTROL HUB URL' });
    expect(field.value).toBe('http://hub.test');
    expect(field.getAttribute('spellcheck')).toBe('false');
    fireEvent.change(field, { target: { value: ' not validated ' } });
    expect(last()?.hubUrl).toBe(' not validated ');
    fireEvent.change(field, { target: { value: '' } });
    expect(last()?.hubUrl).toBe('');
    fireEvent.click(screen.getByRole('switch', { name: 'Enable camera CRT scanline overlay' }));
    expect(last()?.crtOverlay).toBe(false);
    expect(cues.playClick).toHaveBeenCalledTimes(1);
  });
});
