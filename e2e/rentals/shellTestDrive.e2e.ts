// A free test drive booked inside the real Shell under Xvfb (Chromium 102 of Qt WebEngine): the
// panel opens from the main menu strip, the week loads through the Shell's HTTP facility, the
// booking is made and the strip counts down to the slot. With HELMBAY_RENTAL_SHOTS set to a
// directory it also writes screenshots for a look by eye.
import { writeFile } from 'node:fs/promises';
import path from 'node:path';
import { describe, expect, it } from 'vitest';
import { helmbayBuilt } from '../lib/shellApp';
import { shellSuite } from '../lib/shellSuite';
import { signInInShell } from '../lib/shellSteps';
import { simAvailable } from '../lib/sim';
import { accountGet, type SimLease } from './rentalHarness';

const ready = helmbayBuilt() && simAvailable();
const shotsDir = process.env.HELMBAY_RENTAL_SHOTS;

/** Clicks the enabled button whose accessible label or text matches; false when there is none. */
const click = (pattern: string) => `(() => {
  const re = new RegExp(${JSON.stringify(pattern)});
  const b = [...document.querySelectorAll('button')].find((x) => !x.disabled && re.test(x.getAttribute('aria-label') || x.textContent || ''));
  if (!b) return undefined;
  b.click();
  return true;
})()`;
const text = (selector: string) =>
  `document.querySelector(${JSON.stringify(selector)})?.textContent ?? null`;

describe.skipIf(!ready)('a test drive in the Shell (needs helmbay and tavrune-sim built)', () => {
  const suite = shellSuite({
    sim: { scenario: path.join(import.meta.dirname, 'test-drive-scenario.json') },
    shell: {
      secretService: true,
      windowManager: true,
    },
  });

  const shot = async (name: string) => {
    if (!shotsDir) return;
    await writeFile(
      path.join(shotsDir, `shell-test-drive-${name}.png`),
      await suite.app().screenshot(),
    );
  };

  it('books a free slot and counts down to it on the main menu', async () => {
    const app = suite.app();
    const sim = suite.sim();
    await signInInShell(
      app,
      sim,
      'op-ada-voss',
      `document.querySelector('.access-name') ? true : undefined`,
    );

    await app.page.waitFor(click('FREE TEST DRIVE'), 10_000);
    await app.page.waitFor(click('RATLAB'), 10_000);
    await app.page.waitFor(click('^CHOOSE A TIME$'), 10_000);
    await app.page.waitFor(
      `(() => { const b = document.querySelector('.td-slots button:not(:disabled)'); if (!b) return undefined; b.click(); return true; })()`,
      20_000,
    );
    await shot('schedule');
    await app.page.waitFor(click('^BOOK TEST DRIVE$'), 10_000);
    await app.page.waitFor(
      `document.querySelector('#td-heading')?.textContent === 'TEST DRIVE BOOKED' || undefined`,
      10_000,
    );
    expect(await app.evaluate(text('.td-access-label'))).toBe('ACCESS IN');
    await shot('booked');
    await app.page.waitFor(click('^DONE$'), 10_000);

    const strip = await app.page.waitFor<string>(
      `(() => { const t = document.querySelector('.test-drive-strip')?.textContent || ''; return /ACCESS IN\\d\\d:\\d\\d:\\d\\d/.test(t) ? t : undefined; })()`,
      10_000,
    );
    expect(strip).toContain('TEST DRIVE · ACCESS IN');
    await shot('strip');

    const { leases } = await accountGet<{ leases: SimLease[] }>(
      sim,
      '/me/leasing',
      await sim.token('op-ada-voss'),
    );
    expect(leases.filter((l) => l.deviceId === 'SKR-9651' && l.slotId !== null)).toHaveLength(1);
  }, 180_000);
});
