import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { serviceConfig } from '../platform/config';
import { clearPageCredentials } from '../platform/credentials';
import { FakeShell } from '../platform/testing/fakeShell';
import { accountClient, openSignInPage, tokenStore } from './platformSession';
import { LEGACY_TOKEN_KEY } from './tokenStore';
import { makeToken } from './testTokens';

const NONCE = 'c'.repeat(64);
let fake: FakeShell | null = null;
const openSpy = vi.fn<(url: string, target: string, features: string) => null>(() => null);

function inShell(): FakeShell {
  fake = new FakeShell().install();
  fake.handle('record_auth_diagnostic', () => null);
  return fake;
}

beforeEach(() => {
  openSpy.mockClear();
  vi.stubGlobal('open', openSpy);
  localStorage.clear();
});

afterEach(() => {
  fake?.uninstall();
  fake = null;
  clearPageCredentials();
  vi.unstubAllGlobals();
});

describe('sign-in page', () => {
  it('inside the Shell opens the sign-in site through the opener, returning to the product scheme', async () => {
    const shell = inShell().handle('opener.open_url', () => null);
    await openSignInPage(NONCE);
    const [{ url }] = shell.callsOf('opener.open_url') as [{ url: string }];
    const back = new URL(url).searchParams.get('auth_redirect');
    expect(url.startsWith(`${serviceConfig().signInUrl}?auth_redirect=`)).toBe(true);
    expect(back).toBe(`tavrune-cockpit://auth?state=${NONCE}`);
    await vi.waitFor(() => {
      expect(shell.callsOf('record_auth_diagnostic').map((a) => a.event)).toEqual([
        'browser_opening',
        'browser_launched',
      ]);
    });
    expect(openSpy).not.toHaveBeenCalled();
  });

  it('outside the Shell opens a new browsing context that returns to the page origin', async () => {
    await openSignInPage(NONCE);
    const [url, ...rest] = openSpy.mock.calls[0]!;
    expect(new URL(url).searchParams.get('auth_redirect')).toBe(
      `${window.location.origin}/?state=${NONCE}`,
    );
    expect(rest).toEqual(['_blank', 'noopener,noreferrer']);
  });
});

describe('token store in the Shell', () => {
  it('moves a token from local storage into the credential storage and reads it from there', async () => {
    const secrets = new Map<string, string>();
    const shell = inShell()
      .handle('credentials.get', (a) => secrets.get(a.name as string) ?? null)
      .handle('credentials.set', (a) => {
        secrets.set(a.name as string, a.value as string);
        return null;
      })
      .handle('credentials.delete', (a) => {
        secrets.delete(a.name as string);
        return null;
      });
    localStorage.setItem(LEGACY_TOKEN_KEY, 'legacy-token');
    expect(await tokenStore.readToken()).toBe('legacy-token');
    expect(secrets.get('tavrune.auth_token')).toBe('legacy-token');
    expect(localStorage.getItem(LEGACY_TOKEN_KEY)).toBeNull();
    await tokenStore.clearToken();
    expect(shell.callsOf('credentials.delete')).toEqual([{ name: 'tavrune.auth_token' }]);
  });
});

describe('account requests in the Shell', () => {
  it('travel through the Shell HTTP facility with the session headers', async () => {
    const token = makeToken({ sub: 'u1' });
    const body = btoa(JSON.stringify({ success: true, data: { name: 'Ada' } }));
    const shell = inShell()
      .handle('http.fetch', () => ({ rid: 7 }))
      .handle('http.fetch_send', () => ({
        status: 200,
        statusText: 'OK',
        url: '',
        headers: [],
        rid: 7,
      }))
      .handle('http.fetch_read_body', () => ({ chunk: body, done: true }));
    await expect(accountClient.fetchProfile(token)).resolves.toEqual({
      supertokens_id: 'u1',
      name: 'Ada',
    });
    const [request] = shell.callsOf('http.fetch') as [
      { method: string; url: string; headers: [string, string][] },
    ];
    expect(request.method).toBe('GET');
    expect(request.url).toBe(`${serviceConfig().accountApiUrl}/v1/auth/profile`);
    expect(Object.fromEntries(request.headers)).toMatchObject({
      authorization: `Bearer ${token}`,
      rid: 'session',
      'st-auth-mode': 'header',
    });
  });
});
