import { describe, expect, it } from 'vitest';

import { ART_COLUMNS, ART_ROWS, midpointCircle, towerCells, waveCells } from './towerArt';

describe('scan picture', () => {
  it.each([6, 10, 14])('the circle of radius %d is closed, symmetric and hugs the radius', (r) => {
    const cells = midpointCircle(r);
    const keys = new Set(cells.map(({ col, row }) => `${col},${row}`));
    for (const { col, row } of cells) {
      expect(Math.abs(Math.hypot(col, row) - r)).toBeLessThan(0.75);
      for (const [c, w] of [
        [-col, row],
        [col, -row],
        [row, col],
      ])
        expect(keys.has(`${c},${w}`)).toBe(true);
    }
    // Every cell of the ring touches the next one (8-connected), so the outline has no gaps.
    for (const { col, row } of cells) {
      const neighbours = cells.filter(
        (o) => Math.max(Math.abs(o.col - col), Math.abs(o.row - row)) === 1,
      );
      expect(neighbours.length).toBeGreaterThanOrEqual(2);
    }
  });

  it.each([6, 10, 14])('wave %d keeps only the arcs within 40° of the horizontal', (r) => {
    const cells = waveCells(r);
    const left = cells.filter((c) => c.col < 16);
    const right = cells.filter((c) => c.col > 16);
    expect(left.length).toBe(right.length);
    expect(left.length + right.length).toBe(cells.length);
    for (const { col, row } of cells) {
      const angle = (Math.atan2(Math.abs(row - 10), Math.abs(col - 16)) * 180) / Math.PI;
      expect(angle).toBeLessThanOrEqual(40);
    }
    expect(cells).toContainEqual({ col: 16 + r, row: 10 });
    expect(cells).toContainEqual({ col: 16 - r, row: 10 });
    // Nothing above 40° survives: the topmost cell of the arc stays below the 45° diagonal.
    expect(Math.min(...cells.map((c) => c.row))).toBeGreaterThan(10 - r * Math.sin(Math.PI / 4));
  });

  it('fits the tower and the waves on the 33 × 38 grid, the tower standing on the last row', () => {
    const all = [...towerCells(), ...[6, 10, 14].flatMap((r) => waveCells(r))];
    for (const { col, row } of all) {
      expect(col).toBeGreaterThanOrEqual(0);
      expect(col).toBeLessThan(ART_COLUMNS);
      expect(row).toBeGreaterThanOrEqual(0);
      expect(row).toBeLessThan(ART_ROWS);
    }
    const base = towerCells()
      .filter((c) => c.row === 37)
      .map((c) => c.col);
    expect(base).toEqual([11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21]);
    const tip = towerCells().filter((c) => c.row >= 9 && c.row <= 11);
    expect(tip).toHaveLength(9);
  });
});
