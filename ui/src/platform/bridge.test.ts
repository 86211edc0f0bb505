import { afterEach, describe, expect, it, vi } from 'vitest';
import { invokeShell, resetShellBridge, shellBridge } from './bridge';
import { FacilityUnavailableError, ShellCommandError } from './shell';
import { FakeShell } from './testing/fakeShell';

let fake: FakeShell | null = null;
afterEach(() => {
  fake?.uninstall();
  fake = null;
  resetShellBridge();
  vi.useRealTimers();
});

describe('Shell bridge', () => {
  it('sends each command with its id, name and JSON arguments and resolves with the result', async () => {
    fake = new FakeShell().install().handle('app.version', () => '0.1.35');
    await expect(invokeShell('app.version')).resolves.toBe('0.1.35');
    await expect(invokeShell('app.version', { extra: [1, 'two'] })).resolves.toBe('0.1.35');
    const invokes = fake.frames.filter((f) => f.type === 6).map((f) => f.args);
    expect(invokes).toEqual([
      [1, 'app.version', '{}'],
      [2, 'app.version', '{"extra":[1,"two"]}'],
    ]);
  });

  it.each([
    [
      'a JSON string',
      JSON.stringify('Invalid argument url: expected string'),
      'Invalid argument url: expected string',
    ],
    ['plain text', 'window.destroy is not allowed', 'window.destroy is not allowed'],
    ['nothing', '', 'some.command failed.'],
  ])('rejects with the Shell error message when the answer holds %s', async (_, json, message) => {
    fake = new FakeShell().install().hold('some.command');
    const pending = invokeShell('some.command');
    await vi.waitFor(() => {
      expect(fake!.heldCount('some.command')).toBe(1);
    });
    fake.emitAnswered(1, false, json);
    const error = await pending.catch((e: unknown) => e);
    expect(error).toBeInstanceOf(ShellCommandError);
    expect(error).toMatchObject({ message, command: 'some.command' });
  });

  it('answers unknown commands with the Shell text and keeps answers apart by id', async () => {
    fake = new FakeShell().install().hold('slow');
    const slow = invokeShell('slow');
    await expect(invokeShell('nope')).rejects.toThrow('Unknown command: nope');
    fake.emitAnswered(999, true, '"stray"');
    fake.release('slow', { ok: true, value: { done: true } });
    await expect(slow).resolves.toEqual({ done: true });
  });

  it('rejects an answer that is not JSON', async () => {
    fake = new FakeShell().install().hold('x');
    const pending = invokeShell('x');
    await vi.waitFor(() => {
      expect(fake!.heldCount('x')).toBe(1);
    });
    fake.emitAnswered(1, true, '{broken');
    await expect(pending).rejects.toThrow('The Shell sent an unreadable answer to x.');
  });

  it('delivers events to listeners until they unsubscribe', async () => {
    fake = new FakeShell().install();
    const bridge = await shellBridge();
    const heard: unknown[] = [];
    const stop = bridge.listen('deep-link://new-url', (payload) => heard.push(payload));
    fake.emitEvent('deep-link://new-url', ['tavrune-cockpit://auth?token=a']);
    fake.emitEvent('other', 1);
    stop();
    fake.emitEvent('deep-link://new-url', ['late']);
    expect(heard).toEqual([['tavrune-cockpit://auth?token=a']]);
  });

  it('is unavailable outside the Shell', async () => {
    await expect(invokeShell('exit_app')).rejects.toBeInstanceOf(FacilityUnavailableError);
  });

  it('is unavailable when the Shell publishes no command object, and tries again later', async () => {
    fake = new FakeShell({ publish: false }).install();
    await expect(invokeShell('app.version')).rejects.toThrow(
      'The Shell bridge does not publish its command object.',
    );
    fake.uninstall();
    fake = new FakeShell().install().handle('app.version', () => 'again');
    await expect(invokeShell('app.version')).resolves.toBe('again');
  });

  it('gives up when the transport never appears', async () => {
    vi.useFakeTimers();
    (window as unknown as Record<string, unknown>).__HELMBAY_SHELL__ = true;
    try {
      const pending = expect(invokeShell('app.version')).rejects.toThrow(
        'The Shell bridge transport did not appear.',
      );
      await vi.advanceTimersByTimeAsync(5100);
      await pending;
    } finally {
      delete (window as unknown as Record<string, unknown>).__HELMBAY_SHELL__;
    }
  });
});
