import { describe, expect, it } from 'vitest';

import {
  controlSettingsKey,
  defaultControlSettings,
  isInStandby,
  readControlSettings,
  readControlSettingsRecord,
  readLegacySetup,
  readMediaBoard,
  removeLegacySetup,
  writeControlSettings,
  type ControlSettings,
} from './controlSettings';
import type { KeyValueStore } from '../shared/storage';
import { MemoryStore } from '../shared/testing/memoryStorage';

describe('reading control settings', () => {
  it.each<[string, Record<string, unknown>, Partial<ControlSettings>]>([
    ['drive power 5', { drivePower: 5 }, { drivePower: 20, maneuverPower: 20 }],
    ['drive power 57.6', { drivePower: 57.6 }, { drivePower: 58, maneuverPower: 58 }],
    ['drive power "80" as text', { drivePower: '80' }, { drivePower: 80 }],
    ['drive power "fast"', { drivePower: 'fast' }, { drivePower: 100 }],
    [
      'a manoeuvre power of its own',
      { drivePower: 60, maneuverPower: 140 },
      { maneuverPower: 100 },
    ],
    ['servo angle -3', { servoAngle: -3 }, { servoAngle: 0 }],
    ['servo angle 200.4', { servoAngle: 200.4 }, { servoAngle: 180 }],
    ['speaker volume 33.5', { speakerVolume: 33.5 }, { speakerVolume: 34 }],
    ['resolution 7', { resolution: 7 }, { resolution: 7 }],
    ['resolution 6', { resolution: 6 }, { resolution: 5 }],
    ['resolution "8"', { resolution: '8' }, { resolution: 5 }],
    ['quality level 3', { qualityLevel: 3 }, { qualityLevel: 8 }],
    ['servo position 2', { servoPosition: 2 }, { servoPosition: 2 }],
    ['servo position 3', { servoPosition: 3 }, { servoPosition: 1 }],
    ['standby as text', { isFeedPaused: 'true' }, { isFeedPaused: false }],
    ['standby', { isFeedPaused: true }, { isFeedPaused: true }],
    [
      'microphone',
      { microphoneEnabled: true, speakerEnabled: 1 },
      { microphoneEnabled: true, speakerEnabled: false },
    ],
  ])('%s', (_name, stored, expected) => {
    expect(readControlSettingsRecord(stored)).toMatchObject(expected);
  });

  it('reads lights member by member, with the older headlight powers as fall-back', () => {
    const s = readControlSettingsRecord({
      auxState: { headlight1: true, headlight2: 'on', auxlight2: true },
      lightSettings: { headlight1: 60, auxlight1: 3, auxlight2: 5 },
      headlight1Power: 25,
      headlight2Power: 50,
    });
    expect(s.auxState).toEqual({
      headlight1: true,
      headlight2: false,
      auxlight1: false,
      auxlight2: true,
    });
    expect(s.lightSettings).toEqual({
      headlight1: 100,
      headlight2: 50,
      auxlight1: 3,
      auxlight2: 1,
    });
    expect(
      readControlSettingsRecord({ lightSettings: { headlight1: 75 } }).lightSettings.headlight1,
    ).toBe(75);
  });

  it.each([
    ['missing', undefined],
    ['not JSON', '{drive'],
    ['an array', '[1,2]'],
    ['null', 'null'],
  ])('gives the defaults when the record is %s', (_name, text) => {
    const store = new MemoryStore();
    if (text !== undefined) store.setItem(controlSettingsKey('SK-1'), text);
    expect(readControlSettings('SK-1', store)).toEqual(defaultControlSettings());
  });

  it('gives the defaults when storage refuses access', () => {
    const refusing: KeyValueStore = {
      getItem: () => {
        throw new Error('SecurityError');
      },
      setItem: () => undefined,
      removeItem: () => undefined,
    };
    expect(readControlSettings('SK-1', refusing)).toEqual(defaultControlSettings());
    expect(readControlSettings('SK-1', null)).toEqual(defaultControlSettings());
    expect(isInStandby('SK-1', refusing)).toBe(false);
  });

  it('writes all twelve members and reads them back; a failed write is ignored', () => {
    const store = new MemoryStore();
    const settings: ControlSettings = {
      ...defaultControlSettings(),
      drivePower: 70,
      isFeedPaused: true,
      lightSettings: { headlight1: 25, headlight2: 100, auxlight1: 4, auxlight2: 2 },
    };
    writeControlSettings('SK-1', settings, store);
    const stored = JSON.parse(store.getItem(controlSettingsKey('SK-1'))!) as Record<
      string,
      unknown
    >;
    expect(Object.keys(stored)).toHaveLength(12);
    expect(readControlSettings('SK-1', store)).toEqual(settings);
    expect(isInStandby('SK-1', store)).toBe(true);
    store.failWrites = true;
    expect(() => {
      writeControlSettings('SK-1', defaultControlSettings(), store);
    }).not.toThrow();
  });
});

describe('standby test', () => {
  it.each([
    ['{"isFeedPaused":true}', true],
    ['{"isFeedPaused":"true"}', false],
    ['{"isFeedPaused":1}', false],
    ['[true]', false],
    ['broken', false],
  ])('%s → %s', (text, expected) => {
    const store = new MemoryStore();
    store.setItem(controlSettingsKey('SK-1'), text);
    expect(isInStandby('SK-1', store)).toBe(expected);
  });
});

describe('media board memo', () => {
  it('reads anything but p4 or s3 as no memo', () => {
    const store = new MemoryStore();
    store.setItem('tavrune.mediaBoard.v1.SK-1', '"p4"');
    expect(readMediaBoard('SK-1', store)).toBeNull();
  });
});

describe('legacy local setup', () => {
  it.each<[string, Record<string, string>, boolean]>([
    ['nothing stored', {}, false],
    ['a layout object', { 'tavrune.controlDeckLayout.v1.SK-1': '{"shortcuts":[]}' }, true],
    ['a bindings array only', { 'tavrune.controlProfileBindings.v1.SK-1': '[]' }, false],
    [
      'unparsable records',
      { 'tavrune.controlDeckLayout.v1.SK-1': '{', 'tavrune.controlProfileBindings.v1.SK-1': 'x' },
      false,
    ],
    ['only the active profiles', { 'tavrune.activeHardwareProfiles.v1.SK-1': '{}' }, false],
  ])('%s: exists %s', (_name, entries, exists) => {
    const store = new MemoryStore();
    for (const [k, v] of Object.entries(entries)) store.setItem(k, v);
    expect(readLegacySetup('SK-1', store) !== null).toBe(exists);
  });

  it('removes the three keys together', () => {
    const store = new MemoryStore();
    for (const k of ['controlDeckLayout', 'controlProfileBindings', 'activeHardwareProfiles']) {
      store.setItem(`tavrune.${k}.v1.SK-1`, '{}');
    }
    store.setItem('tavrune.controlDeckLayout.v1.SK-2', '{}');
    removeLegacySetup('SK-1', store);
    expect([...store.data.keys()]).toEqual(['tavrune.controlDeckLayout.v1.SK-2']);
  });
});
