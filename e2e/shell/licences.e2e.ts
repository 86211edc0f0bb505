// The console ships the licences of what it bundles: each font's text beside the fonts in the
// Shell's asset table, and the whole list on the settings screen.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { ShellApp } from '../lib/shellApp';

const FONTS = ['barlow-condensed', 'cinzel', 'departure-mono', 'share-tech-mono', 'space-grotesk'];

const readAsset = (path: string) => `new Promise((resolve) => {
  const request = new XMLHttpRequest();
  request.open('GET', ${JSON.stringify(path)});
  request.onload = () => resolve({ status: request.status, type: request.getResponseHeader('content-type'), text: request.responseText });
  request.onerror = () => resolve({ status: -1, type: null, text: '' });
  request.send();
})`;

const clickButton = (pattern: string) => `(() => {
  const button = [...document.querySelectorAll('button')].find((b) => new RegExp(${JSON.stringify(pattern)}).test(b.textContent || ''));
  if (!button) return false;
  button.click();
  return true;
})()`;

describe('helmbay third-party licences', () => {
  let app: ShellApp;

  beforeAll(async () => {
    app = await ShellApp.start();
  });

  afterAll(async () => {
    await app.stop();
  });

  it('serves each bundled font’s licence text from the asset table', async () => {
    for (const font of FONTS) {
      const asset = await app.evaluate<{ status: number; type: string | null; text: string }>(
        readAsset(`/fonts/${font}/LICENSE.txt`),
      );
      expect(asset.type, font).toMatch(/^text\/plain/);
      expect(asset.text, font).toMatch(/SIL OPEN FONT LICENSE Version 1\.1/i);
      expect(asset.text, font).toMatch(/^Copyright /);
    }
  });

  it('lists the fonts, libraries and system libraries on the settings screen', async () => {
    await app.page.waitFor(clickButton('HELMBAY SETTINGS'), 20_000);
    await app.page.waitFor(`document.querySelector('.module--licences') !== null`);
    expect(await app.evaluate(clickButton('^SHOW$'))).toBe(true);
    const listed = await app.page.waitFor<string[]>(
      `(() => {
        const names = [...document.querySelectorAll('.module--licences .licence-name')].map((n) => n.textContent);
        return names.length > 0 && names;
      })()`,
    );
    for (const name of [
      '@fontsource/cinzel',
      '@proj-airi/font-departure-mono',
      'react',
      'socket.io-client',
      'libsodium',
    ]) {
      expect(listed).toContain(name);
    }
    // Opening an entry shows its full text.
    const text = await app.evaluate<string>(`(() => {
      const entry = [...document.querySelectorAll('.module--licences details')]
        .find((d) => d.querySelector('.licence-name').textContent === 'react');
      entry.open = true;
      return entry.querySelector('.licence-text').textContent;
    })()`);
    expect(text).toMatch(/MIT License/);
  });
});
