// The session token in the system's secret store.
import { afterEach, describe, expect, it } from 'vitest';
import { ShellApp } from '../lib/shellApp';

const name = 'tavrune.auth_token';

describe('helmbay credential store', () => {
  let app: ShellApp | undefined;

  afterEach(async () => {
    await app?.stop();
    app = undefined;
  });

  it('round-trips the token through a running secret service', async () => {
    app = await ShellApp.start({ secretService: true });
    expect(await app.bridge('credentials.get', { name })).toBeNull();
    expect(
      await app.bridge('credentials.set', { name, value: 'header.payload.signature' }),
    ).toBeNull();
    expect(await app.bridge('credentials.get', { name })).toBe('header.payload.signature');
    expect(await app.bridge('credentials.delete', { name })).toBeNull();
    expect(await app.bridge('credentials.get', { name })).toBeNull();
    await expect(app.bridge('credentials.get', { name: 'other.secret' })).rejects.toThrow(
      'No credential named other.secret',
    );
    // Never in the log.
    expect(app.stderr).not.toContain('header.payload.signature');
  });

  it('reads as nothing stored and refuses writes without a secret service', async () => {
    app = await ShellApp.start();
    expect(await app.bridge('credentials.get', { name })).toBeNull();
    await expect(app.bridge('credentials.set', { name, value: 'x' })).rejects.toThrow(
      'secret store could not keep',
    );
  });
});
