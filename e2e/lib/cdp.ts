// A small page-level DevTools client for the Shell's web engine: /json/list to find the page,
// then the page's WebSocket for Runtime, Input and Page commands. (Playwright's connectOverCDP
// does not work with this engine.)
import WebSocket from 'ws';

export interface CdpTarget {
  id: string;
  type: string;
  url: string;
  title: string;
  webSocketDebuggerUrl: string;
}

interface Pending {
  resolve: (value: unknown) => void;
  reject: (error: Error) => void;
}

interface CdpMessage {
  id?: number;
  method?: string;
  params?: unknown;
  result?: unknown;
  error?: { message: string };
}

interface RemoteObject {
  type: string;
  value?: unknown;
  description?: string;
}

interface EvaluateResult {
  result: RemoteObject;
  exceptionDetails?: { text: string; exception?: RemoteObject };
}

export const sleep = (ms: number): Promise<void> => new Promise((r) => setTimeout(r, ms));

/** Polls check until it returns a value other than undefined/false, or throws after timeoutMs. */
export async function waitUntil<T>(
  what: string,
  check: () => Promise<T | undefined | false> | T | undefined | false,
  timeoutMs = 15_000,
  intervalMs = 100,
): Promise<T> {
  const deadline = Date.now() + timeoutMs;
  let lastError: unknown;
  for (;;) {
    try {
      const value = await check();
      if (value !== undefined && value !== false) return value;
    } catch (error) {
      lastError = error;
    }
    if (Date.now() > deadline) {
      const reason = lastError instanceof Error ? `: ${lastError.message}` : '';
      throw new Error(`timed out waiting for ${what}${reason}`);
    }
    await sleep(intervalMs);
  }
}

export async function listTargets(port: number): Promise<CdpTarget[]> {
  const response = await fetch(`http://127.0.0.1:${port}/json/list`);
  if (!response.ok) throw new Error(`/json/list answered ${response.status}`);
  return (await response.json()) as CdpTarget[];
}

/** Waits for a page target whose URL starts with urlPrefix (any page when omitted). */
export async function waitForPageTarget(
  port: number,
  urlPrefix = '',
  timeoutMs = 30_000,
): Promise<CdpTarget> {
  return waitUntil(
    `a page target at ${urlPrefix || 'any URL'}`,
    async () =>
      (await listTargets(port)).find((t) => t.type === 'page' && t.url.startsWith(urlPrefix)),
    timeoutMs,
    150,
  );
}

/** Key description for dispatchKey: the DOM key and code, and the Windows virtual key code. */
export interface KeySpec {
  key: string;
  code: string;
  keyCode: number;
  text?: string;
}

const NAMED_KEYS: Partial<Record<string, KeySpec>> = {
  Escape: { key: 'Escape', code: 'Escape', keyCode: 27 },
  Enter: { key: 'Enter', code: 'Enter', keyCode: 13, text: '\r' },
  Tab: { key: 'Tab', code: 'Tab', keyCode: 9 },
  Space: { key: ' ', code: 'Space', keyCode: 32, text: ' ' },
  ArrowUp: { key: 'ArrowUp', code: 'ArrowUp', keyCode: 38 },
  ArrowDown: { key: 'ArrowDown', code: 'ArrowDown', keyCode: 40 },
  ArrowLeft: { key: 'ArrowLeft', code: 'ArrowLeft', keyCode: 37 },
  ArrowRight: { key: 'ArrowRight', code: 'ArrowRight', keyCode: 39 },
  Shift: { key: 'Shift', code: 'ShiftLeft', keyCode: 16 },
  Backspace: { key: 'Backspace', code: 'Backspace', keyCode: 8 },
};

/** Resolves "Escape", "ArrowUp", "Space" or a single character such as "w" or "7". */
export function keySpec(name: string): KeySpec {
  const named = NAMED_KEYS[name];
  if (named) return named;
  if (name.length === 1) {
    const upper = name.toUpperCase();
    if (/[A-Z]/.test(upper))
      return { key: name, code: `Key${upper}`, keyCode: upper.charCodeAt(0), text: name };
    if (/[0-9]/.test(name))
      return { key: name, code: `Digit${name}`, keyCode: name.charCodeAt(0), text: name };
  }
  throw new Error(`no key description for ${name}; pass a KeySpec`);
}

function rawText(data: WebSocket.RawData): string {
  if (Array.isArray(data)) return Buffer.concat(data).toString('utf8');
  if (data instanceof ArrayBuffer) return Buffer.from(data).toString('utf8');
  return data.toString('utf8');
}

export class CdpPage {
  private nextId = 1;
  private readonly pending = new Map<number, Pending>();
  private readonly listeners = new Map<string, Set<(params: unknown) => void>>();
  private closed = false;

  private constructor(private readonly socket: WebSocket) {
    socket.on('message', (data: WebSocket.RawData) => {
      let message: CdpMessage;
      try {
        message = JSON.parse(rawText(data)) as CdpMessage;
      } catch {
        return;
      }
      if (message.id !== undefined) {
        const waiter = this.pending.get(message.id);
        if (!waiter) return;
        this.pending.delete(message.id);
        if (message.error) waiter.reject(new Error(message.error.message));
        else waiter.resolve(message.result);
      } else if (message.method) {
        for (const listener of this.listeners.get(message.method) ?? []) listener(message.params);
      }
    });
    socket.on('close', () => {
      this.closed = true;
      for (const waiter of this.pending.values())
        waiter.reject(new Error('DevTools connection closed'));
      this.pending.clear();
    });
  }

  static async connect(webSocketUrl: string): Promise<CdpPage> {
    const socket = new WebSocket(webSocketUrl, { perMessageDeflate: false });
    await new Promise<void>((resolve, reject) => {
      socket.once('open', () => {
        resolve();
      });
      socket.once('error', reject);
    });
    return new CdpPage(socket);
  }

  get isClosed(): boolean {
    return this.closed;
  }

  send<T = unknown>(method: string, params: Record<string, unknown> = {}): Promise<T> {
    if (this.closed) return Promise.reject(new Error('DevTools connection closed'));
    const id = this.nextId++;
    return new Promise<T>((resolve, reject) => {
      this.pending.set(id, { resolve: resolve as (value: unknown) => void, reject });
      this.socket.send(JSON.stringify({ id, method, params }));
    });
  }

  on(method: string, listener: (params: unknown) => void): () => void {
    const set = this.listeners.get(method) ?? new Set();
    set.add(listener);
    this.listeners.set(method, set);
    return () => set.delete(listener);
  }

  /** Evaluates an expression in the page (promises awaited) and returns its JSON value. */
  async evaluate<T = unknown>(expression: string): Promise<T> {
    const answer = await this.send<EvaluateResult>('Runtime.evaluate', {
      expression,
      awaitPromise: true,
      returnByValue: true,
      userGesture: true,
    });
    if (answer.exceptionDetails) {
      const detail = answer.exceptionDetails.exception?.description ?? answer.exceptionDetails.text;
      throw new Error(`page threw: ${detail}`);
    }
    return answer.result.value as T;
  }

  /** Polls a page expression until it is truthy and returns its value. */
  waitFor<T = unknown>(expression: string, timeoutMs = 15_000): Promise<T> {
    return waitUntil(
      expression,
      async () => {
        const value = await this.evaluate<T>(expression);
        return value ? value : undefined;
      },
      timeoutMs,
    );
  }

  /** Presses and releases a key (see keySpec), optionally holding it for holdMs. */
  async dispatchKey(key: string | KeySpec, holdMs = 0): Promise<void> {
    await this.keyDown(key);
    if (holdMs > 0) await sleep(holdMs);
    await this.keyUp(key);
  }

  async keyDown(key: string | KeySpec): Promise<void> {
    const spec = typeof key === 'string' ? keySpec(key) : key;
    await this.send('Input.dispatchKeyEvent', {
      type: spec.text ? 'keyDown' : 'rawKeyDown',
      key: spec.key,
      code: spec.code,
      windowsVirtualKeyCode: spec.keyCode,
      nativeVirtualKeyCode: spec.keyCode,
      ...(spec.text ? { text: spec.text, unmodifiedText: spec.text } : {}),
    });
  }

  async keyUp(key: string | KeySpec): Promise<void> {
    const spec = typeof key === 'string' ? keySpec(key) : key;
    await this.send('Input.dispatchKeyEvent', {
      type: 'keyUp',
      key: spec.key,
      code: spec.code,
      windowsVirtualKeyCode: spec.keyCode,
      nativeVirtualKeyCode: spec.keyCode,
    });
  }

  async click(x: number, y: number): Promise<void> {
    for (const type of ['mousePressed', 'mouseReleased']) {
      await this.send('Input.dispatchMouseEvent', { type, x, y, button: 'left', clickCount: 1 });
    }
  }

  /** A PNG of the page as it is drawn now. */
  async screenshot(): Promise<Buffer> {
    const shot = await this.send<{ data: string }>('Page.captureScreenshot', { format: 'png' });
    return Buffer.from(shot.data, 'base64');
  }

  close(): void {
    if (!this.closed) this.socket.close();
    this.closed = true;
  }
}
