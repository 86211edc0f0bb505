import { afterEach, describe, expect, it, vi } from 'vitest';
import { resetShellBridge } from './bridge';
import { base64ToBytes, bytesToBase64, shellFetch } from './http';
import { FacilityUnavailableError, ShellCommandError } from './shell';
import { FakeShell } from './testing/fakeShell';

let fake: FakeShell | null = null;
afterEach(() => {
  fake?.uninstall();
  fake = null;
  resetShellBridge();
});

const text = (s: string) => bytesToBase64(new TextEncoder().encode(s));

/** A Shell whose HTTP facility answers one request with the given head and body chunks. */
function shellServing(
  head: Record<string, unknown>,
  chunks: { chunk: string; done: boolean }[] = [{ chunk: '', done: true }],
): FakeShell {
  const queue = [...chunks];
  fake = new FakeShell()
    .install()
    .handle('http.fetch', () => ({ rid: 7 }))
    .handle('http.fetch_send', () => ({ rid: 7, ...head }))
    .handle('http.fetch_read_body', () => queue.shift() ?? { chunk: '', done: true })
    .handle('http.fetch_cancel', () => null)
    .handle('http.fetch_cancel_body', () => null);
  return fake;
}

const okHead = {
  status: 200,
  statusText: 'OK',
  url: 'http://127.0.0.1:47800/account/v1/auth/profile',
  headers: [
    ['content-type', 'application/json'],
    ['x-served-by', 'sim'],
  ],
};

describe('shellFetch', () => {
  it('sends method, address, header pairs and a base64 body with the content type fetch would add', async () => {
    shellServing(okHead);
    await shellFetch('http://127.0.0.1:47800/account/v1/x', {
      method: 'post',
      headers: { Authorization: 'Bearer abc', rid: 'session' },
      body: '{"a":1}',
      maxRedirections: 3,
      connectTimeout: 2000,
    });
    const [request] = fake!.callsOf('http.fetch');
    expect(request).toEqual({
      method: 'POST',
      url: 'http://127.0.0.1:47800/account/v1/x',
      headers: [
        ['authorization', 'Bearer abc'],
        ['content-type', 'text/plain;charset=UTF-8'],
        ['rid', 'session'],
      ],
      body: text('{"a":1}'),
      maxRedirections: 3,
      connectTimeout: 2000,
    });
    expect(fake!.callsOf('http.fetch_send')).toEqual([{ rid: 7 }]);
  });

  it('keeps a caller content type and sends binary bodies byte for byte', async () => {
    shellServing(okHead);
    const bytes = new Uint8Array([0, 255, 128, 10]);
    await shellFetch('http://127.0.0.1:1/x', {
      method: 'PUT',
      headers: { 'Content-Type': 'application/octet-stream' },
      body: bytes,
    });
    const [request] = fake!.callsOf('http.fetch');
    expect(request!.headers).toEqual([['content-type', 'application/octet-stream']]);
    expect(base64ToBytes(request!.body as string)).toEqual(bytes);
  });

  it('answers a standard Response whose body is read from the Shell in chunks', async () => {
    shellServing(okHead, [
      { chunk: text('{"success":'), done: false },
      { chunk: '', done: false },
      { chunk: text('true}'), done: true },
    ]);
    const response = await shellFetch('http://127.0.0.1:47800/account/v1/auth/profile');
    expect(response.status).toBe(200);
    expect(response.ok).toBe(true);
    expect(response.statusText).toBe('OK');
    expect(response.url).toBe('http://127.0.0.1:47800/account/v1/auth/profile');
    expect(response.headers.get('x-served-by')).toBe('sim');
    await expect(response.json()).resolves.toEqual({ success: true });
    expect(fake!.callsOf('http.fetch_read_body')).toHaveLength(3);
    expect(fake!.callsOf('http.fetch')[0]).toMatchObject({ method: 'GET', body: null });
  });

  it('answers a body-less response for 204 and frees the Shell body', async () => {
    shellServing({ ...okHead, status: 204, statusText: 'No Content' });
    const response = await shellFetch('http://127.0.0.1:1/x', { method: 'DELETE' });
    expect(response.status).toBe(204);
    expect(response.body).toBeNull();
    await vi.waitFor(() => {
      expect(fake!.callsOf('http.fetch_cancel_body')).toEqual([{ rid: 7 }]);
    });
  });

  it('passes a scope refusal on with the facility message', async () => {
    fake = new FakeShell().install().handle('http.fetch', () => {
      throw new Error('url not allowed on the configured scope: https://elsewhere.example/');
    });
    const error = await shellFetch('https://elsewhere.example/').catch((e: unknown) => e);
    expect(error).toBeInstanceOf(ShellCommandError);
    expect((error as Error).message).toBe(
      'url not allowed on the configured scope: https://elsewhere.example/',
    );
  });

  it.each([
    ['a status out of range', { ...okHead, status: 42 }],
    ['headers that are not pairs', { ...okHead, headers: [['a']] }],
    ['no status', { statusText: 'OK', url: '', headers: [] }],
  ])('refuses a response head with %s', async (_, head) => {
    shellServing(head);
    await expect(shellFetch('http://127.0.0.1:1/x')).rejects.toThrow(/unusable response head/);
  });

  it('cancels the request when aborted while waiting for the head', async () => {
    shellServing(okHead);
    fake!.hold('http.fetch_send');
    const controller = new AbortController();
    const pending = shellFetch('http://127.0.0.1:1/x', { signal: controller.signal });
    await vi.waitFor(() => {
      expect(fake!.heldCount('http.fetch_send')).toBe(1);
    });
    controller.abort();
    await expect(pending).rejects.toMatchObject({ name: 'AbortError' });
    await vi.waitFor(() => {
      expect(fake!.callsOf('http.fetch_cancel')).toEqual([{ rid: 7 }]);
    });
  });

  it('errors the body stream and cancels the Shell body when aborted while reading', async () => {
    shellServing(okHead, [{ chunk: text('part'), done: false }]);
    fake!.hold('http.fetch_read_body');
    const controller = new AbortController();
    const response = await shellFetch('http://127.0.0.1:1/x', { signal: controller.signal });
    const reading = response.text();
    await vi.waitFor(() => {
      expect(fake!.heldCount('http.fetch_read_body')).toBe(1);
    });
    controller.abort();
    await expect(reading).rejects.toMatchObject({ name: 'AbortError' });
    expect(fake!.callsOf('http.fetch_cancel_body')).toEqual([{ rid: 7 }]);
  });

  it('sends nothing when the signal has already fired', async () => {
    shellServing(okHead);
    const controller = new AbortController();
    controller.abort();
    await expect(
      shellFetch('http://127.0.0.1:1/x', { signal: controller.signal }),
    ).rejects.toMatchObject({ name: 'AbortError' });
    expect(fake!.calls).toEqual([]);
  });

  it('is unavailable outside the Shell so callers can use the web view fetch', async () => {
    await expect(shellFetch('http://127.0.0.1:1/x')).rejects.toBeInstanceOf(
      FacilityUnavailableError,
    );
  });

  it('is unavailable when the bridge cannot be reached', async () => {
    fake = new FakeShell({ publish: false }).install();
    await expect(shellFetch('http://127.0.0.1:1/x')).rejects.toBeInstanceOf(
      FacilityUnavailableError,
    );
  });
});

describe('base64 helpers', () => {
  it('round-trips every byte value and large buffers', () => {
    const all = Uint8Array.from({ length: 256 }, (_, i) => i);
    expect(base64ToBytes(bytesToBase64(all))).toEqual(all);
    const big = new Uint8Array(100_000).map((_, i) => (i * 31) % 256);
    expect(base64ToBytes(bytesToBase64(big))).toEqual(big);
  });
});
