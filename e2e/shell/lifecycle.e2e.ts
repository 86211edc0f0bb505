// Leaving the program: exit_app ends the Shell with status 0.
import { afterEach, describe, expect, it } from 'vitest';
import { ShellApp } from '../lib/shellApp';

describe('helmbay exit', () => {
  let app: ShellApp | undefined;

  afterEach(async () => {
    await app?.stop();
    app = undefined;
  });

  it('ends with status 0 when the Deck UI calls exit_app', async () => {
    app = await ShellApp.start();
    const running = app;
    await running.evaluate(`localStorage.setItem('helmbay.e2e.exit', 'written'); true`);
    // The answer may not reach the page before the process ends.
    void running.bridge('exit_app').catch(() => undefined);
    const code = await Promise.race([
      running.exited,
      new Promise<string>((r) =>
        setTimeout(() => {
          r('still running');
        }, 20_000),
      ),
    ]);
    expect(code).toBe(0);
    // The window closed before the end, so the engine wrote the page's storage out.
    await running.relaunch();
    expect(await running.evaluate(`localStorage.getItem('helmbay.e2e.exit')`)).toBe('written');
  });

  it('refuses record_auth_diagnostic arguments of the wrong type and logs accepted ones', async () => {
    app = await ShellApp.start();
    await expect(
      app.bridge('record_auth_diagnostic', { event: 'profile_failed', status: '500' }),
    ).rejects.toThrow('Invalid argument status');
    await expect(
      app.bridge('record_auth_diagnostic', { event: 'Profile_Failed', status: 500 }),
    ).rejects.toThrow('Invalid authentication diagnostic event.');
    expect(
      await app.bridge('record_auth_diagnostic', { event: 'profile_failed', status: 503 }),
    ).toBeNull();
    await app.waitForStderr('auth: profile_failed status=503\n');
    expect(app.stderr).not.toContain('Profile_Failed');
  });

  it('restarts into a fresh process that serves the app again', async () => {
    app = await ShellApp.start();
    const running = app;
    const oldPid = running.pid;
    void running.bridge('process.restart').catch(() => undefined);
    expect(await running.exited).toBe(0);
    const newPid = await running.adoptRestarted();
    expect(newPid).not.toBe(oldPid);
    expect(await running.bridge('app.name')).toBe('HELMBAY');
    // The restarted process holds the single-instance guard again.
    const second = await running.secondLaunch();
    expect(second.code).toBe(0);
    expect((await running.windows()).length).toBe(1);
  });

  it('ends with status 0 on a termination request and keeps the page storage', async () => {
    app = await ShellApp.start();
    await app.evaluate(`localStorage.setItem('helmbay.e2e.kept', 'still here'); true`);
    expect(await app.relaunch()).toBe(0);
    expect(await app.evaluate(`localStorage.getItem('helmbay.e2e.kept')`)).toBe('still here');
  });

  it('ends with status 0 when the window is closed', async () => {
    app = await ShellApp.start({ windowManager: true });
    await app.closeWindow();
    expect(await app.exited).toBe(0);
  });
});
