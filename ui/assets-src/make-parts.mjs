// Draws the upgrade workshop's pictures as SVG: one per product that has a picture and one per
// park chassis platform. Each picture is built from a few parameters (shape, accent, variant),
// so running this again gives the same files.
//
//   node ui/assets-src/make-parts.mjs      writes ui/public/assets/parts/*.svg
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const out = join(dirname(fileURLToPath(import.meta.url)), '..', 'public', 'assets', 'parts');
const W = 240;
const H = 160;
const INK = '#DFE4E1';
const DARK = '#0A1414';
const f = (n) => Math.round(n * 10) / 10;

function frame(body, accent) {
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${W}" height="${H}" viewBox="0 0 ${W} ${H}">
  <defs>
    <linearGradient id="metal" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="#2A3A3C"/>
      <stop offset="1" stop-color="#0E1818"/>
    </linearGradient>
    <linearGradient id="tint" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="${accent}" stop-opacity="0.95"/>
      <stop offset="1" stop-color="${accent}" stop-opacity="0.55"/>
    </linearGradient>
    <radialGradient id="glow" cx="0.5" cy="0.5" r="0.5">
      <stop offset="0" stop-color="${accent}" stop-opacity="0.9"/>
      <stop offset="1" stop-color="${accent}" stop-opacity="0"/>
    </radialGradient>
  </defs>
  <ellipse cx="${W / 2}" cy="${H - 18}" rx="${W * 0.36}" ry="7" fill="#000" opacity="0.45"/>
${body}
</svg>
`;
}

// A body shell seen from the side and a little above; `rails` adds tool rails, `hatch` a hatch.
function shell({ rails = false, stripe = false, hatch = false }) {
  const parts = [
    `<path d="M34 112 L50 62 Q54 52 66 50 L170 50 Q184 50 190 60 L208 112 Z" fill="url(#tint)" stroke="${INK}" stroke-opacity="0.5" stroke-width="1.5"/>`,
    `<path d="M50 62 L190 60" stroke="#fff" stroke-opacity="0.25"/>`,
    `<path d="M72 58 H150 L158 78 H66 Z" fill="${DARK}" opacity="0.55"/>`,
    `<rect x="34" y="108" width="174" height="10" rx="3" fill="url(#metal)"/>`,
    `<circle cx="186" cy="92" r="5" fill="${DARK}" opacity="0.6"/>`,
  ];
  if (rails) {
    parts.push(
      `<path d="M60 46 H176" stroke="${INK}" stroke-width="3" stroke-linecap="round"/>`,
      `<path d="M72 46 V52 M164 46 V52" stroke="${INK}" stroke-width="2"/>`,
    );
  }
  if (stripe) parts.push(`<path d="M44 92 H200 L203 100 H41 Z" fill="${INK}" opacity="0.85"/>`);
  if (hatch)
    parts.push(
      `<rect x="96" y="84" width="44" height="18" rx="2" fill="none" stroke="${DARK}" stroke-width="2"/>`,
    );
  return parts.join('\n');
}

// A matched pair of drive motors with their gearboxes; `fins` adds cooling fins.
function motors({ accent, length = 70, gear = 18, fins = false }) {
  const one = (y) => {
    const x0 = (W - length - gear - 14) / 2;
    const g = [
      `<rect x="${x0}" y="${y}" width="${length}" height="30" rx="6" fill="url(#metal)" stroke="${INK}" stroke-opacity="0.4"/>`,
      `<rect x="${x0 + 6}" y="${y + 4}" width="${length - 12}" height="4" fill="${accent}" opacity="0.8"/>`,
      `<rect x="${x0 + length}" y="${y + 4}" width="${gear}" height="22" rx="3" fill="#1A2628" stroke="${INK}" stroke-opacity="0.35"/>`,
      `<rect x="${x0 + length + gear}" y="${y + 12}" width="14" height="6" fill="${INK}" opacity="0.7"/>`,
    ];
    if (fins)
      for (let fx = x0 + 10; fx < x0 + length - 6; fx += 7)
        g.push(`<path d="M${fx} ${y + 12} V${y + 28}" stroke="${accent}" stroke-opacity="0.55"/>`);
    return g.join('\n');
  };
  return [one(42), one(88)].join('\n');
}

// A lamp: `bar` a wide flood bar, `pair` two round headlights, `dual` white beside amber.
function lamp({ accent, kind }) {
  if (kind === 'bar') {
    const cells = Array.from(
      { length: 6 },
      (_, i) =>
        `<circle cx="${52 + i * 27}" cy="80" r="9" fill="url(#glow)"/><circle cx="${52 + i * 27}" cy="80" r="5" fill="${accent}"/>`,
    ).join('');
    return `<rect x="34" y="62" width="172" height="36" rx="8" fill="url(#metal)" stroke="${INK}" stroke-opacity="0.4"/>
${cells}
<path d="M60 98 L50 118 M180 98 L190 118" stroke="${INK}" stroke-width="3"/>`;
  }
  const heads = kind === 'pair' ? [accent, accent] : ['#F4F1D0', accent];
  return heads
    .map((c, i) => {
      const cx = 82 + i * 76;
      return `<circle cx="${cx}" cy="78" r="30" fill="url(#metal)" stroke="${INK}" stroke-opacity="0.45" stroke-width="2"/>
<circle cx="${cx}" cy="78" r="21" fill="${c}" opacity="0.9"/>
<circle cx="${cx}" cy="78" r="34" fill="${c}" opacity="0.12"/>
<path d="M${cx - 12} ${70} Q${cx} ${62} ${cx + 12} ${70}" stroke="#fff" stroke-opacity="0.6" fill="none"/>
<path d="M${cx} 108 V122" stroke="${INK}" stroke-width="4"/>`;
    })
    .join('\n');
}

// A camera module: `lens` is the lens radius, `wide` bulges the glass, `ir` adds an IR ring.
function camera({ accent, lens = 18, wide = false, ir = false }) {
  const parts = [
    `<rect x="62" y="50" width="116" height="64" rx="8" fill="url(#metal)" stroke="${INK}" stroke-opacity="0.45"/>`,
    `<rect x="72" y="42" width="30" height="10" rx="2" fill="#1A2628"/>`,
    `<circle cx="120" cy="82" r="${lens + 8}" fill="#050A09" stroke="${INK}" stroke-opacity="0.5" stroke-width="2"/>`,
    `<circle cx="120" cy="82" r="${lens}" fill="${accent}" opacity="${wide ? 0.55 : 0.4}"/>`,
    `<circle cx="120" cy="82" r="${lens * 0.45}" fill="#050A09"/>`,
    `<circle cx="${120 - lens * 0.35}" cy="${82 - lens * 0.35}" r="${lens * 0.18}" fill="#fff" opacity="0.7"/>`,
    `<circle cx="164" cy="60" r="3" fill="#FF4757"/>`,
  ];
  if (ir)
    for (let i = 0; i < 8; i++) {
      const a = (i / 8) * Math.PI * 2;
      parts.push(
        `<circle cx="${f(120 + Math.cos(a) * (lens + 14))}" cy="${f(82 + Math.sin(a) * (lens + 14))}" r="2.6" fill="#7A1020" stroke="${accent}" stroke-opacity="0.6"/>`,
      );
    }
  return parts.join('\n');
}

// A battery pack with `cells` visible cells and a charge bar `level` (0..1).
function battery({ accent, cells, level }) {
  const width = 40 + cells * 14;
  const x0 = (W - width) / 2;
  const rows = [];
  for (let i = 0; i < cells; i++)
    rows.push(
      `<rect x="${x0 + 12 + i * 14}" y="58" width="10" height="44" rx="4" fill="${DARK}" stroke="${accent}" stroke-opacity="0.5"/>`,
    );
  return `<rect x="${x0}" y="46" width="${width}" height="70" rx="6" fill="url(#metal)" stroke="${INK}" stroke-opacity="0.45"/>
<rect x="${x0 + width}" y="68" width="8" height="24" rx="2" fill="${INK}" opacity="0.6"/>
${rows.join('\n')}
<rect x="${x0 + 10}" y="106" width="${width - 20}" height="5" fill="${DARK}"/>
<rect x="${x0 + 10}" y="106" width="${f((width - 20) * level)}" height="5" fill="${accent}"/>`;
}

// Antennas: whip, mast, combo, puck, helical and flex shapes on a mounting plate.
function antenna({ accent, kind }) {
  const base = `<rect x="84" y="112" width="72" height="10" rx="3" fill="url(#metal)" stroke="${INK}" stroke-opacity="0.4"/>`;
  switch (kind) {
    case 'whip':
      return `${base}<path d="M120 112 V34" stroke="${INK}" stroke-width="4" stroke-linecap="round"/><circle cx="120" cy="32" r="4" fill="${accent}"/>`;
    case 'mast':
      return `${base}<rect x="114" y="30" width="12" height="82" rx="6" fill="url(#metal)" stroke="${accent}" stroke-opacity="0.7"/><path d="M110 52 H130 M110 72 H130" stroke="${accent}"/>`;
    case 'combo':
      return `${base}<path d="M102 112 V44 M138 112 V56" stroke="${INK}" stroke-width="4" stroke-linecap="round"/><rect x="92" y="36" width="20" height="12" rx="3" fill="${accent}"/><circle cx="138" cy="52" r="6" fill="${accent}" opacity="0.8"/>`;
    case 'puck':
      return `<ellipse cx="120" cy="104" rx="58" ry="14" fill="#1A2628"/><path d="M62 104 Q62 72 120 72 Q178 72 178 104 Z" fill="url(#metal)" stroke="${INK}" stroke-opacity="0.45"/><ellipse cx="120" cy="80" rx="22" ry="4" fill="${accent}" opacity="0.55"/>`;
    case 'helical': {
      let d = 'M120 112 V100';
      for (let i = 0; i < 7; i++) {
        const y = 100 - i * 10;
        d += ` Q${i % 2 ? 98 : 142} ${y - 5} 120 ${y - 10}`;
      }
      return `${base}${'<rect x="96" y="96" width="48" height="6" fill="#1A2628"/>'}<path d="${d}" fill="none" stroke="${accent}" stroke-width="3"/><rect x="117" y="26" width="6" height="86" fill="${INK}" opacity="0.35"/>`;
    }
    default:
      return `${base}<path d="M120 112 V100" stroke="${INK}" stroke-width="6"/><path d="M120 100 C120 78 132 62 138 36" fill="none" stroke="${INK}" stroke-width="3.5" stroke-linecap="round"/><path d="M114 100 q6 -6 12 0 q-6 6 -12 0" stroke="${accent}" fill="none"/><circle cx="138" cy="34" r="4" fill="${accent}"/>`;
  }
}

// A park chassis from the side: body length, height above the tracks and wheel count.
function chassis({ accent, length, lift, wheels, deck = false }) {
  const x0 = (W - length) / 2;
  const trackTop = 100 - lift;
  const wheelR = 9;
  const parts = [
    `<rect x="${x0}" y="${trackTop + lift}" width="${length}" height="30" rx="15" fill="#0D1A1C" stroke="${INK}" stroke-opacity="0.5" stroke-width="2"/>`,
  ];
  for (let i = 0; i < wheels; i++) {
    const cx = x0 + 15 + (i * (length - 30)) / (wheels - 1);
    parts.push(
      `<circle cx="${f(cx)}" cy="${trackTop + lift + 15}" r="${wheelR}" fill="#1A2628" stroke="${INK}" stroke-opacity="0.4"/>`,
    );
  }
  if (lift > 0)
    parts.push(
      `<path d="M${x0 + 20} ${trackTop + lift} L${x0 + 30} ${trackTop + 2} M${x0 + length - 20} ${trackTop + lift} L${x0 + length - 30} ${trackTop + 2}" stroke="${INK}" stroke-width="4"/>`,
    );
  const bodyTop = trackTop - 30;
  parts.push(
    deck
      ? `<path d="M${x0 + 4} ${trackTop + 2} V${bodyTop + 12} H${x0 + length - 4} V${trackTop + 2} Z" fill="url(#metal)" stroke="${accent}" stroke-width="1.5"/><path d="M${x0 + 8} ${bodyTop + 12} H${x0 + length - 8}" stroke="${accent}" stroke-width="3"/>`
      : `<path d="M${x0 + 10} ${trackTop + 2} L${x0 + 24} ${bodyTop} H${x0 + length - 30} L${x0 + length - 8} ${trackTop + 2} Z" fill="url(#metal)" stroke="${accent}" stroke-width="1.5"/>`,
    `<rect x="${x0 + length - 50}" y="${bodyTop - 16}" width="24" height="16" rx="3" fill="#1A2628" stroke="${accent}" stroke-opacity="0.7"/>`,
    `<circle cx="${x0 + length - 34}" cy="${bodyTop - 8}" r="4" fill="${accent}"/>`,
  );
  return parts.join('\n');
}

// Name, accent and drawing of every picture.
const pictures = {
  'shell-graphite': ['#8A96A3', () => shell({})],
  'shell-sand': ['#C9A66B', () => shell({})],
  'shell-orange': ['#FF7A1A', () => shell({ stripe: true })],
  'shell-green': ['#4FAE6A', () => shell({ rails: true, hatch: true })],
  'motor-torque': ['#FFB547', (accent) => motors({ accent, length: 60, gear: 30 })],
  'motor-balance': ['#00D4FF', (accent) => motors({ accent, length: 72, gear: 18 })],
  'motor-sprint': ['#FF4757', (accent) => motors({ accent, length: 86, gear: 12, fins: true })],
  'light-flood': ['#F4F1D0', (accent) => lamp({ accent, kind: 'bar' })],
  'light-drive': ['#FFF3B0', (accent) => lamp({ accent, kind: 'pair' })],
  'light-dual': ['#FFB547', (accent) => lamp({ accent, kind: 'dual' })],
  'camera-standard': ['#00D4FF', (accent) => camera({ accent, lens: 16 })],
  'camera-wide': ['#7FE9FF', (accent) => camera({ accent, lens: 22, wide: true })],
  'camera-night': ['#00FF88', (accent) => camera({ accent, lens: 15, ir: true })],
  'battery-6': ['#00FF88', (accent) => battery({ accent, cells: 6, level: 0.55 })],
  'battery-9': ['#00D4FF', (accent) => battery({ accent, cells: 8, level: 0.75 })],
  'battery-12': ['#FFB547', (accent) => battery({ accent, cells: 10, level: 0.95 })],
  'antenna-installed': ['#DFE4E1', (accent) => antenna({ accent, kind: 'whip' })],
  'antenna-dual-8': ['#00D4FF', (accent) => antenna({ accent, kind: 'mast' })],
  'antenna-lte-mesh': ['#B388FF', (accent) => antenna({ accent, kind: 'combo' })],
  'antenna-puck': ['#8A96A3', (accent) => antenna({ accent, kind: 'puck' })],
  'antenna-helical-12': ['#FFB547', (accent) => antenna({ accent, kind: 'helical' })],
  'antenna-flex-6': ['#00FF88', (accent) => antenna({ accent, kind: 'flex' })],
  'chassis-park-01': ['#00D4FF', (accent) => chassis({ accent, length: 130, lift: 0, wheels: 4 })],
  'chassis-park-02': [
    '#C9A66B',
    (accent) => chassis({ accent, length: 170, lift: 0, wheels: 5, deck: true }),
  ],
  'chassis-park-03': ['#00FF88', (accent) => chassis({ accent, length: 150, lift: 16, wheels: 6 })],
};

mkdirSync(out, { recursive: true });
for (const [name, [accent, draw]] of Object.entries(pictures)) {
  writeFileSync(join(out, `${name}.svg`), frame(draw(accent), accent));
}
console.log(`${Object.keys(pictures).length} pictures written to ui/public/assets/parts/`);
