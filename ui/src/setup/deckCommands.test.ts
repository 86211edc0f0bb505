import { describe, expect, it } from 'vitest';

import { defaultControlSettings } from './controlSettings';
import type { ProfileCommand } from '../hub/messages';
import { DeckCommands } from './deckCommands';
import type { Shortcut } from './deckSetup';
import type { HardwareProfile } from './hardwareProfiles';

const PROFILES: HardwareProfile[] = [
  { id: 'low-100', label: 'Low full' },
  { id: 'low-75' },
  { id: 'low-off' },
  { id: 'aux-2' },
  { id: 'rock-1' },
  { id: 'tilt', mode: 'servo', servo_mode: 'hold' },
  { id: 'tilt-pulse', mode: 'servo', servo_mode: 'pulse' },
  { id: 'horn', label: 'Horn' },
  { id: 'fog-on' },
  { id: 'fog-off' },
  { id: 'motion.forward' },
  { id: 'pan', mode: 'axis' },
];

const cmd = (patch: Partial<Shortcut>): Shortcut => ({
  id: 'c',
  key: 'H',
  behavior: 'trigger',
  profileId: '',
  offProfileId: '',
  label: '',
  ...patch,
});

function setup(
  options: {
    bindings?: Record<string, string>;
    shortcuts?: Shortcut[];
    level?: number;
    lowOn?: boolean;
  } = {},
) {
  const sent: ProfileCommand[] = [];
  const log: string[] = [];
  let clicks = 0;
  const flags = { allowed: true, connected: true };
  const settings = defaultControlSettings();
  settings.lightSettings.headlight1 = options.level ?? 100;
  settings.auxState.headlight1 = options.lowOn ?? false;
  const deck = new DeckCommands(
    {
      send: (c) => sent.push(c),
      connected: () => flags.connected,
      driveAllowed: () => flags.allowed,
      profiles: () => PROFILES,
      bindings: () => options.bindings ?? {},
      shortcuts: () => options.shortcuts ?? [],
      log: (t) => log.push(t),
      click: () => {
        clicks += 1;
      },
    },
    settings,
  );
  return { deck, sent, log, flags, clicks: () => clicks };
}

describe('lights', () => {
  it('switches LOW BEAM on at its level', () => {
    const t = setup({ bindings: { 'headlight_1.100': 'low-100' } });
    t.deck.toggleLight('headlight1');
    expect(t.sent).toEqual([{ profile_id: 'low-100', enabled: true }]);
    expect(t.log).toEqual(['LIGHTING // LOW BEAM ON']);
    expect(t.deck.snapshot().auxState.headlight1).toBe(true);
    expect(t.clicks()).toBe(1);
  });

  it.each<[string, Record<string, string>, ProfileCommand[], string, boolean]>([
    [
      'with an OFF profile',
      { 'headlight_1.75': 'low-75', 'headlight_1.off': 'low-off' },
      [{ profile_id: 'low-off', enabled: true }],
      'LIGHTING // LOW BEAM OFF',
      false,
    ],
    [
      'with only the level profile',
      { 'headlight_1.75': 'low-75' },
      [{ profile_id: 'low-75', enabled: false }],
      'LIGHTING // LOW BEAM OFF',
      false,
    ],
    [
      'with an OFF binding to an unknown profile',
      { 'headlight_1.75': 'low-75', 'headlight_1.off': 'gone' },
      [{ profile_id: 'low-75', enabled: false }],
      'LIGHTING // LOW BEAM OFF',
      false,
    ],
    ['with neither', {}, [], 'HARDWARE PROFILE // LOW BEAM OFF IS NOT CONFIGURED', true],
  ])('switches LOW BEAM off %s', (_name, bindings, frames, line, staysOn) => {
    const t = setup({ bindings, level: 75, lowOn: true });
    t.deck.toggleLight('headlight1');
    expect(t.sent).toEqual(frames);
    expect(t.log).toEqual([line]);
    expect(t.deck.snapshot().auxState.headlight1).toBe(staysOn);
  });

  it('refuses to switch on a level without profile and keeps the state', () => {
    const t = setup({ bindings: { 'headlight_1.100': 'unknown' } });
    t.deck.toggleLight('headlight1');
    expect(t.sent).toEqual([]);
    expect(t.log).toEqual(['HARDWARE PROFILE // LOW BEAM 100 IS NOT CONFIGURED']);
    expect(t.deck.snapshot().auxState.headlight1).toBe(false);
    expect(t.clicks()).toBe(0);
  });

  it('changes the level of a light that is on, and only records it for one that is off', () => {
    const on = setup({ bindings: { 'headlight_1.75': 'low-75' }, lowOn: true });
    on.deck.selectLightSetting('headlight1', 75);
    expect(on.sent).toEqual([{ profile_id: 'low-75', enabled: true }]);
    expect(on.log).toEqual(['LIGHTING // LOW BEAM SET TO 75']);

    const off = setup();
    off.deck.selectLightSetting('headlight1', 50);
    expect(off.sent).toEqual([]);
    expect(off.log).toEqual(['LIGHTING // LOW BEAM SET TO 50']);
    expect(off.deck.snapshot().lightSettings.headlight1).toBe(50);

    const missing = setup({ lowOn: true });
    missing.deck.selectLightSetting('headlight1', 25);
    expect(missing.log).toEqual(['HARDWARE PROFILE // LOW BEAM 25 IS NOT CONFIGURED']);
    expect(missing.deck.snapshot().lightSettings.headlight1).toBe(100);
  });

  it('does nothing for the current level, a foreign level or without drive control', () => {
    const t = setup({ bindings: { 'headlight_1.100': 'low-100' } });
    t.deck.selectLightSetting('headlight1', 100);
    t.deck.selectLightSetting('headlight1', 60);
    t.deck.selectLightSetting('auxlight1', 25);
    t.flags.allowed = false;
    t.deck.toggleLight('headlight1');
    t.deck.selectServoPosition(1);
    expect(t.sent).toEqual([]);
    expect(t.log).toEqual([]);
  });

  it('sends every switch-off message for standby, without log lines', () => {
    const t = setup({ bindings: { 'headlight_1.off': 'low-off', 'auxlight_1.2': 'aux-2' } });
    t.deck.selectLightSetting('auxlight1', 2);
    t.log.length = 0;
    t.deck.sendStandbyLightsOff();
    expect(t.sent).toEqual([
      { profile_id: 'low-off', enabled: true },
      { profile_id: 'aux-2', enabled: false },
    ]);
    expect(t.log).toEqual([]);
    expect(Object.values(t.deck.snapshot().auxState)).toEqual([false, false, false, false]);
  });
});

describe('servo', () => {
  it('selects a rocker position with the profile id alone', () => {
    const t = setup({ bindings: { 'servo.position_1': 'rock-1' } });
    t.deck.selectServoPosition(1);
    t.deck.selectServoPosition(2);
    expect(t.sent).toEqual([{ profile_id: 'rock-1' }]);
    expect(t.log).toEqual([
      'SERVO // POSITION 01 SELECTED',
      'HARDWARE PROFILE // SERVO IS NOT CONFIGURED',
    ]);
    expect(t.deck.snapshot().servoPosition).toBe(1);
  });

  it.each<[string, string, number, boolean, boolean, ProfileCommand[]]>([
    ['a hold servo', 'tilt', 90.4, true, true, [{ profile_id: 'tilt', enabled: true, value: 90 }]],
    [
      'an angle above range',
      'tilt',
      200,
      true,
      true,
      [{ profile_id: 'tilt', enabled: true, value: 180 }],
    ],
    ['a pulse servo', 'tilt-pulse', 90, true, true, []],
    ['an unknown profile', 'gone', 90, true, true, []],
    ['no drive control', 'tilt', 90, false, true, []],
    ['a link that is down', 'tilt', 90, true, false, []],
  ])('sends a slider angle for %s', (_name, profile, angle, allowed, connected, frames) => {
    const t = setup();
    t.flags.allowed = allowed;
    t.flags.connected = connected;
    t.deck.sendServoAngle(profile, angle);
    expect(t.sent).toEqual(frames);
  });
});

describe('keyboard commands', () => {
  const press = { repeat: false };

  it('runs a trigger on press only, and logs it', () => {
    const t = setup({ shortcuts: [cmd({ profileId: 'horn' })] });
    expect(t.deck.handleShortcutKeyDown(press, 'H')).toBe(true);
    expect(t.deck.handleShortcutKeyDown({ repeat: true }, 'H')).toBe(true);
    expect(t.deck.handleShortcutKeyUp(press, 'H')).toBe(true);
    expect(t.sent).toEqual([{ profile_id: 'horn', enabled: true }]);
    expect(t.log).toEqual(['CUSTOM CONTROL // Horn']);
  });

  it('does not match with Ctrl, Alt or Meta held, nor another key', () => {
    const t = setup({ shortcuts: [cmd({ profileId: 'horn' })] });
    expect(t.deck.handleShortcutKeyDown({ ctrlKey: true }, 'H')).toBe(false);
    expect(t.deck.handleShortcutKeyDown({ altKey: true }, 'H')).toBe(false);
    expect(t.deck.handleShortcutKeyDown({ metaKey: true }, 'H')).toBe(false);
    expect(t.deck.handleShortcutKeyDown(press, 'J')).toBe(false);
    expect(t.sent).toEqual([]);
  });

  it('runs a hold profile off at release', () => {
    const t = setup({ shortcuts: [cmd({ behavior: 'hold', profileId: 'horn' })] });
    t.deck.handleShortcutKeyDown(press, 'H');
    expect(t.deck.pressedShortcutKeys()).toEqual(new Set(['H']));
    t.deck.handleShortcutKeyUp(press, 'H');
    expect(t.sent).toEqual([
      { profile_id: 'horn', enabled: true },
      { profile_id: 'horn', enabled: false },
    ]);
  });

  it('runs a held profile off when presses are released, and the later release sends nothing', () => {
    const t = setup({ shortcuts: [cmd({ behavior: 'hold', profileId: 'horn' })] });
    t.deck.handleShortcutKeyDown(press, 'H');
    t.flags.allowed = false;
    t.deck.releaseShortcutPresses();
    expect(t.deck.handleShortcutKeyUp(press, 'H')).toBe(true);
    expect(t.sent).toEqual([
      { profile_id: 'horn', enabled: true },
      { profile_id: 'horn', enabled: false },
    ]);
  });

  it('latches and unlatches a toggle, sending the OFF profile enabled', () => {
    const t = setup({
      shortcuts: [
        cmd({ id: 'fog', behavior: 'toggle', profileId: 'fog-on', offProfileId: 'fog-off' }),
      ],
    });
    t.deck.handleShortcutKeyDown(press, 'H');
    expect(t.deck.activeShortcutIds()).toEqual(new Set(['fog']));
    t.deck.handleShortcutKeyUp(press, 'H');
    t.deck.handleShortcutKeyDown(press, 'H');
    expect(t.deck.activeShortcutIds()).toEqual(new Set());
    expect(t.sent).toEqual([
      { profile_id: 'fog-on', enabled: true },
      { profile_id: 'fog-off', enabled: true },
    ]);
  });

  it('does nothing for a toggle with only its ON profile, but still consumes the key', () => {
    const t = setup({ shortcuts: [cmd({ behavior: 'toggle', profileId: 'fog-on' })] });
    expect(t.deck.handleShortcutKeyDown(press, 'H')).toBe(true);
    t.deck.handleShortcutKeyUp(press, 'H');
    expect(t.deck.handleShortcutKeyDown(press, 'H')).toBe(true);
    expect(t.sent).toEqual([]);
  });

  it.each([
    ['a drive profile', 'motion.forward'],
    ['an axis profile', 'pan'],
    ['a profile not in the current list', 'gone'],
  ])('never runs %s', (_name, profileId) => {
    const t = setup({ shortcuts: [cmd({ profileId })] });
    expect(t.deck.handleShortcutKeyDown(press, 'H')).toBe(true);
    expect(t.sent).toEqual([]);
  });

  it('sends nothing while the link is down or drive control is not allowed', () => {
    const t = setup({
      shortcuts: [
        cmd({ profileId: 'horn' }),
        cmd({ id: 'd', key: 'J', behavior: 'hold', profileId: 'horn' }),
      ],
    });
    t.flags.connected = false;
    t.deck.handleShortcutKeyDown(press, 'H');
    t.flags.connected = true;
    t.flags.allowed = false;
    t.deck.handleShortcutKeyDown(press, 'J');
    t.deck.handleShortcutKeyUp(press, 'J');
    expect(t.sent).toEqual([]);
  });

  it('clears latches without sending', () => {
    const t = setup({
      shortcuts: [
        cmd({ id: 'fog', behavior: 'toggle', profileId: 'fog-on', offProfileId: 'fog-off' }),
      ],
    });
    t.deck.handleShortcutKeyDown(press, 'H');
    t.deck.clearLatchedShortcuts();
    expect(t.deck.activeShortcutIds().size).toBe(0);
    expect(t.sent).toHaveLength(1);
  });

  it('lists commands with a profile for the HUD with their display labels', () => {
    const t = setup({
      shortcuts: [
        cmd({ id: 'a', key: 'B', profileId: 'horn', label: '  Beep ' }),
        cmd({ id: 'b', key: 'C', profileId: 'horn' }),
        cmd({ id: 'c', key: 'E', profileId: 'gone' }),
        cmd({ id: 'd', key: 'F' }),
      ],
    });
    expect(t.deck.visibleShortcuts().map((s) => [s.key, s.label])).toEqual([
      ['B', 'Beep'],
      ['C', 'Horn'],
      ['E', 'gone'],
    ]);
  });
});
