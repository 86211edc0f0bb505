// The Lanyx records that arrive over the hub and the rules that accept them: roster devices,
// cloud menus with their items, payment intents. Remote values are checked member by member; a
// cloud menu or payment intent with one bad member is refused as a whole.

import { isRecord, readNumber } from '../shared/json';

export type RowLabel = 'EXECUTION' | 'TOGGLE' | 'PAYMENT' | 'INFO' | 'REQUEST';
export type InteractionKind = 'action' | 'toggle' | 'input' | 'info' | 'payment' | 'request';

const ROW_LABELS: ReadonlySet<string> = new Set([
  'EXECUTION',
  'TOGGLE',
  'PAYMENT',
  'INFO',
  'REQUEST',
]);
const INTERACTION_KINDS: ReadonlySet<string> = new Set([
  'action',
  'toggle',
  'input',
  'info',
  'payment',
  'request',
]);

/** The deepest level at which a menu item may stand (the top level is 0). */
export const MAX_MENU_DEPTH = 8;

export interface LanyxDevice {
  readonly id: string;
  readonly name?: string;
  /** Received signal strength in dBm; null when the device reported none. */
  readonly rssi: number | null;
}

/** The members of an item's interaction; only `kind` is checked, the rest is read leniently. */
export interface CloudInteraction {
  readonly kind: InteractionKind;
  readonly [member: string]: unknown;
}

export interface CloudMenuItem {
  readonly id: string;
  readonly label: string;
  readonly rowLabel?: RowLabel | null;
  readonly interaction?: CloudInteraction;
  readonly children?: readonly CloudMenuItem[];
  readonly details?: string;
}

export interface CloudMenu {
  readonly protocolVersion: 1;
  readonly menuVersion: string;
  readonly device: { readonly id: string; readonly name: string };
  readonly items: readonly CloudMenuItem[];
}

export interface PaymentIntent {
  readonly id: string;
  readonly amountCents: number;
  readonly qrPayload: string;
  readonly expiresAt: string;
}

export interface IncomingRequest {
  readonly id: string;
  readonly kind: 'chat';
  readonly sender: { readonly id: string; readonly name: string };
}

/** A non-empty text member, or null. */
export function nonEmptyText(value: unknown): string | null {
  return typeof value === 'string' && value !== '' ? value : null;
}

/** The devices of a `ble_roster` payload: elements without an id are dropped. */
export function parseRoster(payload: unknown): LanyxDevice[] {
  if (!Array.isArray(payload)) return [];
  const devices: LanyxDevice[] = [];
  for (const element of payload) {
    if (!isRecord(element)) continue;
    const id = nonEmptyText(element.id);
    if (id === null) continue;
    const name = typeof element.name === 'string' && element.name !== '' ? element.name : undefined;
    devices.push({ id, ...(name === undefined ? {} : { name }), rssi: readNumber(element.rssi) });
  }
  return devices;
}

function parseItem(value: unknown, depth: number): CloudMenuItem | null {
  if (depth > MAX_MENU_DEPTH || !isRecord(value)) return null;
  const { id, label, rowLabel, interaction, children, details } = value;
  if (typeof id !== 'string' || id === '' || typeof label !== 'string') return null;
  if (rowLabel !== undefined && rowLabel !== null) {
    if (typeof rowLabel !== 'string' || !ROW_LABELS.has(rowLabel)) return null;
  }
  if (interaction !== undefined) {
    if (!isRecord(interaction)) return null;
    if (typeof interaction.kind !== 'string' || !INTERACTION_KINDS.has(interaction.kind)) {
      return null;
    }
  }
  let parsedChildren: CloudMenuItem[] | undefined;
  if (children !== undefined) {
    if (!Array.isArray(children)) return null;
    parsedChildren = [];
    for (const child of children) {
      const parsed = parseItem(child, depth + 1);
      if (parsed === null) return null;
      parsedChildren.push(parsed);
    }
  }
  if (details !== undefined && typeof details !== 'string') return null;
  return {
    id,
    label,
    ...(rowLabel === undefined ? {} : { rowLabel: rowLabel as RowLabel | null }),
    ...(interaction === undefined ? {} : { interaction: interaction as CloudInteraction }),
    ...(parsedChildren === undefined ? {} : { children: parsedChildren }),
    ...(details === undefined ? {} : { details }),
  };
}

/**
 * A cloud menu carried by a message for `targetId`, or null when any member breaks the rules:
 * protocol version 1, a device whose id is the target, and every item valid down to depth 8.
 */
export function parseCloudMenu(value: unknown, targetId: string): CloudMenu | null {
  if (!isRecord(value)) return null;
  const { protocolVersion, menuVersion, device, items } = value;
  if (protocolVersion !== 1 || typeof menuVersion !== 'string') return null;
  if (!isRecord(device) || typeof device.id !== 'string' || typeof device.name !== 'string') {
    return null;
  }
  if (device.id !== targetId || !Array.isArray(items)) return null;
  const parsedItems: CloudMenuItem[] = [];
  for (const item of items) {
    const parsed = parseItem(item, 0);
    if (parsed === null) return null;
    parsedItems.push(parsed);
  }
  return {
    protocolVersion: 1,
    menuVersion,
    device: { id: device.id, name: device.name },
    items: parsedItems,
  };
}

export function parsePaymentIntent(value: unknown): PaymentIntent | null {
  if (!isRecord(value)) return null;
  const { id, amountCents, qrPayload, expiresAt } = value;
  if (typeof id !== 'string' || typeof qrPayload !== 'string' || typeof expiresAt !== 'string') {
    return null;
  }
  if (typeof amountCents !== 'number' || !Number.isInteger(amountCents)) return null;
  return { id, amountCents, qrPayload, expiresAt };
}

/** The request kind of a hail item (`chat` when the item names none). */
export function requestKind(item: CloudMenuItem): string {
  const kind = item.interaction?.requestKind;
  return typeof kind === 'string' && kind !== '' ? kind : 'chat';
}

/** The present state of a toggle item (false when absent). */
export function toggleValue(item: CloudMenuItem): boolean {
  return item.interaction?.currentValue === true;
}
