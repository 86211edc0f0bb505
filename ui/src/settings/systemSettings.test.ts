import { describe, expect, it } from 'vitest';
import {
  SYSTEM_SETTINGS_KEY,
  defaultSystemSettings,
  parseSystemSettings,
  readSystemSettings,
  writeSystemSettings,
  type SystemSettings,
} from './systemSettings';

const HUB = 'https://hub.example.net';
const defaults = defaultSystemSettings(HUB);

describe('system settings read rules', () => {
  it.each<[string, Record<string, unknown>, Partial<SystemSettings>]>([
    ['a fractional level rounds', { musicVolume: 57.6 }, { musicVolume: 58 }],
    ['a level as text is not a number', { musicVolume: '80' }, { musicVolume: 50 }],
    ['a level above 100 clamps', { musicVolume: 140 }, { musicVolume: 100 }],
    ['a negative level clamps', { sfxVolume: -3 }, { sfxVolume: 0 }],
    ['a level of 99.5 rounds up', { sfxVolume: 99.5 }, { sfxVolume: 100 }],
    ['a level of null is not a number', { sfxVolume: null }, { sfxVolume: 100 }],
    ['an empty hub address stays empty', { hubUrl: '' }, { hubUrl: '' }],
    ['any hub text is kept as typed', { hubUrl: ' not a url ' }, { hubUrl: ' not a url ' }],
    ['a hub address that is not text', { hubUrl: 5 }, { hubUrl: HUB }],
    ['switches must be booleans', { crtOverlay: 'false', musicEnabled: 0 }, {}],
    [
      'switches read as stored',
      { crtOverlay: false, musicEnabled: false, sfxEnabled: false },
      { crtOverlay: false, musicEnabled: false, sfxEnabled: false },
    ],
    [
      'microphone texts',
      { desktopMicrophoneId: 'abc', desktopMicrophoneLabel: 'USB MIC' },
      { desktopMicrophoneId: 'abc', desktopMicrophoneLabel: 'USB MIC' },
    ],
    [
      'microphone members that are not text',
      { desktopMicrophoneId: null, desktopMicrophoneLabel: 3 },
      {},
    ],
    ['unknown members are ignored', { volume: 3, extra: true }, {}],
  ])('%s', (_, stored, expected) => {
    expect(parseSystemSettings(JSON.stringify(stored), HUB)).toEqual({ ...defaults, ...expected });
  });

  it.each([
    ['nothing stored', null],
    ['a JSON array', '[1,2]'],
    ['a number', '42'],
    ['null', 'null'],
    ['a text', '"hello"'],
    ['broken JSON', '{"musicVolume":'],
  ])('%s reads as all defaults', (_, text) => {
    expect(parseSystemSettings(text, HUB)).toEqual(defaults);
  });

  it('uses the defaults when storage cannot be read', () => {
    const broken = {
      getItem: () => {
        throw new Error('denied');
      },
      setItem: () => undefined,
    };
    expect(readSystemSettings(HUB, broken)).toEqual(defaults);
    expect(readSystemSettings(HUB, null)).toEqual(defaults);
  });

  it('writes all eight members and reads them back, ignoring a failed write', () => {
    const store = new Map<string, string>();
    const storage = {
      getItem: (k: string) => store.get(k) ?? null,
      setItem: (k: string, v: string) => store.set(k, v),
    };
    const changed: SystemSettings = {
      ...defaults,
      hubUrl: '',
      musicVolume: 12,
      sfxEnabled: false,
      desktopMicrophoneId: 'id-1',
      desktopMicrophoneLabel: 'Desk mic',
    };
    writeSystemSettings({ ...changed, extra: 1 } as SystemSettings, storage);
    expect(Object.keys(JSON.parse(store.get(SYSTEM_SETTINGS_KEY)!) as object).sort()).toEqual(
      Object.keys(defaults).sort(),
    );
    expect(readSystemSettings('other', storage)).toEqual(changed);
    const full = {
      getItem: () => null,
      setItem: () => {
        throw new Error('quota');
      },
    };
    expect(() => {
      writeSystemSettings(changed, full);
    }).not.toThrow();
  });
});
