// Records every sound a page starts, so a test can tell the interface cues apart by file name.
import type { BrowserContext, Page } from 'playwright-core';

const RECORD_SOUNDS = `(() => {
  window.__sounds = [];
  const play = HTMLMediaElement.prototype.play;
  HTMLMediaElement.prototype.play = function () {
    window.__sounds.push(this.currentSrc || this.src);
    return play.call(this).catch(() => undefined);
  };
})()`;

/** Installs the recorder in every page the context opens from now on. */
export async function recordSounds(context: BrowserContext): Promise<void> {
  await context.addInitScript(RECORD_SOUNDS);
}

/** The cues played so far by name ("click", "hover", "unhover"), music left out. */
export async function playedCues(page: Page): Promise<string[]> {
  const played = await page.evaluate(() => (window as unknown as { __sounds: string[] }).__sounds);
  return played
    .map((src) => src.split('/').pop() ?? '')
    .filter((file) => file.endsWith('.wav'))
    .map((file) => file.replace('.wav', ''));
}

export async function clearCues(page: Page): Promise<void> {
  await page.evaluate(() => {
    (window as unknown as { __sounds: string[] }).__sounds.length = 0;
  });
}
