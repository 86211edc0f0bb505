import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DECK_VERSION, appVersion, exitApp } from './app';
import { resetShellBridge } from './bridge';
import {
  clearPageCredentials,
  deleteCredential,
  readCredential,
  writeCredential,
} from './credentials';
import { getCurrentDeepLinks, onDeepLink } from './deepLink';
import { diagnosticStatus, sendAuthDiagnostic } from './diagnostics';
import { isOpenableUrl, openUrl } from './opener';
import { restartApp } from './process';
import { FacilityUnavailableError, ShellCommandError } from './shell';
import { FakeShell } from './testing/fakeShell';

let fake: FakeShell | null = null;
let openSpy: ReturnType<typeof vi.fn>;
let closeSpy: ReturnType<typeof vi.fn<() => void>>;

beforeEach(() => {
  openSpy = vi.fn(() => null);
  closeSpy = vi.fn<() => void>();
  vi.stubGlobal('open', openSpy);
  vi.spyOn(window, 'close').mockImplementation(closeSpy);
});

afterEach(() => {
  fake?.uninstall();
  fake = null;
  resetShellBridge();
  clearPageCredentials();
  vi.unstubAllGlobals();
});

function inShell(): FakeShell {
  fake = new FakeShell().install();
  return fake;
}

describe('opener', () => {
  it.each([
    ['https://signin.example.net/', true],
    ['http://127.0.0.1:47800/signin', true],
    ['mailto:ops@example.net', true],
    ['tel:4912345', true],
    ['tel:+4912345', false],
    ['https://_x', true],
    ['https://', false],
    ['https://-x', false],
    ['javascript:alert(1)', false],
    ['ftp://files.example.net', false],
    ['HTTPS://upper.example.net', false],
    [' https://lead.example.net', false],
  ])('%s openable: %s', (url, openable) => {
    expect(isOpenableUrl(url)).toBe(openable);
  });

  it('hands the address to the Shell opener inside the Shell', async () => {
    inShell().handle('opener.open_url', () => null);
    await expect(openUrl('https://signin.example.net/')).resolves.toBe('shell');
    expect(fake!.callsOf('opener.open_url')).toEqual([{ url: 'https://signin.example.net/' }]);
    expect(openSpy).not.toHaveBeenCalled();
  });

  it('falls back to a new browsing context when the Shell opener fails', async () => {
    inShell().handle('opener.open_url', () => {
      throw new Error('no handler for the scheme');
    });
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    await expect(openUrl('https://signin.example.net/')).resolves.toBe('browser');
    expect(openSpy).toHaveBeenCalledExactlyOnceWith(
      'https://signin.example.net/',
      '_blank',
      'noopener,noreferrer',
    );
  });

  it('opens a new browsing context outside the Shell', async () => {
    await expect(openUrl('http://127.0.0.1:47800/signin')).resolves.toBe('browser');
    expect(openSpy).toHaveBeenCalledWith(
      'http://127.0.0.1:47800/signin',
      '_blank',
      'noopener,noreferrer',
    );
  });

  it('refuses other kinds of address before opening anything', async () => {
    inShell();
    await expect(openUrl('javascript:alert(1)')).rejects.toThrow(/Refused to open/);
    expect(fake!.calls).toEqual([]);
    expect(openSpy).not.toHaveBeenCalled();
  });
});

describe('deep links', () => {
  it('has none outside the Shell', async () => {
    await expect(getCurrentDeepLinks()).resolves.toBeNull();
    const handler = vi.fn();
    const stop = await onDeepLink(handler);
    stop();
    expect(handler).not.toHaveBeenCalled();
  });

  it.each([
    [['tavrune-cockpit://auth?token=t'], ['tavrune-cockpit://auth?token=t']],
    [null, null],
  ])('answers the start links %j', async (answer, expected) => {
    inShell().handle('deep_link.get_current', () => answer);
    await expect(getCurrentDeepLinks()).resolves.toEqual(expected);
  });

  it('refuses a start-link answer that is not a list of texts', async () => {
    inShell().handle('deep_link.get_current', () => [1, 2]);
    await expect(getCurrentDeepLinks()).rejects.toBeInstanceOf(ShellCommandError);
  });

  it('passes each delivery to the handler and drops malformed ones', async () => {
    inShell();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const deliveries: string[][] = [];
    const stop = await onDeepLink((urls) => deliveries.push(urls));
    fake!.emitEvent('deep-link://new-url', [
      'tavrune-cockpit://auth?token=a',
      'tavrune-cockpit://auth?token=b',
    ]);
    fake!.emitEvent('deep-link://new-url', 'tavrune-cockpit://auth?token=c');
    stop();
    fake!.emitEvent('deep-link://new-url', ['tavrune-cockpit://auth?token=d']);
    expect(deliveries).toEqual([
      ['tavrune-cockpit://auth?token=a', 'tavrune-cockpit://auth?token=b'],
    ]);
    expect(warn).toHaveBeenCalledTimes(1);
  });

  it('fails to subscribe when the bridge cannot be reached', async () => {
    fake = new FakeShell({ publish: false }).install();
    await expect(onDeepLink(vi.fn())).rejects.toBeInstanceOf(FacilityUnavailableError);
  });
});

describe('credentials', () => {
  it('reads, writes and deletes through the Shell credential store', async () => {
    const store = new Map<string, string>();
    inShell()
      .handle('credentials.get', (a) => store.get(a.name as string) ?? null)
      .handle('credentials.set', (a) => {
        store.set(a.name as string, a.value as string);
      })
      .handle('credentials.delete', (a) => {
        store.delete(a.name as string);
      });
    await writeCredential('tavrune.auth_token', 'tok');
    await expect(readCredential('tavrune.auth_token')).resolves.toBe('tok');
    await deleteCredential('tavrune.auth_token');
    await expect(readCredential('tavrune.auth_token')).resolves.toBeNull();
    expect(fake!.calls.map((c) => [c.command, c.args])).toEqual([
      ['credentials.set', { name: 'tavrune.auth_token', value: 'tok' }],
      ['credentials.get', { name: 'tavrune.auth_token' }],
      ['credentials.delete', { name: 'tavrune.auth_token' }],
      ['credentials.get', { name: 'tavrune.auth_token' }],
    ]);
    expect(localStorage.length).toBe(0);
  });

  it('passes the store errors on and refuses answers that are not text', async () => {
    inShell().handle('credentials.set', () => {
      throw new Error('No secret service');
    });
    await expect(writeCredential('tavrune.auth_token', 'x')).rejects.toThrow('No secret service');
    fake!.handle('credentials.get', () => 42);
    await expect(readCredential('tavrune.auth_token')).rejects.toBeInstanceOf(ShellCommandError);
  });

  it('keeps secrets in page memory only outside the Shell', async () => {
    await writeCredential('tavrune.auth_token', 'dev');
    await expect(readCredential('tavrune.auth_token')).resolves.toBe('dev');
    expect(localStorage.length).toBe(0);
    expect(sessionStorage.length).toBe(0);
    await deleteCredential('tavrune.auth_token');
    await expect(readCredential('tavrune.auth_token')).resolves.toBeNull();
  });
});

describe('sign-in diagnostics', () => {
  it.each([
    [undefined, null],
    [null, null],
    [99, null],
    [100, 100],
    [401, 401],
    [599, 599],
    [600, null],
    [404.5, null],
    [Number.NaN, null],
  ])('status %s is sent as %s', (status, sent) => {
    expect(diagnosticStatus(status)).toBe(sent);
  });

  it('records the event and status without waiting, and ignores refusals', async () => {
    inShell().handle('record_auth_diagnostic', (a) => {
      if (a.event === 'profile_rejected')
        throw new Error('Invalid authentication diagnostic status.');
      return null;
    });
    sendAuthDiagnostic('callback_accepted');
    sendAuthDiagnostic('profile_rejected', 401);
    sendAuthDiagnostic('profile_failed', 42);
    await vi.waitFor(() => {
      expect(fake!.callsOf('record_auth_diagnostic')).toEqual([
        { event: 'callback_accepted', status: null },
        { event: 'profile_rejected', status: 401 },
        { event: 'profile_failed', status: null },
      ]);
    });
  });

  it('sends nothing outside the Shell', () => {
    expect(() => {
      sendAuthDiagnostic('browser_opening');
    }).not.toThrow();
  });
});

describe('exit routine', () => {
  it('asks the Shell to exit and stops there when it accepts', async () => {
    inShell().handle('exit_app', () => null);
    await exitApp();
    expect(fake!.calls.map((c) => c.command)).toEqual(['exit_app']);
    expect(closeSpy).not.toHaveBeenCalled();
  });

  it('tries to destroy the window, then closes the page window, when exit fails', async () => {
    inShell()
      .handle('exit_app', () => {
        throw new Error('busy');
      })
      .handle('window.destroy', () => {
        throw new Error('window.destroy is not allowed');
      });
    await expect(exitApp()).resolves.toBeUndefined();
    expect(fake!.calls.map((c) => c.command)).toEqual(['exit_app', 'window.destroy']);
    expect(closeSpy).toHaveBeenCalledTimes(1);
  });

  it('closes the page window outside the Shell and never reports a failure', async () => {
    closeSpy.mockImplementation(() => {
      throw new Error('not allowed');
    });
    await expect(exitApp()).resolves.toBeUndefined();
    expect(closeSpy).toHaveBeenCalledTimes(1);
  });
});

describe('application and process', () => {
  it('reports the Shell version inside the Shell and its own outside', async () => {
    await expect(appVersion()).resolves.toBe(DECK_VERSION);
    inShell().handle('app.version', () => '0.1.36');
    await expect(appVersion()).resolves.toBe('0.1.36');
  });

  it('restarts only through the Shell', async () => {
    await expect(restartApp()).rejects.toBeInstanceOf(FacilityUnavailableError);
    inShell().handle('process.restart', () => null);
    await restartApp();
    expect(fake!.callsOf('process.restart')).toEqual([{}]);
  });
});
