// A small client of the WebChannel protocol that Qt speaks over `qt.webChannelTransport`.
// The Shell publishes one object; we only need its methods and signals (no properties), so
// this keeps to the messages that matter: init, idle, invokeMethod, connectToSignal, signal,
// propertyUpdate and response.

import { isRecord } from '../../shared/json';

export interface ChannelMessageEvent {
  data: unknown;
}

/** The page-side end of the channel: Qt's `qt.webChannelTransport` has this shape. */
export interface ChannelTransport {
  send(data: string): void;
  onmessage: ((message: ChannelMessageEvent) => void) | null;
}

export const MessageType = {
  signal: 1,
  propertyUpdate: 2,
  init: 3,
  idle: 4,
  debug: 5,
  invokeMethod: 6,
  connectToSignal: 7,
  disconnectFromSignal: 8,
  setProperty: 9,
  response: 10,
} as const;

export type SignalHandler = (...args: unknown[]) => void;

export interface RemoteObject {
  readonly name: string;
  /** Invokes a method by name; resolves with the method's return value (null for void). */
  invoke(method: string, args: readonly unknown[]): Promise<unknown>;
  /** Connects to a signal by name; returns the function that disconnects this handler. */
  connect(signal: string, handler: SignalHandler): () => void;
}

export class ChannelError extends Error {
  override readonly name = 'ChannelError';
}

interface MemberIndex {
  methods: Map<string, number>;
  signals: Map<string, number>;
}

/** Reads `[name, index]` pairs of an object description; anything malformed is skipped. */
function readPairs(list: unknown): Map<string, number> {
  const pairs = new Map<string, number>();
  if (!Array.isArray(list)) return pairs;
  for (const entry of list as unknown[]) {
    if (!Array.isArray(entry)) continue;
    const [name, index] = entry as unknown[];
    if (typeof name === 'string' && typeof index === 'number' && Number.isInteger(index)) {
      // Overloads appear twice (plain name and full signature); keep the first plain entry.
      if (!pairs.has(name)) pairs.set(name, index);
    }
  }
  return pairs;
}

export class WebChannelClient {
  private nextId = 0;
  private readonly waiting = new Map<number, (data: unknown) => void>();
  private readonly members = new Map<string, MemberIndex>();
  private readonly handlers = new Map<string, Map<number, Set<SignalHandler>>>();
  private closed = false;

  private constructor(private readonly transport: ChannelTransport) {
    transport.onmessage = (message) => {
      this.receive(message.data);
    };
  }

  /**
   * Opens the channel: sends init, waits for the object descriptions and acknowledges them.
   * Rejects after `timeoutMs` when the host never answers.
   */
  static open(
    transport: ChannelTransport,
    timeoutMs: number,
    timers: Pick<typeof globalThis, 'setTimeout' | 'clearTimeout'> = globalThis,
  ): Promise<WebChannelClient> {
    const client = new WebChannelClient(transport);
    return new Promise<WebChannelClient>((resolve, reject) => {
      const timer = timers.setTimeout(() => {
        client.close();
        reject(new ChannelError('The Shell bridge did not answer.'));
      }, timeoutMs);
      client.request({ type: MessageType.init }, (data) => {
        timers.clearTimeout(timer);
        if (!isRecord(data)) {
          client.close();
          reject(new ChannelError('The Shell bridge sent no object list.'));
          return;
        }
        for (const [name, description] of Object.entries(data)) {
          if (!isRecord(description)) continue;
          client.members.set(name, {
            methods: readPairs(description.methods),
            signals: readPairs(description.signals),
          });
        }
        client.send({ type: MessageType.idle });
        resolve(client);
      });
    });
  }

  object(name: string): RemoteObject | null {
    const index = this.members.get(name);
    if (!index) return null;
    return {
      name,
      invoke: (method, args) => this.invoke(name, index, method, args),
      connect: (signal, handler) => this.connect(name, index, signal, handler),
    };
  }

  close(): void {
    this.closed = true;
    this.waiting.clear();
    this.handlers.clear();
    if (this.transport.onmessage) this.transport.onmessage = null;
  }

  private invoke(
    objectName: string,
    index: MemberIndex,
    method: string,
    args: readonly unknown[],
  ): Promise<unknown> {
    const methodIndex = index.methods.get(method);
    if (methodIndex === undefined) {
      return Promise.reject(new ChannelError(`The Shell bridge has no method ${method}.`));
    }
    if (this.closed) return Promise.reject(new ChannelError('The Shell bridge is closed.'));
    return new Promise((resolve) => {
      this.request(
        { type: MessageType.invokeMethod, object: objectName, method: methodIndex, args },
        (data) => {
          resolve(data ?? null);
        },
      );
    });
  }

  private connect(
    objectName: string,
    index: MemberIndex,
    signal: string,
    handler: SignalHandler,
  ): () => void {
    const signalIndex = index.signals.get(signal);
    if (signalIndex === undefined) {
      throw new ChannelError(`The Shell bridge has no signal ${signal}.`);
    }
    let bySignal = this.handlers.get(objectName);
    if (!bySignal) {
      bySignal = new Map();
      this.handlers.set(objectName, bySignal);
    }
    let set = bySignal.get(signalIndex);
    if (!set) {
      set = new Set();
      bySignal.set(signalIndex, set);
      // The host forwards a signal only once a client has connected to it.
      this.send({ type: MessageType.connectToSignal, object: objectName, signal: signalIndex });
    }
    set.add(handler);
    const handlers = set;
    return () => {
      if (!handlers.delete(handler) || handlers.size > 0 || this.closed) return;
      bySignal.delete(signalIndex);
      this.send({
        type: MessageType.disconnectFromSignal,
        object: objectName,
        signal: signalIndex,
      });
    };
  }

  private request(message: Record<string, unknown>, onAnswer: (data: unknown) => void): void {
    const id = this.nextId;
    this.nextId = this.nextId >= Number.MAX_SAFE_INTEGER ? 0 : this.nextId + 1;
    this.waiting.set(id, onAnswer);
    this.send({ ...message, id });
  }

  private send(message: Record<string, unknown>): void {
    if (this.closed) return;
    this.transport.send(JSON.stringify(message));
  }

  private receive(raw: unknown): void {
    if (this.closed) return;
    let message: unknown = raw;
    if (typeof raw === 'string') {
      try {
        message = JSON.parse(raw);
      } catch {
        console.warn('[PLATFORM] Unreadable message on the Shell bridge.');
        return;
      }
    }
    if (!isRecord(message)) return;
    switch (message.type) {
      case MessageType.response: {
        if (typeof message.id !== 'number') return;
        const answer = this.waiting.get(message.id);
        if (!answer) return;
        this.waiting.delete(message.id);
        answer(message.data);
        return;
      }
      case MessageType.signal:
        this.emit(message.object, message.signal, message.args);
        return;
      case MessageType.propertyUpdate:
        // No properties are used; the host still waits for idle before it sends more updates.
        this.send({ type: MessageType.idle });
        return;
      default:
        return;
    }
  }

  private emit(objectName: unknown, signal: unknown, args: unknown): void {
    if (typeof objectName !== 'string' || typeof signal !== 'number') return;
    const set = this.handlers.get(objectName)?.get(signal);
    if (!set) return;
    const list: unknown[] = Array.isArray(args) ? (args as unknown[]) : [];
    for (const handler of [...set]) {
      try {
        handler(...list);
      } catch (error) {
        console.error('[PLATFORM] A Shell signal handler failed:', error);
      }
    }
  }
}
