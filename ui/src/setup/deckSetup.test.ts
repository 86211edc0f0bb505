import { describe, expect, it } from 'vitest';

import {
  deckSetupToWire,
  EMPTY_DECK_SETUP,
  KEY_ALPHABET,
  migrateLegacySetup,
  parseDeckSetup,
  sameDeckSetup,
  staleProfileIds,
  type DeckSetup,
  type Shortcut,
} from './deckSetup';
import {
  holdsAngle,
  isAssignable,
  readActiveProfiles,
  readProfileCatalogue,
} from './hardwareProfiles';

const shortcut = (patch: Partial<Record<string, unknown>> = {}): Record<string, unknown> => ({
  id: 'horn',
  key: 'H',
  behavior: 'trigger',
  profile_id: 'horn-on',
  off_profile_id: '',
  label: 'Horn',
  ...patch,
});

describe('parseDeckSetup', () => {
  it.each([null, [], 'text', 3])('reads %j as no setup', (value) => {
    expect(parseDeckSetup(value)).toBeNull();
  });

  it('reads an empty object as the empty setup', () => {
    expect(parseDeckSetup({})).toEqual(EMPTY_DECK_SETUP);
  });

  it.each([
    [7, 7],
    [0, 0],
    [-1, 0],
    [1.5, 0],
    ['4', 0],
    [2 ** 53, 0],
  ])('reads revision %j as %i', (revision, expected) => {
    expect(parseDeckSetup({ revision })!.revision).toBe(expected);
  });

  it.each([
    [{ servo: 'servo-slider' }, 'servo-slider'],
    [{ servo: 'slider' }, 'native'],
    ['servo-slider', 'native'],
  ])('reads widgets %j as %s', (widgets, expected) => {
    expect(parseDeckSetup({ widgets })!.servoWidget).toBe(expected);
  });

  it('keeps only known bindings with usable profile ids, preferring the new names', () => {
    const setup = parseDeckSetup({
      bindings: {
        headlight_1: 'old-low',
        'headlight_1.100': 'new-low',
        headlight_2: 'old-high',
        auxlight_1: '',
        'motion.forward': 'x'.repeat(129),
        'motion.reverse': 'x'.repeat(128),
        'servo.angle': 12,
        'camera.tilt': 'tilt',
      },
    })!;
    expect(setup.bindings).toEqual({
      'motion.reverse': 'x'.repeat(128),
      'headlight_1.100': 'new-low',
      'headlight_2.100': 'old-high',
    });
    // Writing back never uses the older names.
    expect(deckSetupToWire(setup).bindings).toEqual({
      'motion.reverse': 'x'.repeat(128),
      'headlight_1.100': 'new-low',
      'headlight_2.100': 'old-high',
    });
  });

  it.each<[string, Record<string, unknown>[], string[]]>([
    ['a valid command', [shortcut()], ['horn']],
    ['a drive key', [shortcut({ key: 'W' })], []],
    ['A, S and D', ['A', 'S', 'D'].map((key, i) => shortcut({ id: `c${i}`, key })), []],
    ['a lower-case letter', [shortcut({ key: 'h' })], []],
    ['two characters', [shortcut({ key: 'HH' })], []],
    ['a repeated key, even with another id', [shortcut(), shortcut({ id: 'other' })], ['horn']],
    ['a repeated id', [shortcut(), shortcut({ key: 'J' })], ['horn']],
    ['an id with a space', [shortcut({ id: 'my horn' })], []],
    ['an id starting with a dash', [shortcut({ id: '-horn' })], []],
    ['a 64-character id', [shortcut({ id: 'a'.repeat(64) })], ['a'.repeat(64)]],
    ['a 65-character id', [shortcut({ id: 'a'.repeat(65) })], []],
    [
      'a bad first entry does not use up its key',
      [shortcut({ id: '!' }), shortcut({ id: 'ok' })],
      ['ok'],
    ],
  ])('keyboard commands: %s', (_name, shortcuts, ids) => {
    expect(parseDeckSetup({ shortcuts })!.shortcuts.map((s) => s.id)).toEqual(ids);
  });

  it('keeps the first 32 valid commands', () => {
    const many = Array.from(KEY_ALPHABET).map((key, i) => shortcut({ id: `c${i}`, key }));
    many.push(shortcut({ id: 'c32', key: 'B' }));
    expect(parseDeckSetup({ shortcuts: many })!.shortcuts).toHaveLength(32);
  });

  it('reads the members of a command leniently', () => {
    const [s] = parseDeckSetup({
      shortcuts: [
        shortcut({
          behavior: 'latch',
          profile_id: 'p'.repeat(129),
          off_profile_id: 5,
          label: 'L'.repeat(60),
        }),
      ],
    })!.shortcuts;
    expect(s).toEqual({
      id: 'horn',
      key: 'H',
      behavior: 'trigger',
      profileId: '',
      offProfileId: '',
      label: 'L'.repeat(48),
    });
  });
});

const base: DeckSetup = {
  revision: 3,
  servoWidget: 'servo-slider',
  bindings: { 'servo.angle': 'tilt', 'motion.forward': 'fwd' },
  shortcuts: [
    {
      id: 'a',
      key: 'B',
      behavior: 'toggle',
      profileId: 'on',
      offProfileId: 'off',
      label: ' Fog\t',
    },
    { id: 'b', key: 'C', behavior: 'hold', profileId: 'horn', offProfileId: '', label: '' },
  ],
};

describe('deckSetupToWire and sameDeckSetup', () => {
  it('writes members in the fixed order without the revision', () => {
    const wire = deckSetupToWire(base);
    expect(JSON.stringify(wire)).toBe(
      JSON.stringify({
        widgets: { servo: 'servo-slider' },
        bindings: { 'motion.forward': 'fwd', 'servo.angle': 'tilt' },
        control_keys: {},
        shortcuts: [
          {
            id: 'a',
            key: 'B',
            behavior: 'toggle',
            profile_id: 'on',
            off_profile_id: 'off',
            label: 'Fog',
          },
          {
            id: 'b',
            key: 'C',
            behavior: 'hold',
            profile_id: 'horn',
            off_profile_id: '',
            label: '',
          },
        ],
      }),
    );
  });

  it.each<[string, DeckSetup, boolean]>([
    ['another revision', { ...base, revision: 9 }, true],
    [
      'a label with spaces and a tab at its ends',
      { ...base, shortcuts: [{ ...base.shortcuts[0]!, label: '  Fog' }, base.shortcuts[1]!] },
      true,
    ],
    [
      'the same bindings in another order',
      { ...base, bindings: { 'motion.forward': 'fwd', 'servo.angle': 'tilt' } },
      true,
    ],
    ['reordered commands', { ...base, shortcuts: [...base.shortcuts].reverse() }, false],
    ['another widget', { ...base, servoWidget: 'native' }, false],
    ['an unbound binding', { ...base, bindings: { 'servo.angle': 'tilt' } }, false],
  ])('%s: same = %s', (_name, other, same) => {
    expect(sameDeckSetup(base, other)).toBe(same);
  });

  it('round-trips through the wire form', () => {
    const again = parseDeckSetup({ revision: 3, ...deckSetupToWire(base) })!;
    expect(sameDeckSetup(again, base)).toBe(true);
    expect(again.revision).toBe(3);
  });
});

describe('staleProfileIds', () => {
  it('lists unknown ids once, in order of first use', () => {
    const setup: DeckSetup = {
      ...base,
      bindings: { 'motion.forward': 'gone', 'servo.angle': 'tilt', 'motion.left': 'gone' },
      shortcuts: [
        { id: 'a', key: 'B', behavior: 'toggle', profileId: 'on', offProfileId: 'lost', label: '' },
        { id: 'b', key: 'C', behavior: 'hold', profileId: '', offProfileId: '', label: '' },
      ],
    };
    expect(staleProfileIds(setup, [{ id: 'tilt' }, { id: 'on' }])).toEqual(['gone', 'lost']);
  });
});

describe('hardware profiles', () => {
  it('reads the catalogue strictly per member', () => {
    expect(
      readProfileCatalogue([
        { id: 'a', label: 'A', mode: 'servo', servo_mode: 'hold', duration_ms: 0 },
        { id: 'a', label: 'again' },
        { id: '' },
        'b',
        { id: 'c', label: 3, servo_mode: 'HOLD', duration_ms: 'NaN' },
      ]),
    ).toEqual([
      { id: 'a', label: 'A', mode: 'servo', servo_mode: 'hold', duration_ms: 0 },
      { id: 'c' },
    ]);
    expect(readProfileCatalogue({ id: 'a' })).toEqual([]);
  });

  it('takes active profiles with a text id as received', () => {
    expect(readActiveProfiles([{ id: 'a', extra: 1 }, { id: 2 }, null])).toEqual([
      { id: 'a', extra: 1 },
    ]);
  });

  it.each([
    [{ id: 'lamp' }, true, false],
    [{ id: 'motion.forward' }, false, false],
    [{ id: 'pan', mode: 'axis' }, false, false],
    [{ id: 'tilt', mode: 'servo' }, true, true],
    [{ id: 'tilt', mode: 'servo', servo_mode: 'pulse' as const }, true, false],
    [{ id: 'tilt', mode: 'servo', duration_ms: 200 }, true, false],
    [{ id: 'tilt', mode: 'servo', duration_ms: -1 }, true, true],
  ])('%j: assignable %s, holds an angle %s', (profile, assignable, angle) => {
    expect(isAssignable(profile)).toBe(assignable);
    expect(holdsAngle(profile)).toBe(angle);
  });
});

describe('migrateLegacySetup', () => {
  const catalogue = [
    { id: 'low' },
    { id: 'aux' },
    { id: 'tilt', mode: 'servo' },
    { id: 'horn' },
    { id: 'motion.forward' },
    { id: 'pan', mode: 'axis' },
  ];
  let n = 0;
  const uuid = (): string => `uuid-${++n}`;

  it('converts known bindings, the slider and keyboard commands', () => {
    n = 0;
    const setup = migrateLegacySetup(
      {
        bindings: {
          'headlight_1.100': 'low',
          'headlight_1.75': 'unknown',
          headlight_2: 'low',
          'auxlight_1.1': 'low',
          auxlight_1: 'aux',
          'servo.angle': 'horn',
        },
        layout: {
          widgets: { servo: { kind: 'servo-slider', profileId: 'tilt' } },
          shortcuts: [
            {
              id: 'ok',
              key: 'H',
              profileId: 'horn',
              offProfileId: 'pan',
              behavior: 'hold',
              label: 'A\u0007B',
            },
            { id: 'bad id', key: 'J', profileId: 'motion.forward', behavior: 'x' },
            { id: 'ok', key: 'K', profileId: 'gone' },
            { id: 'dupkey', key: 'H' },
            { key: 'W' },
          ],
        },
      },
      catalogue,
      uuid,
    );
    expect(setup).toEqual({
      revision: 0,
      servoWidget: 'servo-slider',
      bindings: { 'headlight_1.100': 'low', 'auxlight_1.1': 'aux', 'servo.angle': 'horn' },
      shortcuts: [
        { id: 'ok', key: 'H', behavior: 'hold', profileId: 'horn', offProfileId: '', label: 'AB' },
        { id: 'uuid-1', key: 'J', behavior: 'trigger', profileId: '', offProfileId: '', label: '' },
        { id: 'uuid-2', key: 'K', behavior: 'trigger', profileId: '', offProfileId: '', label: '' },
      ],
    });
  });

  it('gives none when nothing usable remains', () => {
    expect(
      migrateLegacySetup({ bindings: { 'headlight_1.100': 'unknown' }, layout: {} }, catalogue),
    ).toBeNull();
    expect(migrateLegacySetup({ bindings: undefined, layout: undefined }, catalogue)).toBeNull();
  });

  it('keeps a lone slider widget', () => {
    expect(
      migrateLegacySetup(
        { bindings: undefined, layout: { widgets: { servo: { kind: 'servo-slider' } } } },
        [],
      ),
    ).toEqual({
      revision: 0,
      servoWidget: 'servo-slider',
      bindings: {},
      shortcuts: [] as Shortcut[],
    });
  });
});
