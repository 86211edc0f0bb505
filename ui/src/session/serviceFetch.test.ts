import { describe, expect, it, vi } from 'vitest';
import { SHELL_HTTP_FALLBACK_WARNING, createServiceFetch, type FetchLike } from './serviceFetch';

class FacilityUnavailable extends Error {}

function setup(inside: boolean, load: () => Promise<unknown>) {
  const webFetch = vi.fn<FetchLike>(() => Promise.resolve(new Response('web')));
  const warn = vi.fn();
  const loadShellFetch = vi.fn(load);
  const fetch = createServiceFetch({
    insideShell: () => inside,
    loadShellFetch,
    webFetch,
    warn,
    isFacilityUnavailable: (e) => e instanceof FacilityUnavailable,
  });
  return { fetch, webFetch, warn, loadShellFetch };
}

const shellFetch: FetchLike = () => Promise.resolve(new Response('shell'));

describe('service fetch', () => {
  it('uses the web view fetch outside the Shell without loading the facility', async () => {
    const s = setup(false, () => Promise.resolve(shellFetch));
    expect(await (await s.fetch('http://x/', {})).text()).toBe('web');
    expect(s.loadShellFetch).not.toHaveBeenCalled();
    expect(s.warn).not.toHaveBeenCalled();
  });

  it('loads the Shell fetch once and keeps it', async () => {
    const s = setup(true, () => Promise.resolve(shellFetch));
    expect(await (await s.fetch('http://x/', {})).text()).toBe('shell');
    expect(await (await s.fetch('http://x/', {})).text()).toBe('shell');
    expect(s.loadShellFetch).toHaveBeenCalledTimes(1);
    expect(s.webFetch).not.toHaveBeenCalled();
  });

  it.each([
    ['the load fails', () => Promise.reject(new Error('no module'))],
    ['the module offers no fetch', () => Promise.resolve(undefined)],
  ])('falls back when %s, retries next time and warns once per run', async (_name, load) => {
    const s = setup(true, load);
    expect(await (await s.fetch('http://x/', {})).text()).toBe('web');
    expect(await (await s.fetch('http://x/', {})).text()).toBe('web');
    expect(s.loadShellFetch).toHaveBeenCalledTimes(2);
    expect(s.warn).toHaveBeenCalledTimes(1);
    expect(s.warn).toHaveBeenCalledWith(SHELL_HTTP_FALLBACK_WARNING);
  });

  it('falls back when the facility itself is missing, but passes other failures on', async () => {
    const calls: string[] = [];
    const s = setup(true, () =>
      Promise.resolve(((url: string) => {
        calls.push(url);
        return Promise.reject(
          url.includes('gone') ? new FacilityUnavailable() : new TypeError('refused'),
        );
      }) as FetchLike),
    );
    expect(await (await s.fetch('http://gone/', {})).text()).toBe('web');
    await expect(s.fetch('http://down/', {})).rejects.toBeInstanceOf(TypeError);
    expect(calls).toEqual(['http://gone/', 'http://down/']);
    expect(s.warn).toHaveBeenCalledTimes(1);
  });
});
