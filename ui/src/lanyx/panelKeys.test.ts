import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { INACTIVITY_MS } from './panel';
import { cursorTo, openSampleMenu, panelFixture, type PanelFixture } from './testPanel';

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

/** A fixture with the sample menu open and the cursor on `item` (opened when `open`). */
function inMenu(item?: string, open = false): PanelFixture {
  const f = panelFixture();
  openSampleMenu(f);
  if (item) cursorTo(f, item);
  if (open) f.panel.selectMenuItem();
  f.cues.length = 0;
  return f;
}

describe('keys that do nothing but are taken', () => {
  it.each([
    ['Escape', 'ESCAPE', false],
    ['Backspace outside an input', 'BACKSPACE', false],
    ['an unbound key', 'F5', true],
  ])('%s is consumed without an operation or cue (activity: %s)', (_name, key, counts) => {
    const f = inMenu('temp');
    vi.advanceTimersByTime(INACTIVITY_MS - 1);
    expect(f.press(key)).toBe(true);
    expect(f.cues).toEqual([]);
    expect(f.panel.getSnapshot()).toMatchObject({ view: 'menu', cloudCursorIndex: 1 });
    vi.advanceTimersByTime(1);
    expect(f.panel.getSnapshot().showBleDevices).toBe(counts);
  });

  it('takes every key in transit without acting, Left Arrow and Enter included', () => {
    const f = inMenu('ping', true);
    expect(f.panel.getSnapshot().view).toBe('transit');
    for (const key of ['ARROWLEFT', 'ENTER', 'ARROWUP', 'TAB', 'X'])
      expect(f.press(key)).toBe(true);
    expect(f.panel.getSnapshot()).toMatchObject({ view: 'transit', pressedSoftKey: null });
    expect(f.cues).toEqual([]);
  });

  it('leaves keys alone while the panel is not shown', () => {
    const f = panelFixture();
    expect(f.press('ARROWDOWN')).toBe(false);
    expect(f.cues).toEqual([]);
  });

  it('Esc does not close the panel', () => {
    const f = inMenu();
    f.press('ESCAPE');
    expect(f.panel.getSnapshot()).toMatchObject({ showBleDevices: true, view: 'menu' });
  });
});

describe('soft keys', () => {
  it('Left Arrow goes back with the back cue and lights BACK until released', () => {
    const f = inMenu('temp', true);
    f.press('ARROWLEFT');
    expect(f.panel.getSnapshot()).toMatchObject({ view: 'menu', pressedSoftKey: 'back' });
    expect(f.cues).toEqual(['playLanyxBack']);
    f.panel.releaseSoftKey('ENTER');
    expect(f.panel.getSnapshot().pressedSoftKey).toBe('back');
    f.panel.releaseSoftKey('ARROWLEFT');
    expect(f.panel.getSnapshot().pressedSoftKey).toBeNull();
  });

  it('Enter lights ENTER; losing the window focus or hiding the panel unlights it', () => {
    const f = inMenu('about');
    f.press('ENTER');
    expect(f.panel.getSnapshot()).toMatchObject({ view: 'feedback', pressedSoftKey: 'enter' });
    f.panel.blur();
    expect(f.panel.getSnapshot().pressedSoftKey).toBeNull();
    f.press('ARROWLEFT');
    f.press('ARROWLEFT');
    f.press('ARROWLEFT'); // roster → the panel closes while BACK is held
    expect(f.panel.getSnapshot()).toMatchObject({ showBleDevices: false, pressedSoftKey: null });
  });

  it('Tab moves the focus to the panel', () => {
    const f = inMenu();
    f.press('TAB');
    expect(f.panel.getSnapshot().focusRequest?.target).toBe('panel');
    expect(f.cues).toEqual([]);
  });

  it('a press in an editable field does nothing more than the soft keys', () => {
    const f = inMenu();
    expect(f.press('ARROWDOWN', { editable: true })).toBe(false);
    expect(f.press('ENTER', { editable: true })).toBe(false);
    expect(f.panel.getSnapshot()).toMatchObject({
      view: 'menu',
      cloudCursorIndex: 0,
      pressedSoftKey: 'enter',
    });
    expect(f.press('BACKSPACE', { editable: true })).toBe(false);
    f.press('ARROWLEFT', { editable: true });
    expect(f.panel.getSnapshot().view).toBe('roster');
  });
});

describe('lists', () => {
  it.each([
    ['roster', 'ARROWUP', 1],
    ['roster', 'ARROWDOWN', 1],
    ['menu', 'ARROWUP', 5],
    ['menu', 'ARROWDOWN', 1],
  ])('in %s %s moves with the navigate cue, wrapping', (where, key, expected) => {
    const f = inMenu();
    if (where === 'roster') f.press('ARROWLEFT');
    f.cues.length = 0;
    f.press(key);
    const snapshot = f.panel.getSnapshot();
    expect(where === 'roster' ? snapshot.cursorIndex : snapshot.cloudCursorIndex).toBe(expected);
    expect(f.cues).toEqual(['playLanyxNavigate']);
  });

  it('a held arrow moves only once', () => {
    const f = inMenu();
    f.press('ARROWDOWN');
    f.press('ARROWDOWN', { repeat: true });
    f.press('ARROWDOWN', { repeat: true });
    expect(f.panel.getSnapshot().cloudCursorIndex).toBe(1);
    expect(f.cues).toEqual(['playLanyxNavigate']);
  });

  it('Enter opens the roster device at the cursor and selects a menu item, with the select cue', () => {
    const f = panelFixture();
    f.socket.fire('ble_roster', [{ id: 'a' }, { id: 'b' }]);
    f.press('ARROWDOWN');
    f.press('ENTER');
    expect(f.socket.last()).toEqual({ event: 'lanyx:menu.get', payload: { target_id: 'b' } });
    expect(f.cues).toEqual(['playLanyxNavigate', 'playLanyxSelect']);
  });

  it('no navigate cue over an empty list and no select cue without a device', () => {
    const f = panelFixture();
    f.socket.fire('ble_roster', []);
    f.press('ARROWDOWN');
    f.press('ENTER');
    expect(f.cues).toEqual([]);
  });
});

describe('switches', () => {
  it('Up accepts and Down declines a chat request, Enter answers', () => {
    const f = inMenu();
    f.socket.fire('lanyx:request.incoming', {
      request_id: 'c',
      sender_device_id: 's',
      kind: 'chat',
    });
    f.press('ARROWUP');
    expect(f.panel.getSnapshot().incomingRequestAccepted).toBe(true);
    f.press('ARROWDOWN');
    f.press('ARROWUP');
    f.press('ENTER');
    expect(f.socket.last()).toEqual({
      event: 'lanyx:request.respond',
      payload: { request_id: 'c', accepted: true },
    });
    expect(f.cues).toEqual([
      'playLanyxToggle',
      'playLanyxToggle',
      'playLanyxToggle',
      'playLanyxSelect',
    ]);
  });

  it('Up switches a toggle on, Down off, Enter sends it', () => {
    const f = inMenu();
    f.press('ENTER'); // into LIGHTS
    f.press('ENTER'); // LAMP
    f.cues.length = 0;
    f.press('ARROWDOWN');
    expect(f.panel.getSnapshot().toggleDraft).toBe(false);
    f.press('ENTER');
    expect(f.socket.last()?.payload).toEqual({ target_id: 'dev-1', item_id: 'lamp', value: false });
    expect(f.cues).toEqual(['playLanyxToggle', 'playLanyxSelect']);
  });
});

describe('input view', () => {
  it('types numbers with cues, refuses what breaks the form, ignores a space', () => {
    const f = inMenu('temp', true);
    f.press('2', { key: '2' });
    f.press('SPACE', { key: ' ' });
    f.press('2', { key: '2' });
    f.press('3', { key: '3' }); // a third character: refused
    expect(f.panel.getSnapshot()).toMatchObject({ inputDraft: '22', inputIsValid: true });
    expect(f.cues).toEqual(['playLanyxNavigate', 'playLanyxNavigate', 'playLanyxError']);
  });

  it('keeps the case of typed letters and takes a space in a text input', () => {
    const f = panelFixture();
    openSampleMenu(f, {
      protocolVersion: 1,
      menuVersion: '1',
      device: { id: 'dev-1', name: 'KIOSK' },
      items: [
        { id: 'name', label: 'NAME', interaction: { kind: 'input', input: { mode: 'text' } } },
      ],
    });
    f.press('ENTER');
    for (const key of ['H', 'i', ' ', 'Q']) f.press(key.toUpperCase(), { key });
    f.press('K', { key: 'k', ctrlKey: true });
    f.press('SHIFT', { key: 'Shift' });
    expect(f.panel.getSnapshot().inputDraft).toBe('Hi Q');
    f.press('ENTER');
    expect(f.socket.last()?.payload).toEqual({
      target_id: 'dev-1',
      item_id: 'name',
      value: 'Hi Q',
    });
  });

  it('Backspace erases, again while held, and sounds only when it erased something', () => {
    const f = inMenu('temp', true);
    f.press('2', { key: '2' });
    f.press('0', { key: '0' });
    f.cues.length = 0;
    f.press('BACKSPACE');
    f.press('BACKSPACE', { repeat: true });
    f.press('BACKSPACE', { repeat: true });
    expect(f.panel.getSnapshot().inputDraft).toBe('');
    expect(f.cues).toEqual(['playLanyxNavigate', 'playLanyxNavigate']);
  });

  it('Enter sends nothing while the entry is not valid', () => {
    const f = inMenu('temp', true);
    f.press('3', { key: '3' });
    f.cues.length = 0;
    const sent = f.socket.sent.length;
    f.press('ENTER');
    expect(f.socket.sent.length).toBe(sent);
    expect(f.cues).toEqual([]);
    expect(f.panel.getSnapshot().view).toBe('input');
  });
});

describe('payment and result views', () => {
  it('Enter checks the payment and acknowledges a result', () => {
    const f = inMenu('coffee', true);
    f.socket.fire('lanyx:payment.ready', {
      target_id: 'dev-1',
      item_id: 'coffee',
      payment_intent: { id: 'p', amountCents: 100, qrPayload: 'x', expiresAt: '' },
    });
    f.press('ENTER');
    expect(f.socket.last()?.event).toBe('lanyx:payment.claim');
    f.socket.fire('lanyx:payment.claimed', {
      payment_intent_id: 'p',
      success: true,
      state: 'claimed',
    });
    f.press('ENTER');
    expect(f.panel.getSnapshot().view).toBe('menu');
    expect(f.cues).toEqual(['playLanyxSelect', 'playLanyxSelect']);
  });
});
