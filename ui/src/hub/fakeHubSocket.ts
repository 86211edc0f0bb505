// A stand-in for the Socket.IO client socket in tests: records every frame that reaches the
// wire, lets a test play the hub's part, and answers acknowledgements on request.

import type { HubListener, LinkSocket, TimedEmitter } from './hubSocket';

export interface WireFrame {
  event: string;
  args: unknown[];
}

interface PendingAck {
  event: string;
  args: unknown[];
  answer(value: unknown): void;
}

type Fn = (...args: unknown[]) => void;

export interface LeaseStateOptions {
  /** The hub's time of the answer, in ms since the epoch (now unless told). */
  at?: number;
  canControl?: boolean;
  validForMs?: number;
  accessBasis?: string;
  lease?: { leaseId: string; startedAt: string; expiresAt: string } | null;
}

const iso = (ms: number): string => new Date(ms).toISOString();

class Emitter {
  private readonly handlers = new Map<string, Fn[]>();

  on(event: string, listener: HubListener): this {
    const list = this.handlers.get(event) ?? [];
    list.push(listener as unknown as Fn);
    this.handlers.set(event, list);
    return this;
  }

  off(event: string, listener?: HubListener): this {
    if (!listener) this.handlers.delete(event);
    else {
      const list = this.handlers.get(event) ?? [];
      this.handlers.set(
        event,
        list.filter((l) => l !== (listener as unknown as Fn)),
      );
    }
    return this;
  }

  removeAllListeners(): this {
    this.handlers.clear();
    return this;
  }

  listenerCount(event: string): number {
    return this.handlers.get(event)?.length ?? 0;
  }

  fire(event: string, ...args: unknown[]): void {
    for (const l of [...(this.handlers.get(event) ?? [])]) l(...args);
  }
}

export class FakeHubSocket extends Emitter implements LinkSocket {
  connected = false;
  connectCalls = 0;
  disconnectCalls = 0;
  /**
   * The heartbeat deadline passed while `connected` still says true (a computer that slept). As
   * the real client does, an emit then goes to `sendBuffer`, and the next connection writes it
   * before its `connect` event.
   */
  pingExpired = false;
  /** Frames handed to the wire, in order (acknowledgement callbacks left out). */
  readonly sent: WireFrame[] = [];
  readonly sendBuffer: WireFrame[] = [];
  readonly pendingAcks: PendingAck[] = [];
  readonly io = Object.assign(new Emitter(), {
    engine: { _hasPingExpired: () => this.pingExpired },
  });

  emit(event: string, ...args: unknown[]): this {
    const last = args[args.length - 1];
    const wire = this.connected && this.pingExpired ? this.sendBuffer : this.sent;
    if (typeof last === 'function') {
      const payload = args.slice(0, -1);
      wire.push({ event, args: payload });
      this.pendingAcks.push({
        event,
        args: payload,
        answer: (v) => {
          (last as Fn)(v);
        },
      });
    } else {
      wire.push({ event, args });
    }
    return this;
  }

  timeout(ms: number): TimedEmitter {
    return {
      emit: (event: string, ...args: unknown[]) => {
        const ack = args.pop() as Fn;
        let settled = false;
        const timer = setTimeout(() => {
          if (settled) return;
          settled = true;
          ack(new Error('operation has timed out'));
        }, ms);
        return this.emit(event, ...args, (value: unknown) => {
          if (settled) return;
          settled = true;
          clearTimeout(timer);
          ack(null, value);
        });
      },
    };
  }

  connect(): this {
    this.connectCalls += 1;
    return this;
  }

  disconnect(): this {
    this.disconnectCalls += 1;
    this.connected = false;
    return this;
  }

  /** The hub accepts the connection. */
  acceptConnection(): void {
    this.connected = true;
    this.pingExpired = false;
    this.sent.push(...this.sendBuffer.splice(0));
    this.fire('connect');
  }

  /** The connection drops. */
  drop(reason = 'transport close'): void {
    this.connected = false;
    this.fire('disconnect', reason);
  }

  /** The hub sends an event. */
  hub(event: string, ...args: unknown[]): void {
    this.fire(event, ...args);
  }

  /** Frames of one event name. */
  framesOf(event: string): unknown[][] {
    return this.sent.filter((f) => f.event === event).map((f) => f.args);
  }

  /** Answers and forgets every pending acknowledgement of an event. */
  answerAll(event: string, answer: (index: number) => unknown): number {
    const mine = this.pendingAcks.filter((p) => p.event === event);
    for (const [i, p] of mine.entries()) {
      this.pendingAcks.splice(this.pendingAcks.indexOf(p), 1);
      p.answer(answer(i));
    }
    return mine.length;
  }

  /**
   * The hub's `lease_state` for a Skerrit at hub time `at`: control granted for `validForMs`
   * (4000 unless told) to an operator, or refused when `canControl` is false.
   */
  leaseState(skerritId: string, options: LeaseStateOptions = {}): void {
    const at = options.at ?? Date.now();
    const canControl = options.canControl ?? true;
    this.hub('lease_state', {
      protocolVersion: 1,
      deviceId: skerritId,
      serverTime: iso(at),
      accessBasis: options.accessBasis ?? 'operator',
      canControl,
      validUntil: canControl ? iso(at + (options.validForMs ?? 4000)) : null,
      lease: options.lease ?? null,
    });
  }

  /** Answers every pending `time:sync` as a hub whose clock reads `at` (no transit time). */
  answerTimeSync(at: number): number {
    return this.answerAll('time:sync', () => ({
      protocolVersion: 1,
      serverReceivedAt: iso(at),
      serverSentAt: iso(at),
    }));
  }

  clearSent(): void {
    this.sent.length = 0;
  }
}
