// The Shell's window and its built-in pages, under Xvfb with a window manager.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { waitUntil } from '../lib/cdp';
import { ShellApp } from '../lib/shellApp';

describe('helmbay window', () => {
  let app: ShellApp;

  beforeAll(async () => {
    app = await ShellApp.start({ windowManager: true, screen: { width: 1920, height: 1080 } });
  });

  afterAll(async () => {
    await app.stop();
  });

  it('opens fullscreen, titled HELMBAY, with the entry page', async () => {
    const [window] = await waitUntil('a fullscreen HELMBAY window', async () => {
      const found = await app.windows();
      return found.length === 1 && found[0].width === 1920 && found[0].height === 1080
        ? found
        : undefined;
    });
    expect(window).toMatchObject({ width: 1920, height: 1080 });
    expect(await app.bridge('window.is_fullscreen')).toBe(true);
    expect(
      await waitUntil('window focus', async () => (await app.bridge('window.is_focused')) === true),
    ).toBe(true);
    expect(await app.bridge('window.title')).toBe('HELMBAY');
    expect(await app.evaluate('document.title')).toBe('HELMBAY');
    expect(await app.evaluate('location.href')).toBe('helmbay://app/');
    expect(await app.evaluate('document.getElementById("root") !== null')).toBe(true);
  });

  it('shows 1280 × 800 with the system title bar after leaving fullscreen', async () => {
    await app.wmctrl('-b', 'remove,fullscreen');
    await waitUntil(
      'the window to leave fullscreen',
      async () => (await app.bridge('window.is_fullscreen')) === false,
    );
    const size = await waitUntil('the 1280 × 800 inner size', async () => {
      const inner = await app.bridge<{ width: number; height: number }>('window.inner_size');
      return inner.width === 1280 && inner.height === 800 ? inner : undefined;
    });
    expect(size).toEqual({ width: 1280, height: 800 });
    const [window] = await app.windows();
    expect(window).toMatchObject({ width: 1280, height: 800 });
    // The window manager's frame sits around the client: a title bar above it.
    const outer = await app.bridge<{ width: number; height: number }>('window.outer_size');
    expect(outer.height).toBeGreaterThan(800);
    expect(await app.bridge('window.title')).toBe('HELMBAY');
  });

  it('toggles maximized outside fullscreen, with the web view filling the window', async () => {
    type Size = { width: number; height: number };
    await app.wmctrl('-b', 'remove,fullscreen');
    await waitUntil(
      'the window to leave fullscreen',
      async () => (await app.bridge('window.is_fullscreen')) === false,
    );
    const normal = await app.bridge<Size>('window.inner_size');
    const viewFillsWindow = async () => {
      const [inner, view, at] = await Promise.all([
        app.bridge<Size>('window.inner_size'),
        app.bridge<Size>('webview.size'),
        app.bridge('webview.position'),
      ]);
      return inner.width === view.width && inner.height === view.height ? { view, at } : undefined;
    };

    expect(await app.bridge('window.internal_toggle_maximize')).toBeNull();
    const maximized = await waitUntil('the window manager to maximize the window', async () => {
      if ((await app.bridge('window.is_maximized')) !== true) return undefined;
      const inner = await app.bridge<Size>('window.inner_size');
      return inner.width > normal.width && inner.height > normal.height ? inner : undefined;
    });
    expect(await app.bridge('window.is_fullscreen')).toBe(false);
    const filled = await waitUntil('the web view to fill the maximized window', viewFillsWindow);
    expect(filled).toEqual({ view: maximized, at: { x: 0, y: 0 } });

    expect(await app.bridge('window.internal_toggle_maximize')).toBeNull();
    const restored = await waitUntil('the window to be restored', async () => {
      if ((await app.bridge('window.is_maximized')) !== false) return undefined;
      const inner = await app.bridge<Size>('window.inner_size');
      return inner.width === normal.width && inner.height === normal.height ? inner : undefined;
    });
    expect(restored).toEqual(normal);
    expect(await waitUntil('the web view to follow', viewFillsWindow)).toEqual({
      view: normal,
      at: { x: 0, y: 0 },
    });
  });

  it('delivers keys and screenshots through the DevTools client', async () => {
    await app.evaluate(
      `window.__keys = []; addEventListener('keydown', (e) => window.__keys.push(e.code + ':' + e.key)); true`,
    );
    await app.dispatchKey('w');
    await app.dispatchKey('ArrowUp');
    expect(await app.page.waitFor('window.__keys.length === 2 && window.__keys')).toEqual([
      'KeyW:w',
      'ArrowUp:ArrowUp',
    ]);
    const png = await app.screenshot();
    expect(png.subarray(1, 4).toString('latin1')).toBe('PNG');
    expect(png.length).toBeGreaterThan(1000);
  });

  it('answers window queries but refuses destroy', async () => {
    await expect(app.bridge('window.destroy')).rejects.toThrow('window.destroy is not allowed');
    await expect(app.bridge('window.set_title', { title: 'x' })).rejects.toThrow(
      'window.set_title is not allowed',
    );
    expect(await app.bridge('window.title')).toBe('HELMBAY');
    // A release build carries no developer tools: no second window opens.
    await expect(app.bridge('webview.internal_toggle_devtools')).rejects.toThrow(
      'developer tools are not part of this build',
    );
    expect((await app.windows()).length).toBe(1);
    expect(await app.bridge('webview.all_webviews')).toEqual([
      { label: 'main', windowLabel: 'main' },
    ]);
    expect(await app.bridge('window.is_visible')).toBe(true);
    expect(await app.bridge('app.version')).toBe('0.1.35');
    expect(await app.bridge('app.name')).toBe('HELMBAY');
    expect(String(await app.bridge('app.identifier'))).toMatch(/\.cockpit$/);
    await expect(app.bridge('no_such_command')).rejects.toThrow('Unknown command: no_such_command');
    // Leaving goes through exit_app or the window only: the process facility has no exit.
    await expect(app.bridge('process.exit', { code: 0 })).rejects.toThrow(
      'Unknown command: process.exit',
    );
  });

  it('answers every address inside the app from the table, unknown ones with the entry page', async () => {
    // This engine's fetch() does not reach custom schemes; XMLHttpRequest does.
    const get = (url: string) =>
      app.evaluate<{
        status: number;
        type: string | null;
        root: boolean;
      }>(`new Promise((resolve, reject) => {
        const xhr = new XMLHttpRequest();
        xhr.open('GET', ${JSON.stringify(url)});
        xhr.onload = () => resolve({ status: xhr.status, type: xhr.getResponseHeader('content-type'),
                                     root: xhr.responseText.includes('id="root"') });
        xhr.onerror = () => reject(new Error('request failed'));
        xhr.send();
      })`);
    expect(await get('/no/such/screen/')).toEqual({ status: 200, type: 'text/html', root: true });
    expect(await get('/%2e%2e/%2e%2e/etc/passwd')).toEqual({
      status: 200,
      type: 'text/html',
      root: true,
    });
    expect(await get('/favicon.svg')).toMatchObject({
      status: 200,
      type: 'image/svg+xml',
      root: false,
    });
  });

  it('keeps the main frame on the app when the page tries to leave', async () => {
    const refusals = () => app.stderr.split('refused navigation to a "helmbay" address').length - 1;
    const before = refusals();
    await app.evaluate('location.href = "helmbay://elsewhere/"; true');
    await waitUntil('the refused navigation', () => refusals() === before + 1);
    await app.evaluate('window.open("helmbay://elsewhere/new"); true');
    await waitUntil('the refused new window', () => refusals() === before + 2);
    // Local files are out of reach altogether.
    await app.evaluate('location.href = "file:///etc/passwd"; true');
    // The page is still the app's and still has the bridge; no second window opened.
    expect(await app.evaluate('location.origin')).toBe('helmbay://app');
    expect(await app.bridge('app.name')).toBe('HELMBAY');
    expect((await app.windows()).length).toBe(1);
  });
});

describe('helmbay page permissions', () => {
  let app: ShellApp;

  beforeAll(async () => {
    // Fake capture devices, so that only the permission decides whether the microphone opens.
    app = await ShellApp.start({
      env: { QTWEBENGINE_CHROMIUM_FLAGS: '--disable-gpu --use-fake-device-for-media-stream' },
    });
  });

  afterAll(async () => {
    await app.stop();
  });

  it('lets the app use the microphone but not the camera', async () => {
    const outcome = (constraints: string) =>
      app.evaluate<string>(`navigator.mediaDevices.getUserMedia(${constraints}).then(
        (stream) => { stream.getTracks().forEach((t) => t.stop()); return 'granted'; },
        (error) => error.name)`);
    expect(await outcome('{ audio: true }')).toBe('granted');
    expect(await outcome('{ video: true }')).toBe('NotAllowedError');
  });

  it('lets the app write the clipboard but not read it', async () => {
    const settle = (call: string) =>
      app.evaluate<string>(`${call}.then(() => 'ok', (error) => error.name)`);
    expect(await settle(`navigator.clipboard.writeText('HELMBAY // COPIED')`)).toBe('ok');
    expect(await settle('navigator.clipboard.readText()')).toBe('NotAllowedError');
  });
});
