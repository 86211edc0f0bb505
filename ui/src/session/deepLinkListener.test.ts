import { describe, expect, it, vi } from 'vitest';
import { startDeepLinkListener, type DeepLinkFacility } from './deepLinkListener';

function facility(current: string[] | null | Error, subscribe?: Error) {
  let deliver: ((urls: string[]) => void) | null = null;
  let releaseSubscription!: () => void;
  const subscribed = new Promise<void>((r) => (releaseSubscription = r));
  const unlisten = vi.fn();
  const f: DeepLinkFacility = {
    onDeepLink: async (handler) => {
      await subscribed;
      if (subscribe) throw subscribe;
      deliver = handler;
      return unlisten;
    },
    getCurrentDeepLinks: () =>
      current instanceof Error ? Promise.reject(current) : Promise.resolve(current),
  };
  return { f, deliver: (urls: string[]) => deliver?.(urls), releaseSubscription, unlisten };
}

const settle = () => new Promise((r) => setTimeout(r, 0));

describe('deep-link listener', () => {
  it('subscribes, reports ready, then handles the start links and later deliveries in order', async () => {
    const fx = facility(['link-a', 'link-b']);
    const handled: string[] = [];
    const events: string[] = [];
    startDeepLinkListener(
      fx.f,
      (u) => handled.push(u),
      (e) => events.push(e),
      vi.fn(),
    );
    fx.releaseSubscription();
    await settle();
    fx.deliver(['link-c', 'link-d']);
    expect(events).toEqual(['deep_link_listener_ready']);
    expect(handled).toEqual(['link-a', 'link-b', 'link-c', 'link-d']);
  });

  it('cancels a subscription that completes after disposal and handles nothing', async () => {
    const fx = facility(['link-a']);
    const handle = vi.fn();
    const dispose = startDeepLinkListener(fx.f, handle, vi.fn(), vi.fn());
    dispose();
    fx.releaseSubscription();
    await settle();
    expect(fx.unlisten).toHaveBeenCalledTimes(1);
    expect(handle).not.toHaveBeenCalled();
  });

  it.each([
    ['the subscription', null, new Error('no bridge')],
    ['reading the start links', new Error('no bridge'), undefined],
  ])('reports a failure of %s once, with a console warning', async (_name, current, subscribe) => {
    const fx = facility(current, subscribe);
    const events: string[] = [];
    const warn = vi.fn();
    startDeepLinkListener(fx.f, vi.fn(), (e) => events.push(e), warn);
    fx.releaseSubscription();
    await settle();
    expect(events.at(-1)).toBe('deep_link_listener_failed');
    expect(warn).toHaveBeenCalledTimes(1);
  });

  it('ignores deliveries after disposal', async () => {
    const fx = facility(null);
    const handle = vi.fn();
    const dispose = startDeepLinkListener(fx.f, handle, vi.fn(), vi.fn());
    fx.releaseSubscription();
    await settle();
    dispose();
    expect(fx.unlisten).toHaveBeenCalled();
    fx.deliver(['late']);
    expect(handle).not.toHaveBeenCalled();
  });
});
