// Sign-in inside the real Shell under Xvfb: the callback link arrives through a second launch,
// the token goes to the secret store (never to web storage), and a callback that answers no
// pending attempt is refused.
import { execFile } from 'node:child_process';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { waitUntil } from '../lib/cdp';
import { ShellApp, helmbayBuilt } from '../lib/shellApp';
import { simAvailable, startSim, type RunningSim } from '../lib/sim';

const ready = helmbayBuilt() && simAvailable();
const WRONG_STATE = '0123456789abcdef'.repeat(4);

function secretLookup(env: NodeJS.ProcessEnv, name: string): Promise<string> {
  return new Promise((resolve) => {
    execFile(
      'secret-tool',
      ['lookup', 'user', name],
      { env, encoding: 'utf8' },
      (error, stdout) => {
        resolve(error ? '' : stdout.trim());
      },
    );
  });
}

const clickButton = (pattern: string) => `(() => {
  const button = [...document.querySelectorAll('button')].find((b) => new RegExp(${JSON.stringify(pattern)}, 'i').test(b.textContent || ''));
  if (!button) return false;
  button.click();
  return true;
})()`;

const hasButton = (pattern: string) =>
  `[...document.querySelectorAll('button')].some((b) => new RegExp(${JSON.stringify(pattern)}, 'i').test(b.textContent || ''))`;

describe.skipIf(!ready)('sign-in inside the Shell (needs helmbay and tavrune-sim built)', () => {
  let sim: RunningSim;
  let app: ShellApp;

  beforeAll(async () => {
    sim = await startSim();
    app = await ShellApp.start({
      secretService: true,
      env: { HELMBAY_SERVICE_ORIGIN: sim.origin },
    });
  });

  afterAll(async () => {
    await app.stop();
    await sim.stop();
  });

  const authLog = (event: string) =>
    waitUntil(
      `"auth: ${event}" in the Shell log`,
      () => app.stderr.includes(`auth: ${event}`),
      20_000,
    );

  it('refuses a wrong state, then signs in with the callback of the pending attempt', async () => {
    await authLog('deep_link_listener_ready');
    await app.page.waitFor(hasButton('AUTHENTICATE'), 20_000);
    expect(await app.evaluate(clickButton('AUTHENTICATE'))).toBe(true);
    const nonce = await app.page.waitFor<string>(
      `localStorage.getItem('tavrune.auth_attempt.v1') || undefined`,
      10_000,
    );
    expect(nonce).toMatch(/^[0-9a-f]{64}$/);
    await authLog('browser_opening');

    const token = await sim.token('op-vessa-trane');

    const wrong = await app.secondLaunch([
      `tavrune-cockpit://auth?token=${token}&state=${WRONG_STATE}`,
    ]);
    expect(wrong.code).toBe(0);
    await authLog('callback_unmatched_attempt');
    expect(await app.evaluate(hasButton('AUTHENTICATE'))).toBe(true);
    expect(await secretLookup(app.environment, 'tavrune.auth_token')).toBe('');

    const right = await app.secondLaunch([`tavrune-cockpit://auth?token=${token}&state=${nonce}`]);
    expect(right.code).toBe(0);
    await authLog('callback_accepted');
    await app.page.waitFor(hasButton('Vessa Trane'), 20_000);
    await authLog('profile_loaded');
    await authLog('roster_loaded');

    expect(await secretLookup(app.environment, 'tavrune.auth_token')).toBe(token);
    const webStorage = await app.evaluate<string>(
      'JSON.stringify([Object.entries(localStorage), Object.entries(sessionStorage)])',
    );
    expect(webStorage).not.toContain(token);
    expect(await app.evaluate(`localStorage.getItem('tavrune.auth_attempt.v1')`)).toBeNull();
  });
});

describe.skipIf(!ready)(
  'a start link inside the Shell (needs helmbay and tavrune-sim built)',
  () => {
    it('signs in from the link the program was started with', async () => {
      const sim = await startSim();
      let app: ShellApp | null = null;
      try {
        const token = await sim.token('op-orrin-kade');
        app = await ShellApp.start({
          secretService: true,
          env: { HELMBAY_SERVICE_ORIGIN: sim.origin },
          args: [`tavrune-cockpit://auth?token=${token}`],
        });
        const shell = app;
        await waitUntil(
          'the accepted start link',
          () => shell.stderr.includes('auth: callback_accepted'),
          20_000,
        );
        await shell.page.waitFor(hasButton('Orrin Kade'), 20_000);
        expect(await secretLookup(shell.environment, 'tavrune.auth_token')).toBe(token);
      } finally {
        await app?.stop();
        await sim.stop();
      }
    });
  },
);

describe.skipIf(!ready)(
  'a link handed over while the Shell starts (needs helmbay and tavrune-sim built)',
  () => {
    it('reaches the Deck UI once, although its page had not subscribed yet', async () => {
      const sim = await startSim();
      let app: ShellApp | null = null;
      try {
        const token = await sim.token('op-orrin-kade');
        app = await ShellApp.start({
          secretService: true,
          env: { HELMBAY_SERVICE_ORIGIN: sim.origin },
          handOverAtStart: [`tavrune-cockpit://auth?token=${token}`],
        });
        const shell = app;
        const handover = await shell.startHandover;
        expect(handover?.code).toBe(0);
        await shell.waitForStdout('HELMBAY received a secondary launch from ');
        await waitUntil(
          'the accepted link',
          () => shell.stderr.includes('auth: callback_accepted'),
          20_000,
        );
        await shell.page.waitFor(hasButton('Orrin Kade'), 20_000);
        expect(await secretLookup(shell.environment, 'tavrune.auth_token')).toBe(token);
        expect(shell.stderr.split('auth: callback_received').length - 1).toBe(1);
      } finally {
        await app?.stop();
        await sim.stop();
      }
    });
  },
);
