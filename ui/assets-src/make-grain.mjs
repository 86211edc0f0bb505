// Draws the main menu's film grain: a 180 × 180 tile of white pixels whose opacity varies at
// random around 45 %, written as an RGBA PNG. The menu lays it over its backdrop at 16 % with an
// overlay blend. A picture is drawn once; the same grain as an SVG turbulence filter was computed
// again for every tile the engine rasterised, which held the menu's first frame back.
// Deterministic: a seeded random source gives the same file on every run.
//
//   node ui/assets-src/make-grain.mjs      writes ui/public/assets/grain.png
import { writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { deflateSync } from 'node:zlib';
import { seeded } from './seeded.mjs';

const SIZE = 180;
const out = join(dirname(fileURLToPath(import.meta.url)), '..', 'public', 'assets', 'grain.png');

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'latin1');
  const tail = Buffer.alloc(4);
  tail.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, tail]);
}

/** The grain tile as PNG bytes. */
export function grainPng(size = SIZE, rand = seeded(1987)) {
  const rows = [];
  for (let y = 0; y < size; y++) {
    const row = Buffer.alloc(1 + size * 4); // filter byte 0, then RGBA
    for (let x = 0; x < size; x++) {
      // Two octaves of noise: a bell around the middle, as a turbulence of fine grain gives.
      const fine = rand() + rand() + rand() - 1.5;
      const coarse = rand() - 0.5;
      const level = Math.min(1, Math.max(0, 0.5 + 0.2 * fine + 0.1 * coarse));
      row.fill(255, 1 + x * 4, 4 + x * 4);
      row[4 + x * 4] = Math.round(level * 0.9 * 255);
    }
    rows.push(row);
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header[8] = 8; // bits per channel
  header[9] = 6; // RGBA
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(Buffer.concat(rows), { level: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

if (process.argv[1] === fileURLToPath(import.meta.url)) writeFileSync(out, grainPng());
