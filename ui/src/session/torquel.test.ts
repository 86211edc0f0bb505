import { describe, expect, it } from 'vitest';
import { parseTorquel, renderTorquel, type TorquelBadge } from './torquel';

const ID = '0a1b2c3d-0000-4000-8000-0000000000ff';

function badge(pixel: (x: number, y: number) => number, palette: string[]): TorquelBadge {
  const pixels: number[] = [];
  for (let y = 0; y < 64; y++) for (let x = 0; x < 64; x++) pixels.push(pixel(x, y));
  return { id: ID, pixels, palette };
}

function rgb(image: Uint8ClampedArray, n: number, row: number, col: number) {
  const o = (row * n + col) * 4;
  return [image[o], image[o + 1], image[o + 2], image[o + 3]];
}

describe('parseTorquel', () => {
  const good = {
    id: ID,
    pixels: Array<number>(4096).fill(15),
    palette: Array<string>(16).fill('#AbCdEf'),
  };
  it.each([
    ['16 colours and index 15', good, true],
    ['colour objects', { ...good, palette: [{ hex: '#000000' }, '#111111'] }, true],
    ['an upper-case id', { ...good, id: ID.toUpperCase() }, true],
    ['one colour', { ...good, pixels: Array<number>(4096).fill(0), palette: ['#000000'] }, false],
    ['17 colours', { ...good, palette: Array<string>(17).fill('#000000') }, false],
    ['pixel 16', { ...good, pixels: [...good.pixels.slice(1), 16] }, false],
    ['pixel 1.5', { ...good, pixels: [...good.pixels.slice(1), 1.5] }, false],
    ['pixel as text', { ...good, pixels: [...good.pixels.slice(1), '1'] }, false],
    ['4095 pixels', { ...good, pixels: good.pixels.slice(1) }, false],
    ['a short colour', { ...good, palette: ['#000', '#111111'] }, false],
    ['another id', { ...good, id: '0a1b2c3d-0000-4000-8000-000000000000' }, false],
  ])('%s: valid %s', (_name, value, valid) => {
    expect(parseTorquel(value, ID) !== null).toBe(valid);
  });
});

describe('renderTorquel', () => {
  it('keeps the grid at 64 and repeats each cell when enlarging', () => {
    const b = badge((x, y) => (x + y) % 2, ['#000000', '#ff8000']);
    const same = renderTorquel(b, 64);
    expect(rgb(same, 64, 0, 0)).toEqual([0, 0, 0, 255]);
    expect(rgb(same, 64, 0, 1)).toEqual([255, 128, 0, 255]);
    const big = renderTorquel(b, 128);
    expect([rgb(big, 128, 0, 0), rgb(big, 128, 1, 1), rgb(big, 128, 0, 2)]).toEqual([
      [0, 0, 0, 255],
      [0, 0, 0, 255],
      [255, 128, 0, 255],
    ]);
  });

  it('averages a black and white checkerboard in linear light, not in encoded values', () => {
    // Half white in linear light is 0.5, which encodes as 1.055·0.5^(1/2.4) − 0.055 = 0.7354 → 188.
    const image = renderTorquel(
      badge((x, y) => (x + y) % 2, ['#000000', '#ffffff']),
      32,
    );
    expect(rgb(image, 32, 0, 0)).toEqual([188, 188, 188, 255]);
    expect(rgb(image, 32, 31, 17)).toEqual([188, 188, 188, 255]);
  });

  it('weights partly covered cells by their area', () => {
    // n = 3: output pixel 0 covers columns and rows [0, 21⅓). Left half (x < 32) white: the first
    // column is all white, the middle column covers x in [21⅓, 42⅔): 10⅔ of 21⅓ white, so linear
    // 0.5 → 188; the last column is black.
    const image = renderTorquel(
      badge((x) => (x < 32 ? 1 : 0), ['#000000', '#ffffff']),
      3,
    );
    expect([rgb(image, 3, 1, 0), rgb(image, 3, 1, 1), rgb(image, 3, 1, 2)]).toEqual([
      [255, 255, 255, 255],
      [188, 188, 188, 255],
      [0, 0, 0, 255],
    ]);
  });

  it('draws an index beyond the palette in the fall-back colour', () => {
    const image = renderTorquel(
      badge(() => 5, ['#ffffff', '#000000']),
      8,
    );
    expect(rgb(image, 8, 4, 4)).toEqual([15, 15, 15, 255]);
  });

  it('averages a dark quarter: 3 cells of #404040 and one of #c0c0c0', () => {
    // linear(0x40) = ((64/255 + 0.055)/1.055)^2.4 = 0.05127, linear(0xc0) = 0.52712;
    // mean 0.17023 → 1.055·0.17023^(1/2.4) − 0.055 = 0.4491 → 114.5 → 115 (encoded mean would be 96).
    const image = renderTorquel(
      badge((x, y) => (x % 2 === 1 && y % 2 === 1 ? 1 : 0), ['#404040', '#c0c0c0']),
      32,
    );
    expect(rgb(image, 32, 5, 5)[0]).toBe(115);
  });
});
