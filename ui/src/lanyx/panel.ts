// The Lanyx panel of one cockpit: the roster of nearby devices, a device's cloud menu, inputs,
// toggles, payments and chat requests, with the one exchange that may await an answer from the
// hub at a time, the scan window and the inactivity timer. Framework-free: timers, cues, the log,
// the cockpit's availability and the outbound gate come in as parameters, and the hub socket is
// attached per connection.

import {
  draftValue,
  eraseCharacter,
  inputSpecOf,
  isValidDraft,
  typeCharacter,
  type InputSpec,
} from './input';
import { listenHub, OUTBOUND } from '../hub/messages';
import { isRecord } from '../shared/json';
import { Listeners } from '../shared/store';
import type { Timers } from '../shared/timers';
import {
  nonEmptyText,
  parseCloudMenu,
  parsePaymentIntent,
  parseRoster,
  requestKind,
  toggleValue,
  type CloudMenu,
  type CloudMenuItem,
  type IncomingRequest,
  type LanyxDevice,
  type PaymentIntent,
} from './protocol';
import { encodePaymentQr, type QrSymbol } from './qr';

export const EXCHANGE_TIMEOUT_MS = 10_000;
export const SCAN_WINDOW_MS = 8_000;
export const INACTIVITY_MS = 30_000;

export type LanyxView =
  'roster' | 'request' | 'transit' | 'menu' | 'input' | 'toggle' | 'payment' | 'feedback';

export type SoftKey = 'back' | 'enter';

/** Events the panel sends; each passes the outbound gate. */
export type LanyxOutboundEvent =
  | typeof OUTBOUND.controlCommand
  | typeof OUTBOUND.lanyxMenuGet
  | typeof OUTBOUND.lanyxExec
  | typeof OUTBOUND.lanyxPaymentInit
  | typeof OUTBOUND.lanyxPaymentClaim
  | typeof OUTBOUND.lanyxRequest
  | typeof OUTBOUND.lanyxRequestRespond;

export interface LanyxCues {
  playClick(): void;
  playLanyxNavigate(): void;
  playLanyxSelect(): void;
  playLanyxBack(): void;
  playLanyxToggle(): void;
  playLanyxError(): void;
}

type Listener = (payload: unknown) => void;

/** The part of a hub socket the panel uses: inbound listeners and a plain emit. */
export interface LanyxSocket {
  on(event: string, listener: Listener): unknown;
  off(event: string, listener: Listener): unknown;
  emit(event: string, ...args: unknown[]): unknown;
}

export interface LanyxPanelDeps {
  timers: Timers;
  cues: LanyxCues;
  /** Appends a line to the cockpit's link log. */
  log(text: string): void;
  /** The hub link is connected. */
  isConnected(): boolean;
  /** The Skerrit is available for control and not in standby. */
  canScan(): boolean;
  /** The Skerrit is in standby. */
  isStandby(): boolean;
  /** The outbound gate: whether a gated event may be sent now. */
  gate(event: string): boolean;
}

export interface TransitTexts {
  readonly heading: string;
  readonly operation: string;
}

export interface FocusRequest {
  readonly target: 'scanKey' | 'panel';
  /** Rises with every request, so a view can tell a new request from an old one. */
  readonly seq: number;
}

/** A key press handed to the panel. */
export interface PanelKeyPress {
  /** The key's name as the cockpit normalises it (`ARROWUP`, `ENTER`, `W`). */
  readonly name: string;
  /** The key value as typed, case kept (`w`, `W`, `é`, ` `). */
  readonly key: string;
  readonly repeat: boolean;
  readonly ctrlKey?: boolean;
  readonly altKey?: boolean;
  readonly metaKey?: boolean;
  /** The press happened in an editable field. */
  readonly editable: boolean;
}

export const BLANK_ITEM: CloudMenuItem = { id: '', label: '', rowLabel: null };

/** What the proximity console draws. */
export interface LanyxSnapshot {
  readonly view: LanyxView;
  readonly devices: readonly LanyxDevice[];
  readonly hasRoster: boolean;
  readonly isLanyxScanning: boolean;
  readonly showBleDevices: boolean;
  readonly cursorIndex: number;
  readonly selectedDeviceId: string | null;
  readonly pressedSoftKey: SoftKey | null;
  readonly incomingRequest: IncomingRequest | null;
  readonly incomingRequestAccepted: boolean;
  readonly transit: TransitTexts | null;
  readonly cloudMenu: CloudMenu | null;
  readonly cloudDeviceName: string;
  readonly cloudDeviceId: string;
  readonly menuPath: readonly CloudMenuItem[];
  readonly visibleItems: readonly CloudMenuItem[];
  readonly cloudCursorIndex: number;
  readonly activeItem: CloudMenuItem;
  readonly activeInput: InputSpec | null;
  readonly inputDraft: string;
  readonly inputIsValid: boolean;
  readonly toggleDraft: boolean;
  readonly paymentIntent: PaymentIntent | null;
  readonly paymentQr: QrSymbol | null;
  readonly feedback: readonly string[];
  readonly focusRequest: FocusRequest | null;
}

interface PendingExchange {
  readonly event: LanyxOutboundEvent;
  readonly targetId: string | null;
  readonly itemId: string | null;
}

interface ExchangeSpec {
  event: LanyxOutboundEvent;
  payload: Record<string, unknown>;
  heading: string;
  operation: string;
  from: LanyxView;
  targetId: string | null;
  itemId: string | null;
}

interface State {
  view: LanyxView;
  devices: LanyxDevice[];
  hasRoster: boolean;
  isLanyxScanning: boolean;
  cursorIndex: number;
  selectedDeviceId: string | null;
  cloudMenu: CloudMenu | null;
  menuPath: CloudMenuItem[];
  cloudCursorIndex: number;
  /**
   * The item an input, toggle, payment, transit or result concerns. A refreshed menu resets the
   * menu cursor, so the item is held here rather than looked up under the cursor again: a
   * submit always goes to the item the operator opened.
   */
  workItem: CloudMenuItem | null;
  inputDraft: string;
  toggleDraft: boolean;
  paymentIntent: PaymentIntent | null;
  feedback: string[];
  incomingRequest: IncomingRequest | null;
  incomingRequestAccepted: boolean;
  requestReturnView: LanyxView;
  pending: PendingExchange | null;
  transit: TransitTexts | null;
  lastReturnView: LanyxView;
  outgoingRequestId: string | null;
  activity: number;
  pressedSoftKey: SoftKey | null;
  focusRequest: FocusRequest | null;
}

function initialState(): State {
  return {
    view: 'roster',
    devices: [],
    hasRoster: false,
    isLanyxScanning: false,
    cursorIndex: 0,
    selectedDeviceId: null,
    cloudMenu: null,
    menuPath: [],
    cloudCursorIndex: 0,
    workItem: null,
    inputDraft: '',
    toggleDraft: false,
    paymentIntent: null,
    feedback: [],
    incomingRequest: null,
    incomingRequestAccepted: false,
    requestReturnView: 'roster',
    pending: null,
    transit: null,
    lastReturnView: 'roster',
    outgoingRequestId: null,
    activity: 0,
    pressedSoftKey: null,
    focusRequest: null,
  };
}

/** Request ids travel as text; a number is taken as its decimal form. */
function requestIdOf(value: unknown): string | null {
  if (typeof value === 'number' && Number.isFinite(value)) return String(value);
  return nonEmptyText(value);
}

function wrap(index: number, delta: number, length: number): number {
  return (((index + delta) % length) + length) % length;
}

/** One printable character, as a key value gives it. */
function isPrintable(key: string): boolean {
  return Array.from(key).length === 1 && !/[\p{Cc}]/u.test(key);
}

const WORK_VIEWS: ReadonlySet<LanyxView> = new Set([
  'transit',
  'input',
  'toggle',
  'payment',
  'feedback',
]);

export class LanyxPanel {
  private readonly deps: LanyxPanelDeps;
  private s: State = initialState();
  private snapshot: LanyxSnapshot;
  private readonly listeners = new Listeners();
  private socket: LanyxSocket | null = null;
  private exchangeTimer: unknown = null;
  private scanTimer: unknown = null;
  private inactivityTimer: unknown = null;
  private watched: { activity: number; request: IncomingRequest | null; shown: boolean };
  private qrCache: { payload: string; symbol: QrSymbol | null } | null = null;
  private batchDepth = 0;
  private disposed = false;

  constructor(deps: LanyxPanelDeps) {
    this.deps = deps;
    this.snapshot = this.buildSnapshot();
    this.watched = { activity: 0, request: null, shown: false };
  }

  // ---------------------------------------------------------------- store

  getSnapshot = (): LanyxSnapshot => this.snapshot;

  subscribe = (listener: () => void): (() => void) => this.listeners.add(listener);

  /** Runs a change; listeners hear once at the end, however many parts changed. */
  private change(fn: () => void): void {
    this.batchDepth += 1;
    try {
      fn();
    } finally {
      this.batchDepth -= 1;
    }
    if (this.batchDepth === 0) this.afterChange();
  }

  private afterChange(): void {
    if (!this.isShown(this.s)) this.s.pressedSoftKey = null;
    this.syncInactivity();
    this.snapshot = this.buildSnapshot();
    this.listeners.notify();
  }

  private isShown(s: State): boolean {
    return s.incomingRequest !== null || (s.hasRoster && !s.isLanyxScanning);
  }

  // ------------------------------------------------------------- derived

  private visibleItems(): readonly CloudMenuItem[] {
    const last = this.s.menuPath[this.s.menuPath.length - 1];
    if (last) return last.children ?? [];
    return this.s.cloudMenu?.items ?? [];
  }

  private activeItem(): CloudMenuItem {
    if (this.s.workItem && WORK_VIEWS.has(this.s.view)) return this.s.workItem;
    return this.visibleItems()[this.s.cloudCursorIndex] ?? BLANK_ITEM;
  }

  private selectedDevice(): LanyxDevice | null {
    const id = this.s.selectedDeviceId;
    return id === null ? null : (this.s.devices.find((d) => d.id === id) ?? null);
  }

  private deviceId(): string {
    return this.s.cloudMenu?.device.id ?? this.s.selectedDeviceId ?? '';
  }

  private deviceName(): string {
    const menuName = this.s.cloudMenu?.device.name;
    if (menuName) return menuName;
    const device = this.selectedDevice();
    if (device?.name) return device.name;
    return this.s.selectedDeviceId ?? 'LANYX DEVICE';
  }

  private paymentQr(): QrSymbol | null {
    const payload = this.s.paymentIntent?.qrPayload;
    if (payload === undefined) return null;
    if (this.qrCache?.payload !== payload) {
      this.qrCache = { payload, symbol: encodePaymentQr(payload) };
    }
    return this.qrCache.symbol;
  }

  private buildSnapshot(): LanyxSnapshot {
    const s = this.s;
    const activeItem = this.activeItem();
    const activeInput = inputSpecOf(activeItem);
    return {
      view: s.view,
      devices: s.devices,
      hasRoster: s.hasRoster,
      isLanyxScanning: s.isLanyxScanning,
      showBleDevices: this.isShown(s),
      cursorIndex: s.cursorIndex,
      selectedDeviceId: s.selectedDeviceId,
      pressedSoftKey: s.pressedSoftKey,
      incomingRequest: s.incomingRequest,
      incomingRequestAccepted: s.incomingRequestAccepted,
      transit: s.transit,
      cloudMenu: s.cloudMenu,
      cloudDeviceName: this.deviceName(),
      cloudDeviceId: this.deviceId(),
      menuPath: s.menuPath,
      visibleItems: this.visibleItems(),
      cloudCursorIndex: s.cloudCursorIndex,
      activeItem,
      activeInput,
      inputDraft: s.inputDraft,
      inputIsValid: isValidDraft(activeInput, s.inputDraft),
      toggleDraft: s.toggleDraft,
      paymentIntent: s.paymentIntent,
      paymentQr: this.paymentQr(),
      feedback: s.feedback,
      focusRequest: s.focusRequest,
    };
  }

  // ------------------------------------------------------------- timers

  private syncInactivity(): void {
    const shown = this.isShown(this.s);
    const now = { activity: this.s.activity, request: this.s.incomingRequest, shown };
    const changed =
      now.activity !== this.watched.activity ||
      now.request !== this.watched.request ||
      now.shown !== this.watched.shown;
    const armed = shown && this.s.incomingRequest === null && !this.disposed;
    this.watched = now;
    if (!armed) {
      this.clearInactivityTimer();
      return;
    }
    if (changed || this.inactivityTimer === null) {
      this.clearInactivityTimer();
      this.inactivityTimer = this.deps.timers.setTimeout(() => {
        this.inactivityTimer = null;
        this.closeForInactivity();
      }, INACTIVITY_MS);
    }
  }

  private clearInactivityTimer(): void {
    if (this.inactivityTimer !== null) {
      this.deps.timers.clearTimeout(this.inactivityTimer);
      this.inactivityTimer = null;
    }
  }

  /** Stops the scan window's timer (the hub link does this when it is torn down). */
  stopScanTimer = (): void => {
    if (this.scanTimer !== null) {
      this.deps.timers.clearTimeout(this.scanTimer);
      this.scanTimer = null;
    }
  };

  // ---------------------------------------------------------- plumbing

  private requestFocus(target: FocusRequest['target']): void {
    this.s.focusRequest = { target, seq: (this.s.focusRequest?.seq ?? 0) + 1 };
  }

  private setView(view: LanyxView): void {
    this.s.view = view;
    if (view === 'menu' || view === 'roster') this.s.workItem = null;
  }

  private requestOnScreen(): boolean {
    return this.s.incomingRequest !== null;
  }

  /**
   * A view change that the operator did not ask for (an answer, a roster, a refreshed menu). While
   * a chat request is on screen it must stay answerable, so the change becomes the view to return
   * to once the request is settled.
   */
  private showView(view: LanyxView): void {
    if (this.requestOnScreen()) this.s.requestReturnView = view;
    else this.setView(view);
  }

  private send(event: LanyxOutboundEvent, payload: Record<string, unknown>): void {
    if (!this.socket || !this.deps.gate(event.name)) return;
    this.socket.emit(event.name, payload);
  }

  private finishExchange(): void {
    if (this.exchangeTimer !== null) {
      this.deps.timers.clearTimeout(this.exchangeTimer);
      this.exchangeTimer = null;
    }
    this.s.pending = null;
    this.s.transit = null;
  }

  private startExchange(spec: ExchangeSpec): void {
    const answeringRequest = spec.event === OUTBOUND.lanyxRequestRespond;
    if (!this.deps.isConnected()) {
      if (answeringRequest) {
        this.deps.log('LANYX // REQUEST RESPONSE FAILED // LINK OFFLINE');
        this.setView('request');
        return;
      }
      this.s.feedback = ['[ERR] LINK OFFLINE'];
      this.setView('feedback');
      return;
    }
    this.finishExchange();
    const pending: PendingExchange = {
      event: spec.event,
      targetId: spec.targetId,
      itemId: spec.itemId,
    };
    this.s.pending = pending;
    this.s.lastReturnView = spec.from;
    this.s.transit = { heading: spec.heading, operation: spec.operation };
    this.setView('transit');
    this.exchangeTimer = this.deps.timers.setTimeout(() => {
      this.exchangeTimer = null;
      if (this.s.pending !== pending) return;
      this.change(() => {
        this.finishExchange();
        if (answeringRequest) {
          // The operator can answer again, as after a refused answer.
          this.deps.log('LANYX // REQUEST RESPONSE FAILED // LINK TIMEOUT');
          this.setView('request');
        } else {
          this.s.feedback = ['[ERR] LINK TIMEOUT'];
          this.showView('feedback');
        }
      });
    }, EXCHANGE_TIMEOUT_MS);
    this.send(spec.event, spec.payload);
  }

  private dropIncomingRequest(): void {
    const request = this.s.incomingRequest;
    if (request === null) return;
    this.s.incomingRequest = null;
    this.s.incomingRequestAccepted = false;
    this.s.requestReturnView = 'roster';
    this.deps.log(`LANYX // CHAT REQUEST DROPPED // ${request.sender.id}`);
  }

  // ------------------------------------------------------- connection

  /**
   * Takes the Lanyx events of a new hub connection and sends on it from now on. Events are
   * ignored once `isDisposed` answers true or another socket has been attached. Answers the
   * function that removes the listeners.
   */
  attach(socket: LanyxSocket, isDisposed: () => boolean): () => void {
    this.socket = socket;
    const stopListening = listenHub(
      socket,
      {
        bleRoster: (payload) => {
          this.onRoster(payload);
        },
        bleActionResult: (payload) => {
          this.onBleActionResult(payload);
        },
        lanyxMenu: (payload) => {
          this.onMenu(payload);
        },
        lanyxMenuUpdated: (payload) => {
          this.onMenu(payload);
        },
        lanyxResult: (payload) => {
          this.onResult(payload);
        },
        lanyxPaymentReady: (payload) => {
          this.onPaymentReady(payload);
        },
        lanyxPaymentClaimed: (payload) => {
          this.onPaymentClaimed(payload);
        },
        lanyxRequestIncoming: (payload) => {
          this.onIncomingRequest(payload);
        },
        lanyxRequestSent: (payload) => {
          this.onRequestSent(payload);
        },
        lanyxRequestResolved: (payload) => {
          this.onRequestResolved(payload);
        },
        lanyxRequestAck: (payload) => {
          this.onRequestAck(payload);
        },
        lanyxError: (payload) => {
          this.onError(payload);
        },
      },
      () => !this.disposed && !isDisposed() && this.socket === socket,
    );
    return () => {
      stopListening();
      if (this.socket === socket) this.socket = null;
    };
  }

  /** Ends the panel: timers stop and nothing more is taken or sent. */
  dispose(): void {
    this.disposed = true;
    this.socket = null;
    this.stopScanTimer();
    this.finishExchange();
    this.clearInactivityTimer();
    this.listeners.clear();
  }

  // --------------------------------------------------------- inbound

  private onRoster(payload: unknown): void {
    if (this.deps.isStandby()) return;
    this.change(() => {
      this.stopScanTimer();
      const devices = parseRoster(payload);
      const s = this.s;
      s.devices = devices;
      s.isLanyxScanning = false;
      s.hasRoster = true;
      if (s.selectedDeviceId !== null && !devices.some((d) => d.id === s.selectedDeviceId)) {
        if (!this.requestOnScreen()) this.finishExchange();
        s.selectedDeviceId = null;
        s.cloudMenu = null;
        s.menuPath = [];
        s.paymentIntent = null;
        this.showView('roster');
      }
      s.cursorIndex = devices.length === 0 ? 0 : Math.min(s.cursorIndex, devices.length - 1);
      const n = devices.length;
      this.deps.log(`${n} ${n === 1 ? 'DEVICE' : 'DEVICES'} DETECTED`);
    });
  }

  private onBleActionResult(payload: unknown): void {
    if (!isRecord(payload)) return;
    const message = typeof payload.message === 'string' ? payload.message : '';
    const verdict = payload.success === true ? 'CONFIRMED' : 'DENIED';
    this.deps.log(`BLE ACTION // ${verdict} // ${message}`);
  }

  private onMenu(payload: unknown): void {
    if (!isRecord(payload)) return;
    const target = payload.target_id;
    if (typeof target !== 'string' || this.s.selectedDeviceId === null) return;
    if (target !== this.s.selectedDeviceId) return;
    const menu = parseCloudMenu(payload.menu, target);
    this.change(() => {
      const s = this.s;
      if (menu === null) {
        // An answer to a chat request in flight is not this menu's business.
        if (!this.requestOnScreen()) this.finishExchange();
        s.feedback = ['[ERR] INVALID CLOUD MENU'];
        this.showView('feedback');
        return;
      }
      s.cloudMenu = menu;
      s.menuPath = [];
      s.cloudCursorIndex = 0;
      const pending = s.pending;
      if (pending?.event === OUTBOUND.lanyxMenuGet && pending.targetId === target) {
        this.finishExchange();
        this.setView('menu');
      }
    });
  }

  private onResult(payload: unknown): void {
    const pending = this.s.pending;
    if (!isRecord(payload) || pending?.event !== OUTBOUND.lanyxExec) return;
    if (payload.target_id !== pending.targetId || payload.item_id !== pending.itemId) return;
    const success = payload.success === true;
    this.change(() => {
      this.finishExchange();
      const lines = Array.isArray(payload.lines)
        ? payload.lines.filter((line): line is string => typeof line === 'string')
        : [];
      this.s.feedback =
        lines.length > 0 ? lines : [success ? '[OK] EXECUTED' : '[ERR] EXECUTION FAILED'];
      this.setView('feedback');
      const selected = this.s.selectedDeviceId;
      if (success && selected !== null) this.send(OUTBOUND.lanyxMenuGet, { target_id: selected });
    });
  }

  private onPaymentReady(payload: unknown): void {
    const pending = this.s.pending;
    if (!isRecord(payload) || pending?.event !== OUTBOUND.lanyxPaymentInit) return;
    if (payload.target_id !== pending.targetId || payload.item_id !== pending.itemId) return;
    this.change(() => {
      this.finishExchange();
      const intent = parsePaymentIntent(payload.payment_intent);
      if (intent === null) {
        this.s.feedback = ['[ERR] INVALID PAYMENT INTENT'];
        this.setView('feedback');
        return;
      }
      this.s.paymentIntent = intent;
      this.setView('payment');
    });
  }

  private onPaymentClaimed(payload: unknown): void {
    const pending = this.s.pending;
    const intent = this.s.paymentIntent;
    if (!isRecord(payload) || pending?.event !== OUTBOUND.lanyxPaymentClaim || intent === null)
      return;
    if (payload.payment_intent_id !== intent.id) return;
    const confirmed = payload.success === true && payload.state === 'claimed';
    this.change(() => {
      this.finishExchange();
      this.s.feedback = confirmed
        ? ['[OK] PAYMENT CONFIRMED', 'MENU // REFRESHING']
        : ['[ERR] PAYMENT NOT CONFIRMED'];
      this.setView('feedback');
    });
  }

  private onIncomingRequest(payload: unknown): void {
    if (!isRecord(payload) || payload.kind !== 'chat') return;
    const id = requestIdOf(payload.request_id);
    const sender = nonEmptyText(payload.sender_device_id);
    if (id === null || sender === null) return;
    this.change(() => {
      const s = this.s;
      s.requestReturnView =
        s.view === 'request' ? 'roster' : s.view === 'transit' ? s.lastReturnView : s.view;
      this.finishExchange();
      s.incomingRequest = { id, kind: 'chat', sender: { id: sender, name: sender } };
      s.incomingRequestAccepted = false;
      this.setView('request');
      s.activity += 1;
      this.deps.log(`LANYX // CHAT REQUEST FROM ${sender}`);
    });
  }

  private onRequestSent(payload: unknown): void {
    const pending = this.s.pending;
    if (!isRecord(payload) || pending?.event !== OUTBOUND.lanyxRequest) return;
    const id = requestIdOf(payload.request_id);
    if (payload.target_device_id !== pending.targetId || id === null) return;
    this.change(() => {
      this.s.outgoingRequestId = id;
      this.finishExchange();
      this.s.feedback = ['REQUEST // SENT', 'AWAITING RESPONSE'];
      this.setView('feedback');
    });
  }

  private onRequestResolved(payload: unknown): void {
    if (!isRecord(payload) || this.s.outgoingRequestId === null) return;
    if (requestIdOf(payload.request_id) !== this.s.outgoingRequestId) return;
    this.change(() => {
      this.s.outgoingRequestId = null;
      this.s.feedback = [payload.accepted === true ? 'REQUEST // ACCEPTED' : 'REQUEST // DECLINED'];
      this.showView('feedback');
    });
  }

  private onRequestAck(payload: unknown): void {
    const pending = this.s.pending;
    const request = this.s.incomingRequest;
    if (!isRecord(payload) || pending?.event !== OUTBOUND.lanyxRequestRespond || request === null) {
      return;
    }
    if (requestIdOf(payload.request_id) !== request.id) return;
    this.change(() => {
      const s = this.s;
      this.finishExchange();
      s.incomingRequest = null;
      s.incomingRequestAccepted = false;
      this.setView(s.requestReturnView === 'request' ? 'roster' : s.requestReturnView);
      s.requestReturnView = 'roster';
      const verdict = payload.status === 'accepted' ? 'ACCEPTED' : 'DECLINED';
      this.deps.log(`LANYX // CHAT ${verdict} // ${request.sender.id}`);
    });
  }

  private onError(payload: unknown): void {
    const pending = this.s.pending;
    if (pending === null || !isRecord(payload)) return;
    const target = nonEmptyText(payload.target_id);
    if (target !== null && pending.targetId !== null && target !== pending.targetId) return;
    const code = nonEmptyText(payload.code);
    this.change(() => {
      this.finishExchange();
      if (pending.event === OUTBOUND.lanyxRequestRespond) {
        this.deps.log(`LANYX // REQUEST RESPONSE FAILED // ${code ?? 'UNKNOWN'}`);
        this.setView('request');
        return;
      }
      this.s.feedback = [code === null ? '[ERR] REQUEST FAILED' : `[ERR] ${code}`];
      this.showView('feedback');
    });
  }

  // -------------------------------------------------------- operations

  /** Opens a scan window when a scan can start; answers whether it did. */
  scan = (): boolean => {
    if (this.disposed || !this.deps.canScan() || this.s.isLanyxScanning) return false;
    if (!this.deps.isConnected()) return false;
    this.change(() => {
      const s = this.s;
      this.deps.cues.playClick();
      if (!this.requestOnScreen()) this.finishExchange();
      s.hasRoster = false;
      s.devices = [];
      s.cursorIndex = 0;
      s.selectedDeviceId = null;
      s.cloudMenu = null;
      s.menuPath = [];
      s.paymentIntent = null;
      s.feedback = [];
      this.showView('roster');
      s.cloudCursorIndex = 0;
      s.isLanyxScanning = true;
      this.send(OUTBOUND.controlCommand, { type: 'system', action: 'ble_scan' });
      this.deps.log('LANYX // BLE SCAN STARTED');
      this.stopScanTimer();
      this.scanTimer = this.deps.timers.setTimeout(() => {
        this.scanTimer = null;
        this.change(() => {
          this.s.isLanyxScanning = false;
          this.s.hasRoster = true;
          this.deps.log('LANYX // SCAN WINDOW CLOSED');
        });
      }, SCAN_WINDOW_MS);
    });
    return true;
  };

  /** One row up (-1) or down (+1), wrapping; answers whether the cursor moved. */
  move = (delta: 1 | -1): boolean => {
    const s = this.s;
    if (s.view === 'roster') {
      if (s.devices.length === 0) return false;
      this.change(() => {
        s.cursorIndex = wrap(s.cursorIndex, delta, s.devices.length);
      });
      return true;
    }
    if (s.view === 'menu') {
      const count = this.visibleItems().length;
      if (count === 0) return false;
      this.change(() => {
        s.cloudCursorIndex = wrap(s.cloudCursorIndex, delta, count);
      });
      return true;
    }
    return false;
  };

  /** Opens the device under the roster cursor; answers whether there was one. */
  openDevice = (): boolean => {
    const device = this.s.view === 'roster' ? this.s.devices[this.s.cursorIndex] : undefined;
    if (!device) return false;
    this.change(() => {
      const s = this.s;
      s.selectedDeviceId = device.id;
      s.cloudMenu = null;
      s.menuPath = [];
      s.feedback = [];
      s.cloudCursorIndex = 0;
      this.startExchange({
        event: OUTBOUND.lanyxMenuGet,
        payload: { target_id: device.id },
        heading: `${device.id} // CLOUD`,
        operation: 'REQUEST // CLOUD MENU',
        from: 'roster',
        targetId: device.id,
        itemId: null,
      });
    });
    return true;
  };

  /** Acts on the menu item under the cursor; answers whether there was one to act on. */
  selectMenuItem = (): boolean => {
    if (this.s.view !== 'menu') return false;
    const item = this.activeItem();
    const deviceId = this.deviceId();
    if (item.id === '' || deviceId === '') return false;
    this.change(() => {
      const s = this.s;
      const name = this.deviceName();
      const kind = item.interaction?.kind;
      if (item.children !== undefined) {
        s.menuPath = [...s.menuPath, item];
        s.cloudCursorIndex = 0;
        return;
      }
      s.workItem = item;
      if (item.rowLabel === 'PAYMENT') {
        s.paymentIntent = null;
        this.startExchange({
          event: OUTBOUND.lanyxPaymentInit,
          payload: { target_id: deviceId, item_id: item.id },
          heading: `${name} // PAYMENT`,
          operation: 'REQUEST // PAY INTENT',
          from: 'menu',
          targetId: deviceId,
          itemId: item.id,
        });
      } else if (kind === 'input' && inputSpecOf(item) !== null) {
        s.inputDraft = '';
        this.setView('input');
      } else if (kind === 'toggle') {
        s.toggleDraft = toggleValue(item);
        this.setView('toggle');
      } else if (kind === 'request') {
        this.startExchange({
          event: OUTBOUND.lanyxRequest,
          payload: { target_device_id: deviceId, kind: requestKind(item) },
          heading: `${name} // REQUEST`,
          operation: 'REQUEST // HAIL',
          from: 'menu',
          targetId: deviceId,
          itemId: null,
        });
      } else if (item.rowLabel === 'INFO' && item.details) {
        s.feedback = item.details.split(/\r?\n/);
        this.setView('feedback');
      } else if (kind === 'action' || kind === 'info') {
        this.startExchange({
          event: OUTBOUND.lanyxExec,
          payload: { target_id: deviceId, item_id: item.id },
          heading: `${name} // ${item.label}`,
          operation: 'REQUEST // EXECUTION',
          from: 'menu',
          targetId: deviceId,
          itemId: item.id,
        });
      } else {
        s.feedback = ['[ERR] UNSUPPORTED ITEM'];
        this.setView('feedback');
      }
    });
    return true;
  };

  /** The switch of the request or toggle view: up is on / accept, down off / decline. */
  setSwitch = (up: boolean): boolean => {
    const view = this.s.view;
    if (view !== 'request' && view !== 'toggle') return false;
    this.change(() => {
      if (view === 'request') this.s.incomingRequestAccepted = up;
      else this.s.toggleDraft = up;
    });
    return true;
  };

  /** Types one character into the input view's entry. */
  type = (character: string): 'taken' | 'refused' | 'ignored' => {
    const spec = this.s.view === 'input' ? inputSpecOf(this.activeItem()) : null;
    if (spec === null) return 'ignored';
    const result = typeCharacter(spec, this.s.inputDraft, character);
    if (result.outcome === 'taken') {
      this.change(() => {
        this.s.inputDraft = result.draft;
      });
    }
    return result.outcome;
  };

  /** Erases the last typed character; answers whether there was one. */
  erase = (): boolean => {
    if (this.s.view !== 'input' || this.s.inputDraft === '') return false;
    this.change(() => {
      this.s.inputDraft = eraseCharacter(this.s.inputDraft);
    });
    return true;
  };

  /** Submit in the current view: the input, toggle, payment check, chat answer or acknowledgement. */
  submit = (): boolean => {
    switch (this.s.view) {
      case 'input':
        return this.submitInput();
      case 'toggle':
        return this.submitToggle();
      case 'payment':
        return this.checkPayment();
      case 'request':
        return this.answerRequest(this.s.incomingRequestAccepted, 'RESPONSE // APPROVAL');
      case 'feedback':
        this.change(() => {
          this.s.feedback = [];
          this.setView(this.s.cloudMenu ? 'menu' : 'roster');
        });
        return true;
      case 'roster':
        return this.openDevice();
      case 'menu':
        return this.selectMenuItem();
      case 'transit':
        return false;
    }
  };

  private submitInput(): boolean {
    const item = this.activeItem();
    const spec = inputSpecOf(item);
    if (spec === null || !isValidDraft(spec, this.s.inputDraft)) return false;
    const deviceId = this.deviceId();
    this.change(() => {
      this.startExchange({
        event: OUTBOUND.lanyxExec,
        payload: {
          target_id: deviceId,
          item_id: item.id,
          value: draftValue(spec, this.s.inputDraft),
        },
        heading: `${this.deviceName()} // ${item.label}`,
        operation: 'REQUEST // INPUT',
        from: 'input',
        targetId: deviceId,
        itemId: item.id,
      });
    });
    return true;
  }

  private submitToggle(): boolean {
    const item = this.activeItem();
    const deviceId = this.deviceId();
    this.change(() => {
      this.startExchange({
        event: OUTBOUND.lanyxExec,
        payload: { target_id: deviceId, item_id: item.id, value: this.s.toggleDraft },
        heading: `${this.deviceName()} // ${item.label}`,
        operation: 'REQUEST // TOGGLE',
        from: 'toggle',
        targetId: deviceId,
        itemId: item.id,
      });
    });
    return true;
  }

  private checkPayment(): boolean {
    const intent = this.s.paymentIntent;
    if (intent === null) return false;
    const deviceId = this.deviceId();
    this.change(() => {
      this.startExchange({
        event: OUTBOUND.lanyxPaymentClaim,
        payload: { payment_intent_id: intent.id, target_id: deviceId },
        heading: `${this.deviceName()} // PAYMENT`,
        operation: 'CHECK // PAYMENT',
        from: 'payment',
        targetId: deviceId,
        itemId: null,
      });
    });
    return true;
  }

  private answerRequest(accepted: boolean, operation: string): boolean {
    const request = this.s.incomingRequest;
    if (request === null) return false;
    this.change(() => {
      this.startExchange({
        event: OUTBOUND.lanyxRequestRespond,
        payload: { request_id: request.id, accepted },
        heading: 'LANYX NETWORK // REQUEST',
        operation,
        from: 'request',
        targetId: null,
        itemId: null,
      });
    });
    return true;
  }

  /** Back: one step out of the current view (declines a chat request on screen). */
  back = (): void => {
    const s = this.s;
    switch (s.view) {
      case 'transit':
        return;
      case 'request':
        if (s.incomingRequest !== null) {
          this.answerRequest(false, 'RESPONSE // DECLINE');
          return;
        }
        this.change(() => {
          s.feedback = [];
          this.setView('menu');
        });
        return;
      case 'roster':
        this.change(() => {
          s.hasRoster = false;
          s.selectedDeviceId = null;
          s.cloudMenu = null;
          s.menuPath = [];
          this.requestFocus('scanKey');
        });
        return;
      case 'menu':
        this.change(() => {
          if (s.menuPath.length > 0) {
            s.menuPath = s.menuPath.slice(0, -1);
            s.cloudCursorIndex = 0;
          } else {
            this.setView('roster');
          }
        });
        return;
      case 'input':
      case 'toggle':
      case 'payment':
      case 'feedback':
        this.change(() => {
          s.feedback = [];
          this.setView('menu');
        });
        return;
    }
  };

  /** Cancels the exchange awaiting an answer, without changing the view. */
  cancelLanyxRequest = (): void => {
    if (this.s.pending === null) return;
    this.change(() => {
      this.finishExchange();
    });
  };

  /**
   * The hub link's reset (a connection starts, control is lost, the Skerrit goes offline, the
   * connection drops). A chat request on screen can no longer be answered on this connection: it
   * is dropped, with a line in the log.
   */
  resetLanyx = (): void => {
    this.change(() => {
      const s = this.s;
      s.devices = [];
      s.cursorIndex = 0;
      s.selectedDeviceId = null;
      s.hasRoster = false;
      s.cloudMenu = null;
      s.menuPath = [];
      s.paymentIntent = null;
      s.isLanyxScanning = false;
      this.finishExchange();
      s.outgoingRequestId = null;
      this.stopScanTimer();
      this.dropIncomingRequest();
      this.setView('roster');
    });
  };

  /** Standby: everything the panel showed goes, and a chat request on screen is dropped. */
  resetForStandby = (): void => {
    this.change(() => {
      const s = this.s;
      this.stopScanTimer();
      this.finishExchange();
      s.isLanyxScanning = false;
      s.hasRoster = false;
      s.cloudMenu = null;
      s.menuPath = [];
      s.paymentIntent = null;
      s.cursorIndex = 0;
      s.devices = [];
      s.selectedDeviceId = null;
      s.cloudCursorIndex = 0;
      s.feedback = [];
      this.dropIncomingRequest();
      this.setView('roster');
    });
  };

  private closeForInactivity(): void {
    this.change(() => {
      const s = this.s;
      this.finishExchange();
      s.hasRoster = false;
      s.selectedDeviceId = null;
      s.cloudMenu = null;
      s.menuPath = [];
      s.paymentIntent = null;
      s.cursorIndex = 0;
      s.cloudCursorIndex = 0;
      s.inputDraft = '';
      s.feedback = [];
      this.setView('roster');
      this.requestFocus('scanKey');
    });
  }

  // -------------------------------------------------------------- keys

  /**
   * A key press while the panel is shown. Answers whether the browser's default action should be
   * prevented (false for presses in an editable field that the panel leaves alone, and when the
   * panel is not shown at all).
   */
  keyDown = (press: PanelKeyPress): boolean => {
    if (this.disposed || !this.isShown(this.s)) return false;
    const view = this.s.view;
    if (press.name === 'ESCAPE') return true;
    const erasing = press.name === 'BACKSPACE' && view === 'input';
    if (press.name === 'BACKSPACE' && !erasing) return !press.editable;
    if (press.repeat && !erasing) return !press.editable;
    let prevent = true;
    this.change(() => {
      this.s.activity += 1;
      prevent = this.dispatchKey(view, press);
    });
    return prevent;
  };

  private dispatchKey(view: LanyxView, press: PanelKeyPress): boolean {
    const cues = this.deps.cues;
    if (view === 'transit') return true;
    if (press.name === 'ARROWLEFT') {
      this.s.pressedSoftKey = 'back';
      this.back();
      cues.playLanyxBack();
      return true;
    }
    if (press.name === 'ENTER') {
      this.s.pressedSoftKey = 'enter';
    } else if (press.name === 'TAB') {
      this.requestFocus('panel');
      return true;
    }
    if (press.editable) return false;
    const up = press.name === 'ARROWUP';
    const down = press.name === 'ARROWDOWN';
    const enter = press.name === 'ENTER';
    switch (view) {
      case 'request':
      case 'toggle':
        if (up || down) {
          this.setSwitch(up);
          cues.playLanyxToggle();
        } else if (enter && this.submit()) cues.playLanyxSelect();
        return true;
      case 'menu':
      case 'roster':
        if ((up || down) && this.move(up ? -1 : 1)) cues.playLanyxNavigate();
        else if (enter && this.submit()) cues.playLanyxSelect();
        return true;
      case 'input':
        return this.inputKey(press);
      case 'payment':
      case 'feedback':
        if (enter && this.submit()) cues.playLanyxSelect();
        return true;
    }
  }

  private inputKey(press: PanelKeyPress): boolean {
    const cues = this.deps.cues;
    if (press.name === 'BACKSPACE') {
      if (this.erase()) cues.playLanyxNavigate();
      return true;
    }
    if (press.name === 'ENTER') {
      if (this.submit()) cues.playLanyxSelect();
      return true;
    }
    if (press.ctrlKey || press.metaKey || press.altKey || !isPrintable(press.key)) return true;
    const outcome = this.type(press.key);
    if (outcome === 'taken') cues.playLanyxNavigate();
    else if (outcome === 'refused') cues.playLanyxError();
    return true;
  }

  /** The cockpit reports a key release: Left Arrow and Enter unlight their soft key. */
  releaseSoftKey = (name: string): void => {
    const key = name === 'ARROWLEFT' ? 'back' : name === 'ENTER' ? 'enter' : null;
    if (key === null || this.s.pressedSoftKey !== key) return;
    this.change(() => {
      this.s.pressedSoftKey = null;
    });
  };

  /** The window lost the focus: no soft key stays lit. */
  blur = (): void => {
    if (this.s.pressedSoftKey === null) return;
    this.change(() => {
      this.s.pressedSoftKey = null;
    });
  };
}
