import { describe, expect, it } from 'vitest';

import { CELL_PULSE_CYCLE_MS, cellPulseLevel, nextPulseStep } from './cellPulse';

describe('cell pulse', () => {
  it.each([
    ['the first cell at its start', 0, 0, 0],
    ['the first cell halfway', 0, 750, 1],
    ['the first cell a cycle on', 0, CELL_PULSE_CYCLE_MS, 0],
    ['the second cell 0.12 s later than the first', 1, 120 + 750, 1],
    ['the fifth cell before the clock reached its offset', 4, 0, 0.71],
    ['a time before the epoch', 0, -750, 1],
  ])('glows for %s', (_name, cell, time, level) => {
    expect(cellPulseLevel(cell, time)).toBeCloseTo(level, 2);
  });

  it('steps on a grid, so every cockpit steps at the same instants', () => {
    expect([0, 1, 124, 125, 1000].map(nextPulseStep)).toEqual([125, 125, 125, 250, 1125]);
  });
});
