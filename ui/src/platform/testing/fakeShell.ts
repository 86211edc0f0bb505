// A stand-in for the Shell on the other end of the page's WebChannel transport, for unit tests.
// It speaks the channel protocol (init, method calls, signal connections), publishes the
// `helmbayShell` object and answers commands with handlers that the test provides.

import { resetShellBridge } from '../bridge';
import { MessageType, type ChannelTransport } from '../internal/webChannel';

const OBJECT = 'helmbayShell';
const CALL_METHOD = 5;
const ANSWERED_SIGNAL = 6;
const EVENT_SIGNAL = 7;

/** A handler answers with a JSON value, or throws an error whose message is the Shell's text. */
export type CommandHandler = (args: Record<string, unknown>) => unknown;

export interface RecordedCall {
  command: string;
  args: Record<string, unknown>;
}

export interface FakeShellOptions {
  /** When false the fake never answers the channel's init message. */
  answerInit?: boolean;
  /** When false the fake publishes no `helmbayShell` object. */
  publish?: boolean;
}

interface Deferred {
  id: number;
  command: string;
  settle: (outcome: { ok: boolean; value: unknown }) => void;
}

export class FakeShell {
  /** Every frame the page sent, parsed. */
  readonly frames: Record<string, unknown>[] = [];
  /** Every command call, in order. */
  readonly calls: RecordedCall[] = [];
  private readonly handlers = new Map<string, CommandHandler>();
  private readonly connected = new Set<number>();
  private readonly held = new Map<string, Deferred[]>();
  private readonly holding = new Set<string>();
  readonly transport: ChannelTransport;

  constructor(private readonly options: FakeShellOptions = {}) {
    this.transport = {
      onmessage: null,
      send: (data: string) => {
        const frame = JSON.parse(data) as Record<string, unknown>;
        this.frames.push(frame);
        void Promise.resolve().then(() => {
          this.receive(frame);
        });
      },
    };
  }

  /** Makes the page believe it runs inside the Shell, with this fake on the other end. */
  install(): this {
    resetShellBridge();
    const w = window as unknown as Record<string, unknown>;
    w.__HELMBAY_SHELL__ = true;
    w.qt = { webChannelTransport: this.transport };
    return this;
  }

  uninstall(): void {
    resetShellBridge();
    const w = window as unknown as Record<string, unknown>;
    delete w.__HELMBAY_SHELL__;
    delete w.qt;
  }

  handle(command: string, handler: CommandHandler): this {
    this.handlers.set(command, handler);
    return this;
  }

  /** Keeps answers to this command back until `release` is called. */
  hold(command: string): this {
    this.holding.add(command);
    return this;
  }

  /** Answers the oldest held call of the command. */
  release(command: string, outcome: { ok: boolean; value: unknown }): void {
    const list = this.held.get(command);
    const first = list?.shift();
    if (!first) throw new Error(`No held call of ${command}`);
    first.settle(outcome);
  }

  heldCount(command: string): number {
    return this.held.get(command)?.length ?? 0;
  }

  callsOf(command: string): Record<string, unknown>[] {
    return this.calls.filter((c) => c.command === command).map((c) => c.args);
  }

  /** Pushes a Shell event to the page (only delivered when the page connected to events). */
  emitEvent(name: string, payload: unknown): void {
    this.signal(EVENT_SIGNAL, [name, JSON.stringify(payload)]);
  }

  /** Pushes a raw `answered` signal (to test unexpected or malformed answers). */
  emitAnswered(id: unknown, ok: unknown, resultJson: unknown): void {
    this.signal(ANSWERED_SIGNAL, [id, ok, resultJson]);
  }

  private deliver(message: Record<string, unknown>): void {
    this.transport.onmessage?.({ data: JSON.stringify(message) });
  }

  private signal(index: number, args: unknown[]): void {
    if (!this.connected.has(index)) return;
    this.deliver({ type: MessageType.signal, object: OBJECT, signal: index, args });
  }

  private receive(frame: Record<string, unknown>): void {
    switch (frame.type) {
      case MessageType.init:
        if (this.options.answerInit === false) return;
        this.deliver({
          type: MessageType.response,
          id: frame.id,
          data:
            this.options.publish === false
              ? {}
              : {
                  [OBJECT]: {
                    methods: [
                      ['deleteLater', 3],
                      ['call', CALL_METHOD],
                      ['call(int,QString,QString)', CALL_METHOD],
                    ],
                    signals: [
                      ['destroyed', 0],
                      ['answered', ANSWERED_SIGNAL],
                      ['event', EVENT_SIGNAL],
                    ],
                    properties: [[0, 'objectName', [1, 2], '']],
                    enums: {},
                  },
                },
        });
        return;
      case MessageType.connectToSignal:
        if (typeof frame.signal === 'number') this.connected.add(frame.signal);
        return;
      case MessageType.disconnectFromSignal:
        if (typeof frame.signal === 'number') this.connected.delete(frame.signal);
        return;
      case MessageType.invokeMethod:
        this.invoke(frame);
        return;
      default:
        return;
    }
  }

  private invoke(frame: Record<string, unknown>): void {
    this.deliver({ type: MessageType.response, id: frame.id, data: null });
    if (frame.object !== OBJECT || frame.method !== CALL_METHOD) return;
    const [id, command, argsJson] = frame.args as [number, string, string];
    const args = JSON.parse(argsJson) as Record<string, unknown>;
    this.calls.push({ command, args });
    const settle = (outcome: { ok: boolean; value: unknown }) => {
      void Promise.resolve().then(() => {
        this.emitAnswered(id, outcome.ok, JSON.stringify(outcome.value));
      });
    };
    if (this.holding.has(command)) {
      const list = this.held.get(command) ?? [];
      list.push({ id, command, settle });
      this.held.set(command, list);
      return;
    }
    const handler = this.handlers.get(command);
    if (!handler) {
      settle({ ok: false, value: `Unknown command: ${command}` });
      return;
    }
    try {
      settle({ ok: true, value: handler(args) ?? null });
    } catch (error) {
      settle({ ok: false, value: error instanceof Error ? error.message : String(error) });
    }
  }
}
