// The proximity console inside the real Shell under Xvfb (Chromium 102 of Qt WebEngine): a scan
// lists the simulator's devices, the keyboard opens one and walks into its menu, a payment QR code
// reads back from the window's own screenshot, and Escape does not close the panel.
import path from 'node:path';
import { writeFile } from 'node:fs/promises';
import jsQR from 'jsqr';
import { PNG } from 'pngjs';
import { describe, expect, it } from 'vitest';
import { helmbayBuilt } from '../lib/shellApp';
import { shellSuite } from '../lib/shellSuite';
import { clickButton } from '../lib/shellSteps';
import { simAvailable } from '../lib/sim';
import { openCockpitInShell } from '../cockpit/cockpitHarness';

const ready = helmbayBuilt() && simAvailable();
const shotsDir = process.env.HELMBAY_COCKPIT_SHOTS;

const panelText = `(document.querySelector('[aria-label="BLE proximity scanner"] [role=listbox]') || {}).textContent`;
const panelName = `(document.querySelector('[aria-label="BLE proximity scanner"] [role=listbox]') || { getAttribute: () => undefined }).getAttribute('aria-label')`;
const headingIs = (text: string) =>
  `(document.querySelector('[aria-label="BLE proximity scanner"] .lanyx-heading') || {}).textContent === ${JSON.stringify(text)} || undefined`;

describe('proximity console in the Shell (needs helmbay and tavrune-sim built)', () => {
  const suite = shellSuite({
    enabled: ready,
    sim: { scenario: path.join(import.meta.dirname, 'lanyx-scenario.json') },
    shell: {
      secretService: true,
      windowManager: true,
    },
  });

  it.skipIf(!ready)('scans, opens a device by keyboard and shows a payment QR code', async () => {
    const app = suite.app();
    const sim = suite.sim();
    await openCockpitInShell(app, sim, 'op-vessa-trane');

    // Control is granted: the scan key comes alive and opens the scan window.
    await app.page.waitFor(clickButton('Scan nearby Bluetooth devices'), 20_000);
    await app.page.waitFor(`${panelName} === 'Detected Lanyx devices' || undefined`, 15_000);
    const roster = await app.evaluate<string>(panelText);
    expect(roster).toContain('QUAY KIOSK');
    expect(roster).toContain('[||||]');

    await app.page.dispatchKey('Enter');
    await app.page.waitFor(headingIs('QUAY KIOSK'), 15_000);
    // The menu's entries arrive with the device's answer; the arrows move through them.
    await app.page.waitFor(`(${panelText} || '').includes('HOT TEA') || undefined`, 15_000);
    // Escape is taken by the panel: the cockpit stays and so does the menu.
    await app.page.dispatchKey('Escape');
    await app.page.dispatchKey('ArrowDown');
    await app.page.dispatchKey('ArrowDown');
    await app.page.dispatchKey('Enter');
    await app.page.waitFor(headingIs('QUAY KIOSK // HOT TEA // PAYMENT'), 15_000);
    // The symbol is drawn once the payment intent has arrived.
    await app.page.waitFor(
      `document.querySelector('[aria-label="Lanyx payment QR code"]') ? true : undefined`,
      15_000,
    );
    const box = await app.evaluate<{ x: number; y: number; width: number; height: number }>(
      `(() => { const r = document.querySelector('[aria-label="Lanyx payment QR code"]').getBoundingClientRect(); return { x: r.x, y: r.y, width: r.width, height: r.height }; })()`,
    );

    // Read the symbol from what the window draws, with a margin of the dark screen around it.
    const shot = await app.screenshot();
    if (shotsDir) await writeFile(path.join(shotsDir, 'shell-lanyx-payment.png'), shot);
    const png = PNG.sync.read(shot);
    const scale = png.width / (await app.evaluate<number>('window.innerWidth'));
    const margin = 12;
    const x0 = Math.max(0, Math.floor((box.x - margin) * scale));
    const y0 = Math.max(0, Math.floor((box.y - margin) * scale));
    const w = Math.min(png.width - x0, Math.ceil((box.width + 2 * margin) * scale));
    const h = Math.min(png.height - y0, Math.ceil((box.height + 2 * margin) * scale));
    const crop = new Uint8ClampedArray(w * h * 4);
    for (let row = 0; row < h; row += 1) {
      const from = ((y0 + row) * png.width + x0) * 4;
      crop.set(png.data.subarray(from, from + w * 4), row * w * 4);
    }
    const code = jsQR(crop, w, h, { inversionAttempts: 'attemptBoth' });
    expect(code?.data).toMatch(
      /^tavrune-pay:[0-9a-f-]{36}\?amount=450&currency=EUR&device=KSK-0413$/,
    );
  });
});
