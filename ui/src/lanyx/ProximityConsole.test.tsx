import { act, cleanup, render, screen, within } from '@testing-library/react';
import jsQR from 'jsqr';
import { useSyncExternalStore, type ReactElement } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { LanyxPanel } from './panel';
import { ProximityConsole, type ProximityConsoleProps } from './ProximityConsole';
import { cursorTo, openSampleMenu, panelFixture, type PanelFixture } from './testPanel';

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function Harness(
  props: { panel: LanyxPanel } & Partial<Omit<ProximityConsoleProps, 'snapshot'>>,
): ReactElement {
  const snapshot = useSyncExternalStore(props.panel.subscribe, props.panel.getSnapshot);
  return (
    <ProximityConsole
      snapshot={snapshot}
      canScan={props.canScan ?? true}
      skerritId={props.skerritId ?? 'SKR-2041'}
      skerritName={props.skerritName ?? 'IRONWAKE'}
      online={props.online ?? true}
      beaconAdvertising={props.beaconAdvertising ?? null}
      onScan={props.onScan ?? (() => props.panel.scan())}
    />
  );
}

function mount(extra: Partial<Omit<ProximityConsoleProps, 'snapshot'>> = {}): PanelFixture {
  const f = panelFixture();
  render(<Harness panel={f.panel} {...extra} />);
  return f;
}

/** Runs a change of the panel inside React's act. */
function step(fn: () => void): void {
  act(fn);
}

const panelList = (): HTMLElement => screen.getByRole('listbox');

describe('standby view', () => {
  it.each([
    [true, true, 'ON AIR'],
    [true, false, 'OFF AIR'],
    [true, null, null],
    [false, true, null],
  ])('online %s with beacon %s shows %s', (online, beaconAdvertising, air) => {
    mount({ online, beaconAdvertising });
    const standby = screen.getByRole('group', { name: 'Lanyx standby' });
    expect(within(standby).queryByText('ON AIR') !== null).toBe(air === 'ON AIR');
    expect(within(standby).queryByText('OFF AIR') !== null).toBe(air === 'OFF AIR');
    expect(within(standby).getByText(online ? 'ONLINE' : 'OFFLINE')).toBeTruthy();
  });

  it('shows the Skerrit’s id in place of a missing name, and a dimmed SCAN when it cannot scan', () => {
    mount({ skerritName: '', canScan: false });
    const standby = screen.getByRole('group', { name: 'Lanyx standby' });
    expect(within(standby).getAllByText('SKR-2041')).toHaveLength(2);
    expect(within(standby).getByText('SCAN').className).toContain('is-dim');
    const key = screen.getByRole('button', { name: 'Scan nearby Bluetooth devices' });
    expect((key as HTMLButtonElement).disabled).toBe(true);
  });
});

describe('scan view', () => {
  it('listens for 3 s while the bar fills, then receives with a full bar until the roster', () => {
    const f = mount();
    step(() => {
      screen.getByRole('button', { name: 'Scan nearby Bluetooth devices' }).click();
    });
    expect(f.socket.events()).toEqual(['control_command']);
    const key = screen.getByRole('button', { name: 'Bluetooth local device scan active' });
    expect((key as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByRole('status').textContent).toBe('LISTENING');
    const bar = screen.getByRole('progressbar');
    const lit = (): number => bar.querySelectorAll('.is-lit').length;
    expect(bar.children).toHaveLength(24);
    expect(lit()).toBe(0);
    for (let i = 1; i <= 24; i += 1) {
      act(() => {
        vi.advanceTimersByTime(125);
      });
      expect(lit()).toBe(i);
      expect(screen.getByRole('status').textContent).toBe(i < 24 ? 'LISTENING' : 'RECEIVING');
    }
    act(() => {
      vi.advanceTimersByTime(2000);
    });
    expect(lit()).toBe(24);
    expect(screen.getByRole('status').textContent).toBe('RECEIVING');
    step(() => {
      f.socket.fire('ble_roster', []);
    });
    expect(screen.queryByRole('progressbar')).toBeNull();
    expect(panelList().textContent).toContain('NO DEVICES FOUND');
  });

  it('draws the tower and three separate waves, each with its glow', () => {
    const f = mount();
    step(() => f.panel.scan());
    const layers = document.querySelectorAll('.lanyx-art [data-layer]');
    expect([...layers].map((layer) => layer.getAttribute('data-layer'))).toEqual([
      'tower',
      'wave-0',
      'wave-1',
      'wave-2',
    ]);
    for (const layer of layers) {
      const [glow, cells] = layer.querySelectorAll('path');
      expect(glow?.getAttribute('transform')).toBe('translate(0.27 0.37)');
      expect(glow?.getAttribute('d')).toBe(cells?.getAttribute('d'));
    }
  });
});

describe('roster view', () => {
  it('lists devices with their gauges, names or ids, the cursor and the selection', () => {
    const f = mount();
    step(() => {
      f.socket.fire('ble_roster', [
        { id: 'dev-a', name: 'KIOSK', rssi: -58 },
        { id: 'dev-b', rssi: -59 },
        { id: 'dev-c', name: 'GATE', rssi: -81 },
      ]);
    });
    const list = panelList();
    expect(list.getAttribute('aria-label')).toBe('Detected Lanyx devices');
    expect(document.activeElement).toBe(list);
    const rows = within(list).getAllByRole('option');
    expect(rows.map((row) => row.querySelector('.lanyx-gauge')?.textContent)).toEqual([
      '[||||]',
      '[|||.]',
      '[|...]',
    ]);
    expect(within(rows[0]!).getByRole('img').getAttribute('aria-label')).toBe(
      'Signal strength 4 of 4',
    );
    expect(within(rows[1]!).getAllByText('dev-b')).toHaveLength(2);
    expect(rows[0]!.querySelector('.lanyx-cursor')?.textContent).toBe('>');
    expect(rows[1]!.querySelector('.lanyx-cursor')?.textContent).toBe('\u00a0');
    expect(list.getAttribute('aria-activedescendant')).toBe(rows[0]!.id);
    step(() => {
      f.press('ARROWDOWN');
      f.press('ENTER');
    });
    expect(f.socket.last()).toEqual({ event: 'lanyx:menu.get', payload: { target_id: 'dev-b' } });
    expect(panelList().getAttribute('aria-label')).toBe('Lanyx data exchange in progress');
    expect(panelList().getAttribute('aria-busy')).toBe('true');
  });

  it('gives the focus to the scan key when back closes the panel', () => {
    const f = mount();
    step(() => {
      f.socket.fire('ble_roster', [{ id: 'a' }]);
    });
    step(() => {
      f.press('ARROWLEFT');
    });
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(document.activeElement).toBe(
      screen.getByRole('button', { name: 'Scan nearby Bluetooth devices' }),
    );
  });
});

describe('menu, input, toggle and result views', () => {
  it('headings follow the path and the item, and the soft keys light while held', () => {
    const f = mount();
    step(() => {
      openSampleMenu(f);
    });
    const heading = (): string | null =>
      panelList().querySelector('.lanyx-heading')?.textContent ?? null;
    expect(heading()).toBe('KIOSK');
    expect(panelList().getAttribute('aria-label')).toBe('Lanyx Cloud Menu');
    const rows = within(panelList()).getAllByRole('option');
    expect(rows[2]!.querySelector('.lanyx-row-label')?.textContent).toBe('PAYMENT');
    step(() => {
      f.press('ENTER');
    });
    expect(heading()).toBe('KIOSK // LIGHTS');
    expect(screen.getByText('ENTER').className).toContain('is-lit');
    step(() => {
      f.panel.releaseSoftKey('ENTER');
      f.press('ENTER');
    });
    expect(heading()).toBe('KIOSK // LAMP // TOGGLE');
    const toggle = screen.getByRole('switch', { name: 'LAMP state' });
    expect(toggle.getAttribute('aria-checked')).toBe('true');
    step(() => {
      f.press('ARROWDOWN');
    });
    expect(toggle.getAttribute('aria-checked')).toBe('false');
    expect(within(toggle).getByText('OFF').className).toBe('is-chosen');
    step(() => {
      f.press('ENTER');
      f.socket.fire('lanyx:result', {
        target_id: 'dev-1',
        item_id: 'lamp',
        success: true,
        lines: ['[OK] LAMP OFF\nSTATE // SAVED'],
      });
    });
    expect(heading()).toBe('KIOSK // LAMP // RESULT');
    expect(
      [...panelList().querySelectorAll('.lanyx-body .lanyx-line')].map((l) => l.textContent),
    ).toEqual(['>[OK] LAMP OFF', '>STATE // SAVED']);
  });

  it('marks an entry invalid only when it holds something that cannot be sent', () => {
    const f = mount();
    step(() => {
      openSampleMenu(f);
      cursorTo(f, 'temp');
      f.press('ENTER');
    });
    const entry = screen.getByRole('textbox', { name: 'SET TEMP input' });
    expect(entry.getAttribute('aria-invalid')).toBe('false');
    expect(panelList().textContent).toContain('TEMP C');
    step(() => {
      f.press('3', { key: '3' });
    });
    expect(entry.getAttribute('aria-invalid')).toBe('true');
    expect(entry.textContent).toBe('>3_');
    step(() => {
      f.press('BACKSPACE');
      f.press('2', { key: '2' });
      f.press('2', { key: '2' });
    });
    expect(entry.getAttribute('aria-invalid')).toBe('false');
    expect(entry.className).toContain('is-valid');
  });

  it('shows a chat request with its switch', () => {
    const f = mount();
    step(() => {
      f.socket.fire('lanyx:request.incoming', {
        request_id: 'c',
        sender_device_id: 'dev-9',
        kind: 'chat',
      });
    });
    expect(panelList().getAttribute('aria-label')).toBe('Incoming Lanyx request');
    expect(panelList().textContent).toContain('FROM // dev-9');
    const toggle = screen.getByRole('switch', { name: 'Chat request response' });
    expect(toggle.getAttribute('aria-checked')).toBe('false');
  });
});

/** Reads the drawn symbol back: the path's runs become modules, painted dark on light paper. */
function decodeDrawnSymbol(svg: Element): string | null {
  const size = Number(svg.getAttribute('data-modules'));
  const path = svg.querySelector('path')?.getAttribute('d') ?? '';
  const dark = new Set<number>();
  for (const match of path.matchAll(/M(\d+) (\d+)h(\d+)v1h-\d+z/g)) {
    const [col, row, run] = [Number(match[1]), Number(match[2]), Number(match[3])];
    for (let i = 0; i < run; i += 1) dark.add(row * size + col + i);
  }
  const scale = 4;
  const quiet = 4;
  const side = (size + 2 * quiet) * scale;
  const pixels = new Uint8ClampedArray(side * side * 4).fill(255);
  for (let y = 0; y < side; y += 1) {
    for (let x = 0; x < side; x += 1) {
      const col = Math.floor(x / scale) - quiet;
      const row = Math.floor(y / scale) - quiet;
      if (col >= 0 && row >= 0 && col < size && row < size && dark.has(row * size + col)) {
        pixels.fill(0, (y * side + x) * 4, (y * side + x) * 4 + 3);
      }
    }
  }
  return jsQR(pixels, side, side)?.data ?? null;
}

describe('payment view', () => {
  function openPayment(f: PanelFixture, qrPayload: string): void {
    step(() => {
      openSampleMenu(f);
      cursorTo(f, 'coffee');
      f.press('ENTER');
      f.socket.fire('lanyx:payment.ready', {
        target_id: 'dev-1',
        item_id: 'coffee',
        payment_intent: {
          id: 'pi-1',
          amountCents: 450,
          qrPayload,
          expiresAt: '2030-05-01T10:05:00Z',
        },
      });
    });
  }

  it.each([
    'tavrune-pay:pi-1?amount=450',
    'https://pay.tavrune.example/intent/0b6f9e6a-4c1d-4d7e-9a3c-2f5b8e1d7c40?ref=KIOSK-42',
  ])('draws a symbol that decodes back to %s', (payload) => {
    const f = mount();
    openPayment(f, payload);
    const svg = screen.getByRole('img', { name: 'Lanyx payment QR code' });
    const size = Number(svg.getAttribute('data-modules'));
    expect(svg.getAttribute('viewBox')).toBe(`0 0 ${size} ${size}`);
    expect(decodeDrawnSymbol(svg)).toBe(payload);
    const text = panelList().textContent;
    expect(text).toContain('€ 4.50');
    expect(text).toContain('EXPIRES // ');
    expect(text).toContain('[ ENTER ] CHECK PAYMENT');
    expect(panelList().querySelector('.lanyx-heading')?.textContent).toBe(
      'KIOSK // COFFEE // PAYMENT',
    );
  });

  it('says QR UNAVAILABLE for an empty payload and still checks on Enter', () => {
    const f = mount();
    openPayment(f, '');
    expect(screen.queryByRole('img', { name: 'Lanyx payment QR code' })).toBeNull();
    expect(panelList().textContent).toContain('[ERR] QR UNAVAILABLE');
    step(() => {
      f.press('ENTER');
    });
    expect(f.socket.last()?.event).toBe('lanyx:payment.claim');
  });
});
