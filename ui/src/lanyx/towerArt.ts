// The scan view's picture: a radio tower on a grid of 33 × 38 square cells, and three waves
// around its antenna tip, each kept to the arcs that leave the tip sideways.

export const ART_COLUMNS = 33;
export const ART_ROWS = 38;
export const WAVE_RADII = [6, 10, 14] as const;
/** The faint copy of every shape is shifted by this much, in cells. */
export const GLOW_OFFSET = { x: 0.27, y: 0.37 } as const;

const TIP_CENTRE = { col: 16, row: 10 };
const WAVE_HALF_ANGLE_DEG = 40;

export interface Cell {
  readonly col: number;
  readonly row: number;
}

const TOWER_LEFT = 10;
const TOWER_TOP = 15;
const TOWER_ROWS = [
  '.....###.....',
  '.....#.#.....',
  '.....#.#.....',
  '.....#.#.....',
  '....#####....',
  '....##.##....',
  '....#.#.#....',
  '....##.##....',
  '...#######...',
  '...##...##...',
  '...#.#.#.#...',
  '...#..#..#...',
  '...#.#.#.#...',
  '...##...##...',
  '..#########..',
  '..##.....##..',
  '..#.#...#.#..',
  '..#..#.#..#..',
  '..#...#...#..',
  '..#..#.#..#..',
  '..#.#...#.#..',
  '..##.....##..',
  '.###########.',
];

/** The antenna tip, the mast and the tower, row by row. */
export function towerCells(): Cell[] {
  const cells: Cell[] = [];
  for (let row = 9; row <= 11; row += 1) {
    for (let col = 15; col <= 17; col += 1) cells.push({ col, row });
  }
  for (let row = 12; row <= 14; row += 1) cells.push({ col: 16, row });
  TOWER_ROWS.forEach((pattern, index) => {
    for (let i = 0; i < pattern.length; i += 1) {
      if (pattern[i] === '#') cells.push({ col: TOWER_LEFT + i, row: TOWER_TOP + index });
    }
  });
  return cells;
}

/** Every cell of a circle of radius `radius` around the origin, by the midpoint algorithm. */
export function midpointCircle(radius: number): Cell[] {
  const seen = new Set<string>();
  const cells: Cell[] = [];
  const plot = (col: number, row: number): void => {
    const key = `${col},${row}`;
    if (seen.has(key)) return;
    seen.add(key);
    cells.push({ col, row });
  };
  let x = radius;
  let y = 0;
  let err = 1 - radius;
  while (x >= y) {
    for (const [dx, dy] of [
      [x, y],
      [y, x],
      [-y, x],
      [-x, y],
      [-x, -y],
      [-y, -x],
      [y, -x],
      [x, -y],
    ] as const) {
      plot(dx, dy);
    }
    y += 1;
    if (err < 0) {
      err += 2 * y + 1;
    } else {
      x -= 1;
      err += 2 * (y - x) + 1;
    }
  }
  return cells;
}

/** One wave: the circle's cells whose direction from the tip lies within 40° of the horizontal. */
export function waveCells(radius: number): Cell[] {
  const limit = Math.tan((WAVE_HALF_ANGLE_DEG * Math.PI) / 180);
  return midpointCircle(radius)
    .filter(({ col, row }) => col !== 0 && Math.abs(row) <= Math.abs(col) * limit + 1e-9)
    .map(({ col, row }) => ({ col: TIP_CENTRE.col + col, row: TIP_CENTRE.row + row }))
    .filter(({ col, row }) => col >= 0 && col < ART_COLUMNS && row >= 0 && row < ART_ROWS)
    .sort((a, b) => a.row - b.row || a.col - b.col);
}

/** Cells as one SVG path in cell units. */
export function cellsPath(cells: readonly Cell[]): string {
  return cells.map(({ col, row }) => `M${col} ${row}h1v1h-1z`).join('');
}
