// The charging pulse of the battery cells: while the pack charges, the unlit cells glow green and
// fade again one after another (a 1.5 s cycle, each cell 0.12 s behind the one before it).
//
// A CSS animation would make the engine draw a frame at the display's rate for as long as the
// pack charges, and in software compositing every frame costs a whole-window drawing. The pulse
// is stepped instead, eight times a second, on timers aligned to the service clock, where the
// HUD's clock and its readouts change too (./hudPace.ts), so every step lands on the same instants
// as theirs; between steps nothing is drawn. It stops while the page is hidden.

import { serviceClock } from '../../settings/clock/serviceClock';
import { hudFrames } from './hudFrames';

export const CELL_PULSE_CYCLE_MS = 1500;
export const CELL_PULSE_OFFSET_MS = 120;
export const CELL_PULSE_STEP_MS = 125;

/** The glow of cell `index` at `timeMs`: 0 at the start of its cycle, 1 halfway, 0 again. */
export function cellPulseLevel(index: number, timeMs: number): number {
  const since = timeMs - index * CELL_PULSE_OFFSET_MS;
  const phase =
    (((since % CELL_PULSE_CYCLE_MS) + CELL_PULSE_CYCLE_MS) % CELL_PULSE_CYCLE_MS) /
    CELL_PULSE_CYCLE_MS;
  // Two decimals: finer steps are not visible and would only make new style texts.
  return Math.round(((1 - Math.cos(2 * Math.PI * phase)) / 2) * 100) / 100;
}

/** The next step after `timeMs`, on the grid of whole steps. */
export function nextPulseStep(timeMs: number): number {
  return (Math.floor(timeMs / CELL_PULSE_STEP_MS) + 1) * CELL_PULSE_STEP_MS;
}

export interface PulsePorts {
  readonly now: () => number;
  readonly setTimeout: (callback: () => void, ms: number) => unknown;
  readonly clearTimeout: (handle: unknown) => void;
  readonly isHidden: () => boolean;
  /** Calls `listener` when the page is hidden or shown again; returns the way to stop. */
  readonly watchVisibility: (listener: () => void) => () => void;
}

/** Where the levels go: one glow per cell, by the cell's index among all ten. */
export type PulseTarget = (levels: readonly number[]) => void;

/**
 * Steps the pulse of `cellCount` cells into `target` until the function it returns is called.
 * The first levels are drawn at once.
 */
export function startCellPulse(
  cellCount: number,
  target: PulseTarget,
  ports: PulsePorts,
): () => void {
  let timer: unknown = null;
  let stopped = false;
  const cancel = (): void => {
    if (timer !== null) ports.clearTimeout(timer);
    timer = null;
  };
  const step = (): void => {
    timer = null;
    if (stopped || ports.isHidden()) return;
    const now = ports.now();
    target(Array.from({ length: cellCount }, (_, i) => cellPulseLevel(i, now)));
    timer = ports.setTimeout(step, Math.max(1, nextPulseStep(now) - now));
  };
  const unwatch = ports.watchVisibility(() => {
    cancel();
    step();
  });
  step();
  return () => {
    stopped = true;
    cancel();
    unwatch();
  };
}

export const browserPulsePorts: PulsePorts = {
  now: () => serviceClock.now(),
  // Steps land in the video's frames while it streams (./hudFrames.ts).
  setTimeout: (callback, ms) => hudFrames.timers.setTimeout(callback, ms),
  clearTimeout: (handle) => {
    hudFrames.timers.clearTimeout(handle);
  },
  isHidden: () => document.hidden,
  watchVisibility: (listener) => {
    document.addEventListener('visibilitychange', listener);
    return () => {
      document.removeEventListener('visibilitychange', listener);
    };
  },
};
