import { afterEach, describe, expect, it, vi } from 'vitest';
import { ChannelError, MessageType, WebChannelClient, type ChannelTransport } from './webChannel';

/** A transport whose frames the test reads and answers by hand. */
function manualTransport() {
  const sent: Record<string, unknown>[] = [];
  const transport: ChannelTransport = {
    onmessage: null,
    send(data) {
      sent.push(JSON.parse(data) as Record<string, unknown>);
    },
  };
  const deliver = (message: unknown) => {
    transport.onmessage?.({ data: JSON.stringify(message) });
  };
  return { transport, sent, deliver };
}

const description = {
  shell: {
    methods: [
      ['deleteLater', 2],
      ['call', 9],
      ['call(int,QString,QString)', 9],
    ],
    signals: [
      ['destroyed', 0],
      ['answered', 11],
    ],
    properties: [],
    enums: {},
  },
};

async function openWith(t: ReturnType<typeof manualTransport>) {
  const opening = WebChannelClient.open(t.transport, 1000);
  t.deliver({ type: MessageType.response, id: 0, data: description });
  return opening;
}

afterEach(() => {
  vi.useRealTimers();
});

describe('WebChannelClient', () => {
  it('opens with init, acknowledges with idle and knows the published objects', async () => {
    const t = manualTransport();
    const client = await openWith(t);
    expect(t.sent).toEqual([{ type: MessageType.init, id: 0 }, { type: MessageType.idle }]);
    expect(client.object('shell')).not.toBeNull();
    expect(client.object('other')).toBeNull();
  });

  it('invokes methods by their index and resolves with the response data', async () => {
    const t = manualTransport();
    const shell = (await openWith(t)).object('shell')!;
    const result = shell.invoke('call', [1, 'exit_app', '{}']);
    expect(t.sent.at(-1)).toEqual({
      type: MessageType.invokeMethod,
      object: 'shell',
      method: 9,
      args: [1, 'exit_app', '{}'],
      id: 1,
    });
    t.deliver({ type: MessageType.response, id: 1 });
    await expect(result).resolves.toBeNull();
  });

  it('rejects a method the object does not have without sending anything', async () => {
    const t = manualTransport();
    const shell = (await openWith(t)).object('shell')!;
    const before = t.sent.length;
    await expect(shell.invoke('missing', [])).rejects.toBeInstanceOf(ChannelError);
    expect(t.sent.length).toBe(before);
  });

  it('connects to a signal once, delivers its arguments and disconnects after the last handler', async () => {
    const t = manualTransport();
    const shell = (await openWith(t)).object('shell')!;
    const first = vi.fn();
    const second = vi.fn();
    const offFirst = shell.connect('answered', first);
    const offSecond = shell.connect('answered', second);
    expect(t.sent.filter((f) => f.type === MessageType.connectToSignal)).toEqual([
      { type: MessageType.connectToSignal, object: 'shell', signal: 11 },
    ]);

    t.deliver({ type: MessageType.signal, object: 'shell', signal: 11, args: [4, true, 'null'] });
    t.deliver({ type: MessageType.signal, object: 'elsewhere', signal: 11, args: [5] });
    expect(first).toHaveBeenCalledExactlyOnceWith(4, true, 'null');
    expect(second).toHaveBeenCalledTimes(1);

    offFirst();
    expect(t.sent.some((f) => f.type === MessageType.disconnectFromSignal)).toBe(false);
    offSecond();
    expect(t.sent.at(-1)).toEqual({
      type: MessageType.disconnectFromSignal,
      object: 'shell',
      signal: 11,
    });
    expect(() => shell.connect('nothing', vi.fn())).toThrow(ChannelError);
  });

  it('answers property updates with idle and ignores unreadable frames', async () => {
    const t = manualTransport();
    await openWith(t);
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    t.transport.onmessage?.({ data: '{not json' });
    t.deliver({ type: MessageType.propertyUpdate, data: [] });
    expect(t.sent.at(-1)).toEqual({ type: MessageType.idle });
    expect(warn).toHaveBeenCalledTimes(1);
  });

  it('gives up when the host never answers init', async () => {
    vi.useFakeTimers();
    const t = manualTransport();
    const opening = WebChannelClient.open(t.transport, 500);
    const outcome = expect(opening).rejects.toThrow('The Shell bridge did not answer.');
    await vi.advanceTimersByTimeAsync(500);
    await outcome;
    expect(t.transport.onmessage).toBeNull();
  });
});
