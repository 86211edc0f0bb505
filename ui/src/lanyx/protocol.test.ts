import { describe, expect, it } from 'vitest';

import { parseCloudMenu, parsePaymentIntent, parseRoster } from './protocol';

/** A chain of submenus whose deepest items stand at `depth`. */
function nested(depth: number): Record<string, unknown> {
  let item: Record<string, unknown> = { id: `leaf`, label: 'LEAF' };
  for (let level = depth - 1; level >= 0; level -= 1) {
    item = { id: `level-${level}`, label: `L${level}`, children: [item] };
  }
  return item;
}

function menu(items: unknown[], extra: Record<string, unknown> = {}): Record<string, unknown> {
  return { protocolVersion: 1, menuVersion: '1', device: { id: 'd', name: 'D' }, items, ...extra };
}

describe('cloud menu', () => {
  it.each([
    ['items down to depth 8', menu([nested(8)]), true],
    ['items at depth 9 (ten levels)', menu([nested(9)]), false],
    ['an empty children list', menu([{ id: 'a', label: 'A', children: [] }]), true],
    [
      'every row label and null',
      menu(
        ['EXECUTION', 'TOGGLE', 'PAYMENT', 'INFO', 'REQUEST', null].map((rowLabel, i) => ({
          id: `i${i}`,
          label: 'X',
          rowLabel,
        })),
      ),
      true,
    ],
    ['an unknown row label', menu([{ id: 'a', label: 'A', rowLabel: 'BUY' }]), false],
    [
      'an unknown interaction kind',
      menu([{ id: 'a', label: 'A', interaction: { kind: 'buy' } }]),
      false,
    ],
    [
      'an interaction that is not an object',
      menu([{ id: 'a', label: 'A', interaction: 'action' }]),
      false,
    ],
    ['an empty item id', menu([{ id: '', label: 'A' }]), false],
    ['a label that is not text', menu([{ id: 'a', label: 3 }]), false],
    ['children that are not a list', menu([{ id: 'a', label: 'A', children: {} }]), false],
    ['details that are not text', menu([{ id: 'a', label: 'A', details: ['x'] }]), false],
    [
      'one bad item deep inside',
      menu([{ id: 'a', label: 'A', children: [{ id: 'b', label: 'B' }, { id: 'c' }] }]),
      false,
    ],
    ['protocol version 2', menu([], { protocolVersion: 2 }), false],
    ['protocol version as text', menu([], { protocolVersion: '1' }), false],
    ['no menu version', menu([], { menuVersion: undefined }), false],
    ['a device without a name', menu([], { device: { id: 'd' } }), false],
    ['items that are not a list', menu([], { items: null }), false],
  ])('%s → valid %s', (_name, value, valid) => {
    expect(parseCloudMenu(value, 'd') !== null).toBe(valid);
  });

  it('refuses a menu whose device is not the target of its message', () => {
    expect(parseCloudMenu(menu([]), 'other')).toBeNull();
  });

  it('keeps what the panel reads and drops nothing of a valid item', () => {
    const parsed = parseCloudMenu(
      menu([
        {
          id: 'set',
          label: 'SET',
          rowLabel: null,
          interaction: { kind: 'input', input: { mode: 'text', maxLength: 4 } },
          details: 'A\nB',
        },
      ]),
      'd',
    );
    expect(parsed?.items[0]).toEqual({
      id: 'set',
      label: 'SET',
      rowLabel: null,
      interaction: { kind: 'input', input: { mode: 'text', maxLength: 4 } },
      details: 'A\nB',
    });
  });
});

describe('roster', () => {
  it('keeps elements with an id and reads the signal as a number or numeric text', () => {
    expect(
      parseRoster([
        { id: 'a', name: 'ALPHA', rssi: -61 },
        { id: 'b', rssi: '-70' },
        { name: 'no id' },
        { id: '', rssi: -40 },
        'c',
        null,
        { id: 'd', name: '', rssi: 'strong' },
      ]),
    ).toEqual([
      { id: 'a', name: 'ALPHA', rssi: -61 },
      { id: 'b', rssi: -70 },
      { id: 'd', rssi: null },
    ]);
  });

  it.each([[null], [{}], ['[]'], [undefined]])(
    'a payload that is not a list (%j) gives no devices',
    (payload) => {
      expect(parseRoster(payload)).toEqual([]);
    },
  );
});

describe('payment intent', () => {
  const intent = {
    id: 'pi-1',
    amountCents: 450,
    qrPayload: 'PAY:1',
    expiresAt: '2030-01-01T10:00:00Z',
  };

  it.each([
    ['complete', intent, true],
    ['an empty payload (still an intent)', { ...intent, qrPayload: '' }, true],
    ['a fractional amount', { ...intent, amountCents: 4.5 }, false],
    ['an amount as text', { ...intent, amountCents: '450' }, false],
    ['no expiry', { ...intent, expiresAt: undefined }, false],
    ['no id', { ...intent, id: 7 }, false],
    ['not an object', 'pi-1', false],
  ])('%s → valid %s', (_name, value, valid) => {
    expect(parsePaymentIntent(value) !== null).toBe(valid);
  });
});
