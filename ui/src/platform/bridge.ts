// The Shell command bridge: one published object `helmbayShell` with the method
// `call(id, command, argsJson)` and the signals `answered(id, ok, resultJson)` and
// `event(name, payloadJson)`. Everything outside ui/src/platform/ uses the typed wrappers.

import {
  ChannelError,
  WebChannelClient,
  type ChannelTransport,
  type RemoteObject,
} from './internal/webChannel';
import { FacilityUnavailableError, ShellCommandError, insideShell } from './shell';

const SHELL_OBJECT = 'helmbayShell';
/** How long the page waits for the channel to come up after start. */
const CONNECT_LIMIT_MS = 5000;
const TRANSPORT_POLL_MS = 20;

type ShellEventHandler = (payload: unknown) => void;

interface PendingCall {
  command: string;
  resolve: (value: unknown) => void;
  reject: (error: Error) => void;
}

export class ShellBridge {
  private nextCallId = 1;
  private readonly pending = new Map<number, PendingCall>();
  private readonly listeners = new Map<string, Set<ShellEventHandler>>();

  constructor(private readonly shell: RemoteObject) {
    shell.connect('answered', (id, ok, resultJson) => {
      this.answered(id, ok, resultJson);
    });
    shell.connect('event', (name, payloadJson) => {
      this.event(name, payloadJson);
    });
  }

  /** Runs a command with one JSON object of named arguments. */
  call(command: string, args: Record<string, unknown> = {}): Promise<unknown> {
    let argsJson: string;
    try {
      argsJson = JSON.stringify(args);
    } catch {
      return Promise.reject(
        new ShellCommandError(`Arguments of ${command} are not JSON.`, command),
      );
    }
    const id = this.nextCallId;
    this.nextCallId = this.nextCallId >= 0x7fffffff ? 1 : this.nextCallId + 1;
    return new Promise<unknown>((resolve, reject) => {
      this.pending.set(id, { command, resolve, reject });
      this.shell.invoke('call', [id, command, argsJson]).catch((error: unknown) => {
        if (!this.pending.delete(id)) return;
        const message = error instanceof Error ? error.message : String(error);
        reject(new FacilityUnavailableError(message));
      });
    });
  }

  /** Subscribes to a Shell event; returns the function that ends the subscription. */
  listen(name: string, handler: ShellEventHandler): () => void {
    let set = this.listeners.get(name);
    if (!set) {
      set = new Set();
      this.listeners.set(name, set);
    }
    set.add(handler);
    const handlers = set;
    return () => {
      handlers.delete(handler);
    };
  }

  private answered(id: unknown, ok: unknown, resultJson: unknown): void {
    if (typeof id !== 'number') return;
    const call = this.pending.get(id);
    if (!call) return;
    this.pending.delete(id);
    const text = typeof resultJson === 'string' ? resultJson : '';
    if (ok === true) {
      try {
        call.resolve(text === '' ? null : JSON.parse(text));
      } catch {
        call.reject(
          new ShellCommandError(
            `The Shell sent an unreadable answer to ${call.command}.`,
            call.command,
          ),
        );
      }
      return;
    }
    // Errors travel as a JSON string holding the plain message.
    let message = text;
    try {
      const parsed: unknown = JSON.parse(text);
      if (typeof parsed === 'string') message = parsed;
    } catch {
      // Not JSON: keep the raw text.
    }
    call.reject(new ShellCommandError(message || `${call.command} failed.`, call.command));
  }

  private event(name: unknown, payloadJson: unknown): void {
    if (typeof name !== 'string') return;
    const set = this.listeners.get(name);
    if (!set || set.size === 0) return;
    let payload: unknown;
    try {
      payload =
        typeof payloadJson === 'string' && payloadJson !== '' ? JSON.parse(payloadJson) : null;
    } catch {
      console.warn(`[PLATFORM] Dropped Shell event ${name} with an unreadable payload.`);
      return;
    }
    for (const handler of [...set]) {
      try {
        handler(payload);
      } catch (error) {
        console.error(`[PLATFORM] A handler of the Shell event ${name} failed:`, error);
      }
    }
  }
}

interface QtGlobal {
  qt?: { webChannelTransport?: ChannelTransport };
}

function findTransport(): ChannelTransport | null {
  const transport = (window as QtGlobal).qt?.webChannelTransport;
  return transport && typeof transport.send === 'function' ? transport : null;
}

/** The transport appears a moment after the page starts; wait for it within the limit. */
function waitForTransport(deadline: number): Promise<ChannelTransport> {
  return new Promise((resolve, reject) => {
    const look = () => {
      const transport = findTransport();
      if (transport) {
        resolve(transport);
      } else if (Date.now() >= deadline) {
        reject(new FacilityUnavailableError('The Shell bridge transport did not appear.'));
      } else {
        setTimeout(look, TRANSPORT_POLL_MS);
      }
    };
    look();
  });
}

async function connect(): Promise<{ bridge: ShellBridge; client: WebChannelClient }> {
  const deadline = Date.now() + CONNECT_LIMIT_MS;
  const transport = await waitForTransport(deadline);
  let client: WebChannelClient;
  try {
    client = await WebChannelClient.open(transport, Math.max(0, deadline - Date.now()));
  } catch (error) {
    const message = error instanceof ChannelError ? error.message : 'The Shell bridge failed.';
    throw new FacilityUnavailableError(message);
  }
  const shell = client.object(SHELL_OBJECT);
  if (!shell) {
    client.close();
    throw new FacilityUnavailableError('The Shell bridge does not publish its command object.');
  }
  try {
    return { bridge: new ShellBridge(shell), client };
  } catch (error) {
    client.close();
    throw new FacilityUnavailableError(
      error instanceof Error ? error.message : 'The Shell bridge is incomplete.',
    );
  }
}

let connection: Promise<{ bridge: ShellBridge; client: WebChannelClient }> | null = null;

/**
 * The one bridge of this page, connected on first use. A failed connection is forgotten so that
 * the next use tries again. Outside the Shell it fails with `FacilityUnavailableError`.
 */
export function shellBridge(): Promise<ShellBridge> {
  if (!insideShell()) {
    return Promise.reject(
      new FacilityUnavailableError('The Shell bridge is not available outside the Shell.'),
    );
  }
  if (!connection) {
    const attempt = connect();
    connection = attempt;
    attempt.catch(() => {
      if (connection === attempt) connection = null;
    });
  }
  return connection.then((c) => c.bridge);
}

/** Runs a Shell command through the bridge. */
export async function invokeShell(
  command: string,
  args: Record<string, unknown> = {},
): Promise<unknown> {
  const bridge = await shellBridge();
  return bridge.call(command, args);
}

/** Drops the current connection (tests start each case with a fresh bridge). */
export function resetShellBridge(): void {
  const current = connection;
  connection = null;
  if (current) {
    current.then(
      (c) => {
        c.client.close();
      },
      () => undefined,
    );
  }
}
