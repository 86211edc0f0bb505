import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { EXCHANGE_TIMEOUT_MS, INACTIVITY_MS, SCAN_WINDOW_MS } from './panel';
import { cursorTo, openSampleMenu, panelFixture, sampleMenu, type PanelFixture } from './testPanel';

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

const view = (f: PanelFixture): string => f.panel.getSnapshot().view;

describe('scan and roster', () => {
  it('sends the scan command, shows the roster when it comes and logs the count', () => {
    const f = panelFixture();
    expect(f.panel.scan()).toBe(true);
    expect(f.socket.sent).toEqual([
      { event: 'control_command', payload: { type: 'system', action: 'ble_scan' } },
    ]);
    expect(f.panel.getSnapshot()).toMatchObject({ isLanyxScanning: true, showBleDevices: false });
    f.socket.fire('ble_roster', [{ id: 'a', rssi: -50 }]);
    expect(f.panel.getSnapshot()).toMatchObject({
      isLanyxScanning: false,
      showBleDevices: true,
      view: 'roster',
      devices: [{ id: 'a', rssi: -50 }],
    });
    expect(f.log).toEqual(['LANYX // BLE SCAN STARTED', '1 DEVICE DETECTED']);
    expect(f.cues).toEqual(['playClick']);
  });

  it('closes the window after 8000 ms with an empty roster when none came', () => {
    const f = panelFixture();
    f.panel.scan();
    vi.advanceTimersByTime(7_999);
    expect(f.panel.getSnapshot().isLanyxScanning).toBe(true);
    vi.advanceTimersByTime(1);
    expect(f.panel.getSnapshot()).toMatchObject({
      isLanyxScanning: false,
      hasRoster: true,
      showBleDevices: true,
      devices: [],
    });
    expect(f.log.at(-1)).toBe('LANYX // SCAN WINDOW CLOSED');
  });

  it.each([
    ['a scan window is already open', (f: PanelFixture) => f.panel.scan()],
    ['scanning is not possible', (f: PanelFixture) => (f.flags.canScan = false)],
    ['the link is down', (f: PanelFixture) => (f.flags.connected = false)],
  ])('does nothing while %s', (_name, arrange) => {
    const f = panelFixture();
    arrange(f);
    const sentBefore = f.socket.sent.length;
    const cuesBefore = f.cues.length;
    expect(f.panel.scan()).toBe(false);
    expect(f.socket.sent.length).toBe(sentBefore);
    expect(f.cues.length).toBe(cuesBefore);
  });

  it('sends no scan through a closed gate, and the window still ends in an empty roster', () => {
    const f = panelFixture();
    f.flags.gateOpen = false;
    f.panel.scan();
    expect(f.socket.sent).toEqual([]);
    vi.advanceTimersByTime(SCAN_WINDOW_MS);
    expect(f.panel.getSnapshot()).toMatchObject({ showBleDevices: true, devices: [] });
  });

  it('ignores a roster while the Skerrit is in standby', () => {
    const f = panelFixture();
    f.flags.standby = true;
    const before = f.panel.getSnapshot();
    f.socket.fire('ble_roster', [{ id: 'a' }]);
    expect(f.panel.getSnapshot()).toBe(before);
    expect(f.log).toEqual([]);
  });

  it('takes a roster that arrives without a scan', () => {
    const f = panelFixture();
    f.socket.fire('ble_roster', [{ id: 'a' }, { id: 'b' }]);
    expect(f.panel.getSnapshot().showBleDevices).toBe(true);
    expect(f.log).toEqual(['2 DEVICES DETECTED']);
  });

  it('drops the selection, its menu and pending request when the device leaves the roster', () => {
    const f = panelFixture();
    openSampleMenu(f);
    cursorTo(f, 'ping');
    f.panel.selectMenuItem();
    f.socket.fire('ble_roster', [{ id: 'dev-2' }]);
    expect(f.panel.getSnapshot()).toMatchObject({
      view: 'roster',
      selectedDeviceId: null,
      cloudMenu: null,
      transit: null,
    });
    // The cancelled execution no longer times out into an error.
    vi.advanceTimersByTime(EXCHANGE_TIMEOUT_MS);
    expect(view(f)).toBe('roster');
  });

  it('keeps the selection while its device is still listed', () => {
    const f = panelFixture();
    openSampleMenu(f);
    f.socket.fire('ble_roster', [{ id: 'dev-1' }, { id: 'dev-3' }]);
    expect(f.panel.getSnapshot()).toMatchObject({ view: 'menu', selectedDeviceId: 'dev-1' });
  });
});

describe('opening a device and its cloud menu', () => {
  it('asks for the menu in transit and shows it when it comes', () => {
    const f = panelFixture();
    f.panel.scan();
    f.socket.fire('ble_roster', [{ id: 'dev-1', name: 'KIOSK' }]);
    expect(f.panel.openDevice()).toBe(true);
    expect(f.socket.last()).toEqual({ event: 'lanyx:menu.get', payload: { target_id: 'dev-1' } });
    expect(f.panel.getSnapshot()).toMatchObject({
      view: 'transit',
      transit: { heading: 'dev-1 // CLOUD', operation: 'REQUEST // CLOUD MENU' },
      selectedDeviceId: 'dev-1',
    });
    f.socket.fire('lanyx:menu', { target_id: 'dev-1', menu: sampleMenu() });
    const snapshot = f.panel.getSnapshot();
    expect(snapshot.view).toBe('menu');
    expect(snapshot.transit).toBeNull();
    expect(snapshot.cloudDeviceName).toBe('KIOSK');
    expect(snapshot.visibleItems.map((item) => item.id)).toEqual([
      'lights',
      'temp',
      'coffee',
      'hail',
      'ping',
      'about',
    ]);
  });

  it.each([
    ['a menu nested ten levels deep', { ...sampleMenu(), items: [deep(9)] }],
    ['a menu that names another device', sampleMenu('dev-2')],
    ['no menu at all', undefined],
  ])('shows INVALID CLOUD MENU for %s', (_name, menu) => {
    const f = panelFixture();
    f.panel.scan();
    f.socket.fire('ble_roster', [{ id: 'dev-1' }]);
    f.panel.openDevice();
    f.socket.fire('lanyx:menu', { target_id: 'dev-1', menu });
    expect(f.panel.getSnapshot()).toMatchObject({
      view: 'feedback',
      feedback: ['[ERR] INVALID CLOUD MENU'],
      transit: null,
    });
  });

  it('ignores a menu for a device that is not selected', () => {
    const f = panelFixture();
    f.panel.scan();
    f.socket.fire('ble_roster', [{ id: 'dev-1' }, { id: 'dev-2' }]);
    f.panel.openDevice();
    f.socket.fire('lanyx:menu', { target_id: 'dev-2', menu: sampleMenu('dev-2') });
    expect(view(f)).toBe('transit');
  });

  it('replaces the menu underneath without changing the view when no menu was asked for', () => {
    const f = panelFixture();
    openSampleMenu(f);
    cursorTo(f, 'about');
    f.panel.selectMenuItem();
    expect(view(f)).toBe('feedback');
    f.socket.fire('lanyx:menu.updated', {
      target_id: 'dev-1',
      menu: { ...sampleMenu(), menuVersion: '8', items: [{ id: 'new', label: 'NEW' }] },
    });
    const snapshot = f.panel.getSnapshot();
    expect(snapshot.view).toBe('feedback');
    expect(snapshot.cloudMenu?.menuVersion).toBe('8');
    f.panel.submit();
    expect(f.panel.getSnapshot().visibleItems.map((item) => item.id)).toEqual(['new']);
  });

  it('says LINK OFFLINE without sending while the link is down, and keeps a pending exchange', () => {
    const f = panelFixture();
    openSampleMenu(f);
    cursorTo(f, 'hail');
    f.panel.selectMenuItem();
    f.socket.fire('lanyx:request.sent', { request_id: 'r-1', target_device_id: 'dev-1' });
    f.panel.submit();
    cursorTo(f, 'ping');
    f.panel.selectMenuItem();
    // The hail's answer takes the screen while the execution is still in flight.
    f.socket.fire('lanyx:request.resolved', { request_id: 'r-1', accepted: true });
    f.panel.submit();
    f.flags.connected = false;
    const sent = f.socket.sent.length;
    cursorTo(f, 'coffee');
    f.panel.selectMenuItem();
    expect(f.panel.getSnapshot()).toMatchObject({
      view: 'feedback',
      feedback: ['[ERR] LINK OFFLINE'],
    });
    expect(f.socket.sent.length).toBe(sent);
    f.socket.fire('lanyx:result', { target_id: 'dev-1', item_id: 'ping', success: false });
    expect(f.panel.getSnapshot().feedback).toEqual(['[ERR] EXECUTION FAILED']);
  });
});

function deep(depth: number): Record<string, unknown> {
  let item: Record<string, unknown> = { id: 'leaf', label: 'LEAF' };
  for (let level = depth - 1; level >= 0; level -= 1) {
    item = { id: `l${level}`, label: `L${level}`, children: [item] };
  }
  return item;
}

describe('exchanges', () => {
  it('times out after 10000 ms with LINK TIMEOUT, also when the gate held the event back', () => {
    const f = panelFixture();
    openSampleMenu(f);
    f.flags.gateOpen = false;
    cursorTo(f, 'ping');
    f.panel.selectMenuItem();
    expect(f.socket.events()).not.toContain('lanyx:exec');
    vi.advanceTimersByTime(9_999);
    expect(view(f)).toBe('transit');
    vi.advanceTimersByTime(1);
    expect(f.panel.getSnapshot()).toMatchObject({
      view: 'feedback',
      feedback: ['[ERR] LINK TIMEOUT'],
      transit: null,
    });
  });

  it('ignores a result for another item; the pending one still times out', () => {
    const f = panelFixture();
    openSampleMenu(f);
    cursorTo(f, 'ping');
    f.panel.selectMenuItem();
    f.socket.fire('lanyx:result', { target_id: 'dev-1', item_id: 'lamp', success: true });
    f.socket.fire('lanyx:result', { target_id: 'dev-9', item_id: 'ping', success: true });
    expect(view(f)).toBe('transit');
    vi.advanceTimersByTime(EXCHANGE_TIMEOUT_MS);
    expect(f.panel.getSnapshot().feedback).toEqual(['[ERR] LINK TIMEOUT']);
  });

  it('an answer that comes after the time-out is ignored', () => {
    const f = panelFixture();
    openSampleMenu(f);
    cursorTo(f, 'ping');
    f.panel.selectMenuItem();
    vi.advanceTimersByTime(EXCHANGE_TIMEOUT_MS);
    f.socket.fire('lanyx:result', {
      target_id: 'dev-1',
      item_id: 'ping',
      success: true,
      lines: ['LATE'],
    });
    expect(f.panel.getSnapshot().feedback).toEqual(['[ERR] LINK TIMEOUT']);
  });

  it.each([
    [{ code: 'DEVICE BUSY', target_id: 'dev-1' }, ['[ERR] DEVICE BUSY']],
    [{ code: 'DEVICE BUSY' }, ['[ERR] DEVICE BUSY']],
    [{}, ['[ERR] REQUEST FAILED']],
  ])('an error %j ends the exchange with %j', (payload, feedback) => {
    const f = panelFixture();
    openSampleMenu(f);
    cursorTo(f, 'ping');
    f.panel.selectMenuItem();
    f.socket.fire('lanyx:error', payload);
    expect(f.panel.getSnapshot()).toMatchObject({ view: 'feedback', feedback, transit: null });
  });

  it('ignores an error for another target and an error with nothing pending', () => {
    const f = panelFixture();
    openSampleMenu(f);
    f.socket.fire('lanyx:error', { code: 'X' });
    expect(view(f)).toBe('menu');
    cursorTo(f, 'ping');
    f.panel.selectMenuItem();
    f.socket.fire('lanyx:error', { code: 'X', target_id: 'dev-2' });
    expect(view(f)).toBe('transit');
  });
});

describe('menu items', () => {
  it('walks into a submenu, toggles, shows the result and asks for the menu again', () => {
    const f = panelFixture();
    openSampleMenu(f);
    f.panel.selectMenuItem(); // LIGHTS
    expect(f.panel.getSnapshot().menuPath.map((item) => item.id)).toEqual(['lights']);
    expect(f.panel.getSnapshot().visibleItems.map((item) => item.id)).toEqual(['lamp']);
    f.panel.selectMenuItem(); // LAMP
    expect(f.panel.getSnapshot()).toMatchObject({ view: 'toggle', toggleDraft: true });
    f.panel.setSwitch(false);
    f.panel.submit();
    expect(f.socket.last()).toEqual({
      event: 'lanyx:exec',
      payload: { target_id: 'dev-1', item_id: 'lamp', value: false },
    });
    expect(f.panel.getSnapshot().transit).toEqual({
      heading: 'KIOSK // LAMP',
      operation: 'REQUEST // TOGGLE',
    });
    f.socket.fire('lanyx:result', {
      target_id: 'dev-1',
      item_id: 'lamp',
      success: true,
      lines: ['[OK] LAMP OFF', 7],
    });
    expect(f.panel.getSnapshot()).toMatchObject({ view: 'feedback', feedback: ['[OK] LAMP OFF'] });
    expect(f.socket.last()).toEqual({ event: 'lanyx:menu.get', payload: { target_id: 'dev-1' } });
    // The refreshed menu replaces the menu and its path, the result stays on screen.
    f.socket.fire('lanyx:menu.updated', { target_id: 'dev-1', menu: sampleMenu() });
    expect(f.panel.getSnapshot()).toMatchObject({ view: 'feedback', menuPath: [] });
    expect(f.panel.getSnapshot().activeItem.label).toBe('LAMP');
  });

  it.each([
    [true, [], ['[OK] EXECUTED'], true],
    [false, undefined, ['[ERR] EXECUTION FAILED'], false],
  ])('a result with success %s and no lines reads %j', (success, lines, feedback, refreshes) => {
    const f = panelFixture();
    openSampleMenu(f);
    cursorTo(f, 'ping');
    f.panel.selectMenuItem();
    expect(f.socket.last()).toEqual({
      event: 'lanyx:exec',
      payload: { target_id: 'dev-1', item_id: 'ping' },
    });
    const sent = f.socket.sent.length;
    f.socket.fire('lanyx:result', { target_id: 'dev-1', item_id: 'ping', success, lines });
    expect(f.panel.getSnapshot().feedback).toEqual(feedback);
    expect(f.socket.sent.length).toBe(refreshes ? sent + 1 : sent);
  });

  it('shows an INFO item’s details line by line without sending anything', () => {
    const f = panelFixture();
    openSampleMenu(f);
    cursorTo(f, 'about');
    const sent = f.socket.sent.length;
    f.panel.selectMenuItem();
    expect(f.panel.getSnapshot()).toMatchObject({
      view: 'feedback',
      feedback: ['LINE ONE', 'LINE TWO'],
    });
    expect(f.socket.sent.length).toBe(sent);
  });

  it.each([
    ['a payment by interaction kind only', { interaction: { kind: 'payment' } }],
    ['an input without an input spec', { interaction: { kind: 'input' } }],
    ['an item without interaction', {}],
    ['an INFO item with empty details', { rowLabel: 'INFO', details: '' }],
  ])('calls %s unsupported', (_name, extra) => {
    const f = panelFixture();
    openSampleMenu(f, { ...sampleMenu(), items: [{ id: 'x', label: 'X', ...extra }] });
    f.panel.selectMenuItem();
    expect(f.panel.getSnapshot()).toMatchObject({
      view: 'feedback',
      feedback: ['[ERR] UNSUPPORTED ITEM'],
    });
  });

  it('opens an empty submenu, which back leaves', () => {
    const f = panelFixture();
    openSampleMenu(f, { ...sampleMenu(), items: [{ id: 'box', label: 'BOX', children: [] }] });
    f.panel.selectMenuItem();
    expect(f.panel.getSnapshot()).toMatchObject({ view: 'menu', visibleItems: [] });
    expect(f.panel.selectMenuItem()).toBe(false);
    f.panel.back();
    expect(f.panel.getSnapshot().visibleItems.map((item) => item.id)).toEqual(['box']);
  });

  it('sends a number input as a number and only when valid', () => {
    const f = panelFixture();
    openSampleMenu(f);
    cursorTo(f, 'temp');
    f.panel.selectMenuItem();
    expect(view(f)).toBe('input');
    f.panel.type('3');
    f.panel.type('0');
    expect(f.panel.getSnapshot().inputIsValid).toBe(false);
    const sent = f.socket.sent.length;
    expect(f.panel.submit()).toBe(false);
    expect(f.socket.sent.length).toBe(sent);
    f.panel.erase();
    f.panel.erase();
    f.panel.type('2');
    f.panel.type('2');
    expect(f.panel.submit()).toBe(true);
    expect(f.socket.last()).toEqual({
      event: 'lanyx:exec',
      payload: { target_id: 'dev-1', item_id: 'temp', value: 22 },
    });
    expect(f.panel.getSnapshot().transit?.operation).toBe('REQUEST // INPUT');
  });

  it('keeps the item being edited when a refreshed menu moves the cursor underneath', () => {
    const f = panelFixture();
    openSampleMenu(f);
    cursorTo(f, 'temp');
    f.panel.selectMenuItem();
    f.socket.fire('lanyx:menu.updated', { target_id: 'dev-1', menu: sampleMenu() });
    expect(f.panel.getSnapshot().cloudCursorIndex).toBe(0);
    f.panel.type('2');
    f.panel.type('0');
    f.panel.submit();
    expect(f.socket.last()?.payload).toEqual({ target_id: 'dev-1', item_id: 'temp', value: 20 });
  });
});

describe('payments', () => {
  function openPayment(f: PanelFixture, intent: unknown): void {
    openSampleMenu(f);
    cursorTo(f, 'coffee');
    f.panel.selectMenuItem();
    expect(f.socket.last()).toEqual({
      event: 'lanyx:payment.init',
      payload: { target_id: 'dev-1', item_id: 'coffee' },
    });
    f.socket.fire('lanyx:payment.ready', {
      target_id: 'dev-1',
      item_id: 'coffee',
      payment_intent: intent,
    });
  }

  const intent = {
    id: 'pi-7',
    amountCents: 450,
    qrPayload: 'tavrune-pay:pi-7',
    expiresAt: '2030-05-01T10:15:00Z',
  };

  it('shows the intent with its QR code and confirms a claimed payment', () => {
    const f = panelFixture();
    openPayment(f, intent);
    const snapshot = f.panel.getSnapshot();
    expect(snapshot.view).toBe('payment');
    expect(snapshot.paymentIntent).toEqual(intent);
    expect(snapshot.paymentQr).not.toBeNull();
    f.panel.submit();
    expect(f.socket.last()).toEqual({
      event: 'lanyx:payment.claim',
      payload: { payment_intent_id: 'pi-7', target_id: 'dev-1' },
    });
    f.socket.fire('lanyx:payment.claimed', {
      payment_intent_id: 'other',
      success: true,
      state: 'claimed',
    });
    expect(view(f)).toBe('transit');
    f.socket.fire('lanyx:payment.claimed', {
      payment_intent_id: 'pi-7',
      success: true,
      state: 'claimed',
    });
    expect(f.panel.getSnapshot().feedback).toEqual([
      '[OK] PAYMENT CONFIRMED',
      'MENU // REFRESHING',
    ]);
  });

  it.each([[{ success: true, state: 'pending' }], [{ success: false, state: 'claimed' }]])(
    'does not confirm %j',
    (answer) => {
      const f = panelFixture();
      openPayment(f, intent);
      f.panel.submit();
      f.socket.fire('lanyx:payment.claimed', { payment_intent_id: 'pi-7', ...answer });
      expect(f.panel.getSnapshot().feedback).toEqual(['[ERR] PAYMENT NOT CONFIRMED']);
    },
  );

  it('an empty payload has no QR code but can still be checked', () => {
    const f = panelFixture();
    openPayment(f, { ...intent, qrPayload: '' });
    expect(f.panel.getSnapshot()).toMatchObject({ view: 'payment', paymentQr: null });
    expect(f.panel.submit()).toBe(true);
    expect(f.socket.last()?.event).toBe('lanyx:payment.claim');
  });

  it('refuses an invalid intent', () => {
    const f = panelFixture();
    openPayment(f, { ...intent, amountCents: '4.50' });
    expect(f.panel.getSnapshot()).toMatchObject({
      view: 'feedback',
      feedback: ['[ERR] INVALID PAYMENT INTENT'],
      paymentIntent: null,
    });
  });
});

describe('hails', () => {
  it('sends the hail, shows it sent and then the answer, even without a pending exchange', () => {
    const f = panelFixture();
    openSampleMenu(f);
    cursorTo(f, 'hail');
    f.panel.selectMenuItem();
    expect(f.socket.last()).toEqual({
      event: 'lanyx:request',
      payload: { target_device_id: 'dev-1', kind: 'chat' },
    });
    f.socket.fire('lanyx:request.sent', { request_id: 'r-1', target_device_id: 'dev-2' });
    expect(view(f)).toBe('transit');
    f.socket.fire('lanyx:request.sent', { request_id: 'r-1', target_device_id: 'dev-1' });
    expect(f.panel.getSnapshot().feedback).toEqual(['REQUEST // SENT', 'AWAITING RESPONSE']);
    f.panel.submit();
    expect(view(f)).toBe('menu');
    f.socket.fire('lanyx:request.resolved', { request_id: 'r-2', accepted: true });
    expect(view(f)).toBe('menu');
    f.socket.fire('lanyx:request.resolved', { request_id: 'r-1', accepted: true });
    expect(f.panel.getSnapshot()).toMatchObject({
      view: 'feedback',
      feedback: ['REQUEST // ACCEPTED'],
    });
    // Only once.
    f.panel.submit();
    f.socket.fire('lanyx:request.resolved', { request_id: 'r-1', accepted: false });
    expect(view(f)).toBe('menu');
  });
});

describe('incoming chat requests', () => {
  function incoming(f: PanelFixture, id = 'c-1', sender = 'dev-8'): void {
    f.socket.fire('lanyx:request.incoming', {
      request_id: id,
      sender_device_id: sender,
      kind: 'chat',
    });
  }

  it('interrupts a menu request and returns to the roster once answered', () => {
    const f = panelFixture();
    f.panel.scan();
    f.socket.fire('ble_roster', [{ id: 'dev-1' }]);
    f.panel.openDevice();
    incoming(f);
    expect(f.panel.getSnapshot()).toMatchObject({
      view: 'request',
      incomingRequest: { id: 'c-1', kind: 'chat', sender: { id: 'dev-8', name: 'dev-8' } },
      incomingRequestAccepted: false,
      transit: null,
    });
    expect(f.log.at(-1)).toBe('LANYX // CHAT REQUEST FROM dev-8');
    // The cancelled menu request's answer no longer opens the menu.
    f.socket.fire('lanyx:menu', { target_id: 'dev-1', menu: sampleMenu() });
    expect(view(f)).toBe('request');
    f.panel.setSwitch(true);
    f.panel.submit();
    expect(f.socket.last()).toEqual({
      event: 'lanyx:request.respond',
      payload: { request_id: 'c-1', accepted: true },
    });
    expect(f.panel.getSnapshot().transit).toEqual({
      heading: 'LANYX NETWORK // REQUEST',
      operation: 'RESPONSE // APPROVAL',
    });
    f.socket.fire('lanyx:request.ack', { request_id: 'c-1', status: 'accepted' });
    expect(f.panel.getSnapshot()).toMatchObject({ view: 'roster', incomingRequest: null });
    expect(f.log.at(-1)).toBe('LANYX // CHAT ACCEPTED // dev-8');
  });

  it('declines at once with back', () => {
    const f = panelFixture();
    openSampleMenu(f);
    incoming(f);
    f.panel.back();
    expect(f.socket.last()).toEqual({
      event: 'lanyx:request.respond',
      payload: { request_id: 'c-1', accepted: false },
    });
    expect(f.panel.getSnapshot().transit?.operation).toBe('RESPONSE // DECLINE');
    f.socket.fire('lanyx:request.ack', { request_id: 'c-1', status: 'declined' });
    expect(view(f)).toBe('menu');
    expect(f.log.at(-1)).toBe('LANYX // CHAT DECLINED // dev-8');
  });

  it.each([
    [{ code: 'EXPIRED' }, 'LANYX // REQUEST RESPONSE FAILED // EXPIRED'],
    [{}, 'LANYX // REQUEST RESPONSE FAILED // UNKNOWN'],
  ])('an error %j for the answer returns to the request, still shown', (error, line) => {
    const f = panelFixture();
    openSampleMenu(f);
    incoming(f);
    f.panel.submit();
    f.socket.fire('lanyx:error', error);
    expect(f.panel.getSnapshot()).toMatchObject({
      view: 'request',
      incomingRequest: { id: 'c-1' },
      transit: null,
    });
    expect(f.log.at(-1)).toBe(line);
  });

  it('an answer that times out also returns to the request', () => {
    const f = panelFixture();
    openSampleMenu(f);
    incoming(f);
    f.panel.submit();
    vi.advanceTimersByTime(EXCHANGE_TIMEOUT_MS);
    expect(f.panel.getSnapshot()).toMatchObject({
      view: 'request',
      incomingRequest: { id: 'c-1' },
    });
    expect(f.log.at(-1)).toBe('LANYX // REQUEST RESPONSE FAILED // LINK TIMEOUT');
  });

  it.each([
    ['another kind', { request_id: 'c', sender_device_id: 's', kind: 'call' }],
    ['no request id', { sender_device_id: 's', kind: 'chat' }],
    ['no sender', { request_id: 'c', kind: 'chat' }],
  ])('ignores a request with %s', (_name, payload) => {
    const f = panelFixture();
    f.socket.fire('lanyx:request.incoming', payload);
    expect(f.panel.getSnapshot().showBleDevices).toBe(false);
  });

  it('shows the panel even when it was hidden, and returns to the view it interrupted', () => {
    const f = panelFixture();
    openSampleMenu(f);
    cursorTo(f, 'temp');
    f.panel.selectMenuItem();
    f.panel.type('2');
    incoming(f);
    f.panel.submit();
    f.socket.fire('lanyx:request.ack', { request_id: 'c-1', status: 'declined' });
    expect(f.panel.getSnapshot()).toMatchObject({ view: 'input', inputDraft: '2' });

    const hidden = panelFixture();
    expect(hidden.panel.getSnapshot().showBleDevices).toBe(false);
    incoming(hidden);
    expect(hidden.panel.getSnapshot()).toMatchObject({ showBleDevices: true, view: 'request' });
  });

  it('keeps the request answerable when a hail is answered meanwhile, then shows that answer', () => {
    const f = panelFixture();
    openSampleMenu(f);
    cursorTo(f, 'hail');
    f.panel.selectMenuItem();
    f.socket.fire('lanyx:request.sent', { request_id: 'r-1', target_device_id: 'dev-1' });
    incoming(f);
    f.socket.fire('lanyx:request.resolved', { request_id: 'r-1', accepted: false });
    expect(view(f)).toBe('request');
    f.panel.submit();
    f.socket.fire('lanyx:request.ack', { request_id: 'c-1', status: 'declined' });
    expect(f.panel.getSnapshot()).toMatchObject({
      view: 'feedback',
      feedback: ['REQUEST // DECLINED'],
    });
  });

  it.each([
    [
      'resetLanyx',
      (f: PanelFixture) => {
        f.panel.resetLanyx();
      },
    ],
    [
      'resetForStandby',
      (f: PanelFixture) => {
        f.panel.resetForStandby();
      },
    ],
  ])('%s drops a request on screen: the panel closes and the log says so', (_name, reset) => {
    const f = panelFixture();
    openSampleMenu(f);
    incoming(f);
    reset(f);
    expect(f.panel.getSnapshot()).toMatchObject({
      incomingRequest: null,
      showBleDevices: false,
      view: 'roster',
      devices: [],
    });
    expect(f.log.at(-1)).toBe('LANYX // CHAT REQUEST DROPPED // dev-8');
    // A late acknowledgement changes nothing, and the panel can be used again.
    f.socket.fire('lanyx:request.ack', { request_id: 'c-1', status: 'accepted' });
    expect(f.panel.getSnapshot().showBleDevices).toBe(false);
    expect(f.panel.scan()).toBe(true);
  });
});

describe('back, acknowledging and moving', () => {
  it('steps out of submenu, menu and roster, closing the panel and focusing the scan key', () => {
    const f = panelFixture();
    openSampleMenu(f);
    f.panel.selectMenuItem(); // into LIGHTS
    f.panel.back();
    expect(f.panel.getSnapshot()).toMatchObject({ view: 'menu', menuPath: [] });
    f.panel.back();
    expect(view(f)).toBe('roster');
    f.panel.back();
    expect(f.panel.getSnapshot()).toMatchObject({
      showBleDevices: false,
      selectedDeviceId: null,
      cloudMenu: null,
      focusRequest: { target: 'scanKey' },
    });
  });

  it.each(['input', 'toggle', 'feedback'])('back from %s goes to the menu', (target) => {
    const f = panelFixture();
    openSampleMenu(f);
    if (target === 'input') cursorTo(f, 'temp');
    if (target === 'feedback') cursorTo(f, 'about');
    if (target === 'toggle') f.panel.selectMenuItem();
    f.panel.selectMenuItem();
    expect(view(f)).toBe(target);
    f.panel.back();
    expect(f.panel.getSnapshot()).toMatchObject({ view: 'menu', feedback: [] });
  });

  it('acknowledging feedback without a menu goes to the roster', () => {
    const f = panelFixture();
    f.panel.scan();
    f.socket.fire('ble_roster', [{ id: 'dev-1' }]);
    f.panel.openDevice();
    f.socket.fire('lanyx:error', { code: 'GONE' });
    f.panel.submit();
    expect(view(f)).toBe('roster');
  });

  it('moves with wrapping and not at all over an empty list', () => {
    const f = panelFixture();
    f.socket.fire('ble_roster', [{ id: 'a' }, { id: 'b' }, { id: 'c' }]);
    f.panel.move(-1);
    expect(f.panel.getSnapshot().cursorIndex).toBe(2);
    f.panel.move(1);
    expect(f.panel.getSnapshot().cursorIndex).toBe(0);
    const empty = panelFixture();
    empty.socket.fire('ble_roster', []);
    expect(empty.panel.move(1)).toBe(false);
    expect(empty.panel.openDevice()).toBe(false);
  });
});

describe('inactivity', () => {
  it('closes the panel after 30000 ms without a key, restarting with every key', () => {
    const f = panelFixture();
    openSampleMenu(f);
    vi.advanceTimersByTime(29_000);
    f.press('ARROWDOWN');
    vi.advanceTimersByTime(29_999);
    expect(f.panel.getSnapshot().showBleDevices).toBe(true);
    vi.advanceTimersByTime(1);
    expect(f.panel.getSnapshot()).toMatchObject({
      showBleDevices: false,
      view: 'roster',
      cloudMenu: null,
      selectedDeviceId: null,
      focusRequest: { target: 'scanKey' },
    });
  });

  it('does not run while a chat request is on screen', () => {
    const f = panelFixture();
    openSampleMenu(f);
    f.socket.fire('lanyx:request.incoming', {
      request_id: 'c',
      sender_device_id: 's',
      kind: 'chat',
    });
    vi.advanceTimersByTime(INACTIVITY_MS * 3);
    expect(f.panel.getSnapshot()).toMatchObject({ showBleDevices: true, view: 'request' });
  });
});

describe('resets', () => {
  it('resetLanyx forgets the roster, the menu, the hail and the scan window', () => {
    const f = panelFixture();
    openSampleMenu(f);
    cursorTo(f, 'hail');
    f.panel.selectMenuItem();
    f.socket.fire('lanyx:request.sent', { request_id: 'r-1', target_device_id: 'dev-1' });
    f.panel.scan();
    f.panel.resetLanyx();
    expect(f.panel.getSnapshot()).toMatchObject({
      view: 'roster',
      devices: [],
      hasRoster: false,
      isLanyxScanning: false,
      cloudMenu: null,
      selectedDeviceId: null,
      paymentIntent: null,
    });
    // The scan window no longer closes into a roster, and the hail's answer is not taken.
    vi.advanceTimersByTime(SCAN_WINDOW_MS);
    f.socket.fire('lanyx:request.resolved', { request_id: 'r-1', accepted: true });
    expect(f.panel.getSnapshot().showBleDevices).toBe(false);
  });

  it('resetForStandby clears the panel and cancels the pending exchange', () => {
    const f = panelFixture();
    openSampleMenu(f);
    cursorTo(f, 'ping');
    f.panel.selectMenuItem();
    f.panel.cancelLanyxRequest();
    f.panel.resetForStandby();
    vi.advanceTimersByTime(EXCHANGE_TIMEOUT_MS);
    expect(f.panel.getSnapshot()).toMatchObject({
      view: 'roster',
      showBleDevices: false,
      feedback: [],
      cloudCursorIndex: 0,
      transit: null,
    });
  });
});

describe('connection', () => {
  it('ignores events once the link is torn down, and those of a replaced socket', () => {
    const f = panelFixture();
    f.disposed.current = true;
    f.socket.fire('ble_roster', [{ id: 'a' }]);
    expect(f.panel.getSnapshot().hasRoster).toBe(false);

    const g = panelFixture();
    const old = g.socket;
    const fresh = new (old.constructor as new () => typeof old)();
    g.panel.attach(fresh, () => false);
    old.fire('ble_roster', [{ id: 'a' }]);
    expect(g.panel.getSnapshot().hasRoster).toBe(false);
    fresh.fire('ble_roster', [{ id: 'a' }]);
    expect(g.panel.getSnapshot().hasRoster).toBe(true);
  });

  it('detaching removes every listener it added', () => {
    const f = panelFixture();
    const other = new (f.socket.constructor as new () => typeof f.socket)();
    const detach = f.panel.attach(other, () => false);
    expect(other.listenerCount()).toBeGreaterThan(0);
    detach();
    expect(other.listenerCount()).toBe(0);
  });

  it('logs BLE action results', () => {
    const f = panelFixture();
    f.socket.fire('ble_action_result', { success: true, message: 'PAIRED' });
    f.socket.fire('ble_action_result', { success: false, message: 'NO' });
    expect(f.log).toEqual(['BLE ACTION // CONFIRMED // PAIRED', 'BLE ACTION // DENIED // NO']);
  });
});
