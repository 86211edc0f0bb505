// The usual frame of a screen test: one sim (the demo scenario unless the options name another)
// and one UI server for the file, a fresh browser profile for every case. Call inside describe();
// the getters are valid inside the cases.
import { afterAll, afterEach, beforeAll, beforeEach } from 'vitest';
import { launchBrowser, type TestBrowser } from './browser';
import { startSim, type RunningSim, type SimStartOptions } from './sim';
import { startUiServer, type UiServer } from './uiServer';

export interface ScreenSuite {
  sim(): RunningSim;
  ui(): UiServer;
  browser(): TestBrowser;
}

/** A value a suite's hooks set up, read inside a case: an error when it is not running. */
export function running<T>(value: T | undefined, what: string): T {
  if (value === undefined) throw new Error(`${what} is not running`);
  return value;
}

export function screenSuite(simOptions: SimStartOptions = {}): ScreenSuite {
  let sim: RunningSim | undefined;
  let ui: UiServer | undefined;
  let browser: TestBrowser | undefined;
  beforeAll(async () => {
    sim = await startSim(simOptions);
    ui = await startUiServer({ serviceOrigin: sim.origin });
  });
  afterAll(async () => {
    await ui?.close();
    await sim?.stop();
  });
  beforeEach(async () => {
    browser = await launchBrowser();
  });
  afterEach(async () => {
    await browser?.close();
  });
  return {
    sim: () => running(sim, 'the sim'),
    ui: () => running(ui, 'the UI server'),
    browser: () => running(browser, 'the browser'),
  };
}
