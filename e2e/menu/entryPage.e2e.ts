// The entry page in a plain browser: its first frame is the base colour and the brand's logo, the
// static menu comes up styled and in its own font faces once the style sheet is in (its own logo
// where the first frame drew the copy), and the application takes over, whichever of the page's
// small scripts (the sheet's load handler, the starter) does the work.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { ENTRY_FONT_FACES, ENTRY_LOGO_ID, MENU_TEXT_MARK } from '../../ui/src/app/menuMark';
import { chromiumAvailable, launchBrowser, type TestBrowser } from '../lib/browser';
import { simAvailable, startSim, type RunningSim } from '../lib/sim';
import { startUiServer, uiBuilt, type UiServer } from '../lib/uiServer';

const ready = uiBuilt() && simAvailable() && chromiumAvailable();

// Runs before the page's own scripts: records, when the menu's text is reported painted, the font
// faces the page has asked for and whether the root element was in the layout.
const RECORD_MARK = `
  window.__entry = { marked: false, faces: [] };
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) {
      if (entry.identifier !== ${JSON.stringify(MENU_TEXT_MARK)} || window.__entry.marked) continue;
      window.__entry.marked = true;
      window.__entry.faces = [...document.fonts]
        .filter((face) => face.status !== 'unloaded')
        .map((face) => face.family.replace(/["']/g, '') + ' ' + face.weight);
    }
  }).observe({ type: 'element', buffered: true });
`;

interface Entry {
  marked: boolean;
  faces: string[];
}

describe.skipIf(!ready)('entry page (needs ui-dist, tavrune-sim and chromium)', () => {
  let sim: RunningSim;
  let ui: UiServer;
  let browser: TestBrowser;

  beforeAll(async () => {
    sim = await startSim();
    ui = await startUiServer({ serviceOrigin: sim.origin });
  });

  afterAll(async () => {
    await ui.close();
    await sim.stop();
  });

  beforeEach(async () => {
    browser = await launchBrowser();
    await browser.context.addInitScript(RECORD_MARK);
  });

  afterEach(async () => {
    await browser.close();
  });

  /** Opens the entry page as served, or as `change` makes it. */
  async function open(change: (html: string) => string = (html) => html): Promise<Page> {
    const page = await browser.context.newPage();
    await page.route(`${ui.origin}/`, async (route) => {
      const response = await route.fetch();
      const html = change(await response.text());
      await route.fulfill({ response, body: html });
    });
    await page.goto(ui.origin);
    return page;
  }

  const entry = (page: Page) =>
    page.evaluate(() => (window as unknown as { __entry: Entry }).__entry);

  /** How the first entry's title is drawn: its face, and whether that face is in. */
  const titleStyle = (page: Page) =>
    page.evaluate(() => {
      const title = document.querySelector('.nav-title');
      if (!title) return null;
      const style = getComputedStyle(title);
      const font = `${style.fontWeight} 16px ${style.fontFamily}`;
      return {
        family: style.fontFamily.split(',')[0]?.replace(/["']/g, '').trim(),
        faceIn: document.fonts.check(font),
        rootShown: getComputedStyle(document.getElementById('root') as Element).display,
      };
    });

  it('draws the menu in its own faces, all fetched beside the style sheet, before the application starts', async () => {
    // Without the application's script the static menu stays, as it is when first painted.
    await browser.context.route(/\/assets\/index-[^/]*\.js$/, (route) => route.abort());
    const page = await open();
    await page.waitForFunction(() => (window as unknown as { __entry: Entry }).__entry.marked);
    const marked = await entry(page);
    const preloaded = ENTRY_FONT_FACES.map(([family, weight]) => `${family} ${weight}`);
    expect([...new Set(marked.faces)].sort()).toEqual([...preloaded].sort());
    expect(await page.locator('link[rel="preload"][as="font"]').count()).toBe(
      ENTRY_FONT_FACES.length,
    );
    expect(await titleStyle(page)).toEqual({
      family: 'Barlow Condensed',
      faceIn: true,
      rootShown: 'block',
    });
    expect(await page.locator('button.nav-entry').count()).toBe(0);
  });

  it.each([
    { width: 1920, height: 1080 },
    { width: 1000, height: 700 },
  ])(
    "draws the brand's logo before the sheet where the menu's own logo comes, and takes it away with the sheet ($width × $height)",
    async (size) => {
      await browser.context.route(/\/assets\/index-[^/]*\.js$/, (route) => route.abort());
      let firstFrame = '';
      const page = await open((html) => {
        // The page's own rules and the copy, as the first frame has them (no sheet yet).
        const rules = /<style>html,body[\s\S]*?<\/style>/.exec(html)?.[0] ?? '';
        const copy =
          new RegExp(`<div id="${ENTRY_LOGO_ID}"[\\s\\S]*?</header></div>`).exec(html)?.[0] ?? '';
        firstFrame = `<!doctype html><html><head><base href="${ui.origin}/">${rules}</head><body>${copy}</body></html>`;
        return html;
      });
      expect(firstFrame).toContain('class="brand-logo"');
      await page.setViewportSize(size);
      await page.waitForFunction(() => (window as unknown as { __entry: Entry }).__entry.marked);
      await expect.poll(() => page.locator(`#${ENTRY_LOGO_ID}`).count()).toBe(0);
      const look = async (selector: string) => {
        const image = document.querySelector<HTMLImageElement>(selector);
        if (!image) throw new Error(`no ${selector}`);
        await image.decode();
        const box = image.getBoundingClientRect();
        const style = getComputedStyle(image);
        return {
          box: [box.x, box.y, box.width, box.height],
          src: image.currentSrc,
          filter: style.filter,
          visibility: style.visibility,
        };
      };
      const first = await browser.context.newPage();
      await first.setViewportSize(size);
      await first.setContent(firstFrame);
      const drawn = {
        copy: await first.evaluate(look, `#${ENTRY_LOGO_ID} .brand-logo`),
        logo: await page.evaluate(look, '#root .brand-logo'),
      };
      expect(drawn.copy).toEqual(drawn.logo);
      expect(drawn.logo.box[2]).toBeGreaterThan(0);
      expect(drawn.logo.visibility).toBe('visible');
    },
  );

  it.each([
    ['as built', (html: string) => html],
    // The sheet's own load handler missing: the starter switches it on when it gives up waiting
    // for the menu's paint, and the menu comes up with the application.
    ['without the sheet’s load handler', (html: string) => html.replace(/ onload="[^"]*"/, '')],
  ])('hands over to the live menu, styled, %s', async (_, change) => {
    const page = await open(change);
    await page.locator('button.nav-entry').first().waitFor();
    expect(await titleStyle(page)).toMatchObject({
      family: 'Barlow Condensed',
      rootShown: 'block',
    });
    expect(await page.locator('link[rel="stylesheet"][href*="/assets/index-"]').count()).toBe(1);
    expect(await page.locator('.menu-screen--entry').count()).toBe(0);
    expect(await page.locator(`#${ENTRY_LOGO_ID}`).count()).toBe(0);
  });

  // What the static menu and the live one both show; the live menu's additions (the operator's
  // access, the conditions panel) must fit in places the static copy already keeps.
  const PLACED = ['.brand', '.menu-intro', '.nav-entry', '.menu-footer', '.test-drive-strip'];

  /** Where each shared part of the menu stands, rounded to whole pixels. */
  const places = (page: Page) =>
    page.evaluate((selectors) => {
      const placed: Record<string, number[]> = {};
      for (const selector of selectors) {
        document.querySelectorAll(selector).forEach((element, index) => {
          const box = element.getBoundingClientRect();
          placed[`${selector} ${index}`] = [box.x, box.y, box.width, box.height].map(Math.round);
        });
      }
      return placed;
    }, PLACED);

  it.each([
    [1920, 1080],
    [1280, 800],
  ])(
    'keeps every part of the menu in place when the live menu takes over, at %i × %i',
    async (width, height) => {
      await browser.context.route(/\/assets\/index-[^/]*\.js$/, (route) => route.abort());
      const still = await open();
      await still.setViewportSize({ width, height });
      await still.waitForFunction(() => (window as unknown as { __entry: Entry }).__entry.marked);
      await still.evaluate(() => document.fonts.ready);
      const before = await places(still);
      await browser.context.unrouteAll();

      const page = await open();
      await page.setViewportSize({ width, height });
      await page.locator('button.nav-entry').first().waitFor();
      await page.locator('.conditions').waitFor();
      await page.locator('.test-drive-strip-button[class*="--"]').waitFor();
      await page.evaluate(() => document.fonts.ready);
      expect(await places(page)).toEqual(before);
    },
  );

  it('still comes up styled when the starter script fails', async () => {
    const page = await open((html) =>
      html.replace(
        /<script>\n\(function \(\) \{/,
        '<script>\nthrow new Error("broken");(function () {',
      ),
    );
    await page.waitForFunction(() => (window as unknown as { __entry: Entry }).__entry.marked);
    expect(await titleStyle(page)).toEqual({
      family: 'Barlow Condensed',
      faceIn: true,
      rootShown: 'block',
    });
  });
});
