import { describe, expect, it } from 'vitest';
import {
  dispatchKeyDown,
  dispatchKeyUp,
  focusKindOf,
  type FocusKind,
  type KeyDispatchPorts,
} from './keyDispatch';
import { keyName } from './keys';

interface World {
  speaker: boolean;
  setup: boolean;
  lanyxKeys: boolean;
  lanyxShown: boolean;
  focus: FocusKind;
  shortcutKeys: Set<string>;
}

function harness(over: Partial<World> = {}) {
  const world: World = {
    speaker: false,
    setup: false,
    lanyxKeys: false,
    lanyxShown: false,
    focus: 'other',
    shortcutKeys: new Set(),
    ...over,
  };
  const calls: string[] = [];
  const ports: KeyDispatchPorts = {
    speakerDialogOpen: () => world.speaker,
    setupDialogOpen: () => world.setup,
    closeSetupDialog: () => calls.push('closeSetup'),
    lanyxTakesKeys: () => world.lanyxKeys,
    lanyxKeyDown: (_e, name, editable) => {
      calls.push(`lanyx:${name}:${editable}`);
      return !editable;
    },
    lanyxShown: () => world.lanyxShown,
    lanyxReleaseSoftKey: (name) => calls.push(`lanyxRelease:${name}`),
    focus: () => world.focus,
    leave: () => calls.push('leave'),
    shortcutKeyDown: (_e, name) => {
      if (!world.shortcutKeys.has(name)) return false;
      calls.push(`shortcutDown:${name}`);
      return true;
    },
    shortcutKeyUp: (_e, name) => {
      if (!world.shortcutKeys.has(name)) return false;
      calls.push(`shortcutUp:${name}`);
      return true;
    },
    isShortcutKey: (name) => world.shortcutKeys.has(name),
    engageBrake: () => calls.push('brake'),
    releaseBrake: () => calls.push('unbrake'),
    startDirection: (d, s) => calls.push(`start:${d}:${s}`),
    stopDirection: (d, s) => calls.push(`stop:${d}:${s}`),
  };
  return { world, calls, ports };
}

const key = (k: string, code: string, repeat = false) => ({ key: k, code, repeat });
const W = key('w', 'KeyW');
const UP = key('ArrowUp', 'ArrowUp');
const SPACE = key(' ', 'Space');
const ESC = key('Escape', 'Escape');

describe('key names', () => {
  it.each([
    [{ key: 'z', code: 'KeyW' }, 'W'], // AZERTY: the physical W position drives
    [{ key: '&', code: 'Digit1' }, '1'],
    [{ key: '7', code: 'Numpad7' }, '7'],
    [{ key: 'ArrowUp', code: 'ArrowUp' }, 'ARROWUP'],
    [{ key: 'Enter', code: 'Enter' }, 'ENTER'],
  ])('%j is %s', (event, name) => {
    expect(keyName(event)).toBe(name);
  });
});

describe('key press dispatch order', () => {
  it.each<[string, Partial<World>, ReturnType<typeof key>, string[]]>([
    ['speaker dialog swallows Esc', { speaker: true }, ESC, []],
    ['setup dialog: Esc closes it', { setup: true }, ESC, ['closeSetup']],
    ['setup dialog: drive keys do nothing', { setup: true }, W, []],
    [
      'Lanyx panel takes keys, with the editable flag',
      { lanyxKeys: true, focus: 'editable' },
      UP,
      ['lanyx:ARROWUP:true'],
    ],
    ['Esc leaves even from a text field', { focus: 'editable' }, ESC, ['leave']],
    ['typing w in a text field does not drive', { focus: 'editable' }, W, []],
    [
      'a keyboard command consumes its key',
      { shortcutKeys: new Set(['W']) },
      W,
      ['shortcutDown:W'],
    ],
    ['arrow on a focused slider stays with the slider', { focus: 'slider' }, UP, []],
    ['W on a focused slider still drives', { focus: 'slider' }, W, ['start:up:key:W']],
    ['Space brakes', {}, SPACE, ['brake']],
    ['ARROWUP drives with its own source', {}, UP, ['start:up:key:ARROWUP']],
  ])('%s', (_name, world, event, expected) => {
    const { calls, ports } = harness(world);
    dispatchKeyDown(ports, event);
    expect(calls).toEqual(expected);
  });

  it('ignores auto-repeat of Esc and Space', () => {
    const { calls, ports } = harness();
    dispatchKeyDown(ports, key('Escape', 'Escape', true));
    dispatchKeyDown(ports, key(' ', 'Space', true));
    expect(calls).toEqual([]);
  });

  it('prevents the default of keys it used, so Space does not click a focused button', () => {
    const { ports } = harness();
    expect(dispatchKeyDown(ports, SPACE)).toBe('prevent');
    expect(dispatchKeyDown(ports, key('x', 'KeyX'))).toBe('default');
  });

  it('leaves the default to the Lanyx panel: its own keys, but not typing in a text field', () => {
    expect(dispatchKeyDown(harness({ lanyxKeys: true }).ports, UP)).toBe('prevent');
    const editable = harness({ lanyxKeys: true, focus: 'editable' }).ports;
    expect(dispatchKeyDown(editable, key('a', 'KeyA'))).toBe('default');
  });
});

describe('key release dispatch order', () => {
  it.each<[string, Partial<World>, ReturnType<typeof key>, string[]]>([
    [
      'a keyboard command sees its release even with a dialog open',
      { setup: true, shortcutKeys: new Set(['G']) },
      key('g', 'KeyG'),
      ['shortcutUp:G'],
    ],
    ['nothing else while the setup dialog is open', { setup: true }, W, []],
    ['releasing W in a text field stops forward', { focus: 'editable' }, W, ['stop:up:key:W']],
    [
      'releasing Space in a text field lets go of the brake',
      { focus: 'editable' },
      SPACE,
      ['unbrake'],
    ],
    ['other keys in a text field are ignored', { focus: 'editable' }, key('Enter', 'Enter'), []],
    [
      'Lanyx shown: ENTER releases the soft key',
      { lanyxShown: true },
      key('Enter', 'Enter'),
      ['lanyxRelease:ENTER'],
    ],
    [
      'Lanyx shown: ARROWUP still stops its direction',
      { lanyxShown: true },
      UP,
      ['stop:up:key:ARROWUP'],
    ],
    ['Lanyx shown: W is not released here', { lanyxShown: true }, W, []],
    ['Space releases the brake', {}, SPACE, ['unbrake']],
    ['arrow on a slider is ignored', { focus: 'slider' }, UP, []],
    ['a drive key stops its direction', {}, key('d', 'KeyD'), ['stop:right:key:D']],
  ])('%s', (_name, world, event, expected) => {
    const { calls, ports } = harness(world);
    dispatchKeyUp(ports, event);
    expect(calls).toEqual(expected);
  });
});

describe('focus kinds', () => {
  it.each([
    ['<input type="text">', 'editable'],
    ['<input type="range">', 'slider'],
    ['<input type="checkbox">', 'other'],
    ['<textarea></textarea>', 'editable'],
    ['<select></select>', 'editable'],
    ['<button></button>', 'other'],
    ['<div role="slider"></div>', 'slider'],
  ])('%s is %s', (html, kind) => {
    const host = document.createElement('div');
    host.innerHTML = html;
    expect(focusKindOf(host.firstElementChild)).toBe(kind);
  });
});
