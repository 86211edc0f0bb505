// The usual frame of a full-application test: one sim (the demo scenario unless the options name
// another) and one real Shell pointed at it for the whole file, both stopped after the last case.
// Call inside describe(); the getters are valid inside the cases. With `enabled` false (helmbay or
// the sim not built) nothing starts, for files whose cases skip themselves.
import { afterAll, beforeAll } from 'vitest';
import { running } from './screenSuite';
import { ShellApp, type ShellAppOptions } from './shellApp';
import { startSim, type RunningSim, type SimStartOptions } from './sim';

export interface ShellSuite {
  sim(): RunningSim;
  app(): ShellApp;
}

export interface ShellSuiteOptions {
  sim?: SimStartOptions;
  shell?: ShellAppOptions;
  enabled?: boolean;
}

export function shellSuite(options: ShellSuiteOptions = {}): ShellSuite {
  let sim: RunningSim | undefined;
  let app: ShellApp | undefined;
  beforeAll(async () => {
    if (options.enabled === false) return;
    sim = await startSim(options.sim);
    app = await ShellApp.start({
      ...options.shell,
      env: { ...options.shell?.env, HELMBAY_SERVICE_ORIGIN: sim.origin },
    });
  });
  afterAll(async () => {
    await app?.stop();
    await sim?.stop();
  });
  return {
    sim: () => running(sim, 'the sim'),
    app: () => running(app, 'the Shell'),
  };
}
