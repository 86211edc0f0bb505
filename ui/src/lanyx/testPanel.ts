// A Lanyx panel wired to fakes for tests: a socket that records what reaches the wire and plays
// the hub's part, a switchable gate and connection, recorded cues and log lines. Timers are the
// page's own, so tests drive them with Vitest's fake timers.

import { browserTimers } from '../shared/timers';
import { LanyxPanel, type LanyxCues, type LanyxSocket, type PanelKeyPress } from './panel';

type Listener = (payload: unknown) => void;

export class FakeLanyxSocket implements LanyxSocket {
  readonly sent: { event: string; payload: unknown }[] = [];
  private readonly listeners = new Map<string, Set<Listener>>();

  on(event: string, listener: Listener): this {
    const set = this.listeners.get(event) ?? new Set();
    set.add(listener);
    this.listeners.set(event, set);
    return this;
  }

  off(event: string, listener: Listener): this {
    this.listeners.get(event)?.delete(listener);
    return this;
  }

  emit(event: string, ...args: unknown[]): this {
    this.sent.push({ event, payload: args[0] });
    return this;
  }

  /** The hub sends an event. */
  fire(event: string, payload: unknown): void {
    for (const listener of [...(this.listeners.get(event) ?? [])]) listener(payload);
  }

  listenerCount(): number {
    let n = 0;
    for (const set of this.listeners.values()) n += set.size;
    return n;
  }

  events(): string[] {
    return this.sent.map((frame) => frame.event);
  }

  last(): { event: string; payload: unknown } | undefined {
    return this.sent[this.sent.length - 1];
  }
}

export type CueName = keyof LanyxCues;

export interface PanelFixture {
  panel: LanyxPanel;
  socket: FakeLanyxSocket;
  log: string[];
  cues: CueName[];
  flags: { connected: boolean; canScan: boolean; standby: boolean; gateOpen: boolean };
  disposed: { current: boolean };
  /** Presses a key (not repeated, not in an editable field unless given). */
  press(name: string, extra?: Partial<PanelKeyPress>): boolean;
}

export function panelFixture(): PanelFixture {
  const log: string[] = [];
  const cues: CueName[] = [];
  const flags = { connected: true, canScan: true, standby: false, gateOpen: true };
  const cue =
    (name: CueName): (() => void) =>
    () => {
      cues.push(name);
    };
  const panel = new LanyxPanel({
    timers: browserTimers,
    cues: {
      playClick: cue('playClick'),
      playLanyxNavigate: cue('playLanyxNavigate'),
      playLanyxSelect: cue('playLanyxSelect'),
      playLanyxBack: cue('playLanyxBack'),
      playLanyxToggle: cue('playLanyxToggle'),
      playLanyxError: cue('playLanyxError'),
    },
    log: (text) => {
      log.push(text);
    },
    isConnected: () => flags.connected,
    canScan: () => flags.canScan,
    isStandby: () => flags.standby,
    gate: () => flags.gateOpen,
  });
  const socket = new FakeLanyxSocket();
  const disposed = { current: false };
  panel.attach(socket, () => disposed.current);
  const press = (name: string, extra: Partial<PanelKeyPress> = {}): boolean =>
    panel.keyDown({
      name,
      key: extra.key ?? (name.length === 1 ? name.toLowerCase() : name),
      repeat: false,
      editable: false,
      ...extra,
    });
  return { panel, socket, log, cues, flags, disposed, press };
}

/** A small cloud menu: a submenu with a toggle, an input, a payment, a hail, an action, info. */
export function sampleMenu(deviceId = 'dev-1', name = 'KIOSK'): Record<string, unknown> {
  return {
    protocolVersion: 1,
    menuVersion: '7',
    device: { id: deviceId, name },
    items: [
      {
        id: 'lights',
        label: 'LIGHTS',
        children: [
          {
            id: 'lamp',
            label: 'LAMP',
            rowLabel: 'TOGGLE',
            interaction: { kind: 'toggle', currentValue: true },
          },
        ],
      },
      {
        id: 'temp',
        label: 'SET TEMP',
        interaction: {
          kind: 'input',
          input: {
            mode: 'number',
            prompt: ['TEMP C'],
            minValue: 16,
            maxValue: 28,
            step: 1,
            maxLength: 2,
          },
        },
      },
      { id: 'coffee', label: 'COFFEE', rowLabel: 'PAYMENT', interaction: { kind: 'payment' } },
      { id: 'hail', label: 'HAIL', rowLabel: 'REQUEST', interaction: { kind: 'request' } },
      { id: 'ping', label: 'PING', rowLabel: 'EXECUTION', interaction: { kind: 'action' } },
      { id: 'about', label: 'ABOUT', rowLabel: 'INFO', details: 'LINE ONE\r\nLINE TWO' },
    ],
  };
}

/** Scans, takes a roster of the given devices and opens the first; the menu has arrived. */
export function openSampleMenu(f: PanelFixture, menu = sampleMenu()): void {
  f.panel.scan();
  f.socket.fire('ble_roster', [{ id: 'dev-1', name: 'KIOSK', rssi: -60 }, { id: 'dev-2' }]);
  f.panel.openDevice();
  f.socket.fire('lanyx:menu', { target_id: 'dev-1', menu });
}

/** Moves the menu cursor to the item with the given id (top level of the visible list). */
export function cursorTo(f: PanelFixture, id: string): void {
  const index = f.panel.getSnapshot().visibleItems.findIndex((item) => item.id === id);
  if (index < 0) throw new Error(`no visible item ${id}`);
  while (f.panel.getSnapshot().cloudCursorIndex !== index) f.panel.move(1);
}
