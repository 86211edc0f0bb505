// Draws the console's pictures as SVG (hero scene of the harbour at dusk, the settings
// background and the site map's aerial picture) and renders them with headless Chromium: the hero
// scene, which has no transparency and fills the menu's first frame, as a JPEG (decoded several
// times faster than the PNG at a visually identical 46.8 dB), the others as PNG.
// Deterministic: a seeded random source places windows, cranes, stars and trees, so running it
// again gives the same drawings.
//
//   node ui/assets-src/make-pictures.mjs            writes the SVG sources and the PNG files
//   node ui/assets-src/make-pictures.mjs --svg-only writes only the SVG sources
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { sitePicture } from './site-picture.mjs';
import { seeded } from './seeded.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const publicAssets = join(here, '..', 'public', 'assets');

const f = (n) => Math.round(n * 10) / 10;

function skyline(rand, { x0, x1, base, minH, maxH, minW, maxW, fill, windowRate, windowColors }) {
  const parts = [];
  let x = x0;
  while (x < x1) {
    const w = minW + rand() * (maxW - minW);
    const h = minH + rand() * (maxH - minH);
    const top = base - h;
    parts.push(
      `<rect x="${f(x)}" y="${f(top)}" width="${f(w + 1)}" height="${f(h)}" fill="${fill}"/>`,
    );
    if (rand() < 0.25) {
      // a mast on the roof
      parts.push(
        `<rect x="${f(x + w / 2)}" y="${f(top - 18)}" width="1.5" height="18" fill="${fill}"/>`,
      );
      parts.push(
        `<circle cx="${f(x + w / 2 + 0.75)}" cy="${f(top - 19)}" r="1.6" fill="#FF4757" opacity="0.8"/>`,
      );
    }
    for (let wy = top + 6; wy < base - 6; wy += 7) {
      for (let wx = x + 3; wx < x + w - 4; wx += 6) {
        if (rand() < windowRate) {
          const color = windowColors[Math.floor(rand() * windowColors.length)];
          const o = f(0.35 + rand() * 0.6);
          parts.push(
            `<rect x="${f(wx)}" y="${f(wy)}" width="2.6" height="3.2" fill="${color}" opacity="${o}"/>`,
          );
        }
      }
    }
    x += w + rand() * 4;
  }
  return parts.join('');
}

function crane(x, base, height, reach, fill) {
  const top = base - height;
  return [
    `<path d="M${x} ${base}L${x + 8} ${top}L${x + 16} ${base}" fill="none" stroke="${fill}" stroke-width="3"/>`,
    `<path d="M${x - reach * 0.3} ${top}H${x + reach}" stroke="${fill}" stroke-width="4"/>`,
    `<path d="M${x + 8} ${top - 26}L${x - reach * 0.3} ${top}M${x + 8} ${top - 26}L${x + reach} ${top}" stroke="${fill}" stroke-width="1.5"/>`,
    `<path d="M${x + reach * 0.7} ${top}V${top + height * 0.45}" stroke="${fill}" stroke-width="1"/>`,
    `<circle cx="${x + 8}" cy="${top - 27}" r="2.2" fill="#FF4757"/>`,
  ].join('');
}

function hero() {
  const W = 1920;
  const H = 1080;
  const horizon = 700;
  const rand = seeded(1851);
  const stars = Array.from({ length: 140 }, () => {
    const x = rand() * W;
    const y = rand() * horizon * 0.6;
    return `<circle cx="${f(x)}" cy="${f(y)}" r="${f(0.5 + rand() * 1.1)}" fill="#DFE4E1" opacity="${f(0.15 + rand() * 0.5)}"/>`;
  }).join('');
  const far = skyline(rand, {
    x0: 560,
    x1: W,
    base: horizon,
    minH: 40,
    maxH: 170,
    minW: 22,
    maxW: 60,
    fill: '#0B1E22',
    windowRate: 0.1,
    windowColors: ['#00D4FF', '#7FE9FF'],
  });
  const near = skyline(rand, {
    x0: 900,
    x1: W,
    base: horizon + 6,
    minH: 70,
    maxH: 300,
    minW: 40,
    maxW: 110,
    fill: '#071214',
    windowRate: 0.16,
    windowColors: ['#00D4FF', '#FFB547', '#DFE4E1'],
  });
  const cranes = [
    crane(700, horizon + 4, 210, 150, '#0A1A1D'),
    crane(1010, horizon + 4, 260, 190, '#081517'),
  ].join('');
  const reflections = Array.from({ length: 90 }, () => {
    const x = 600 + rand() * (W - 600);
    const y = horizon + 14 + rand() * 260;
    const w = 20 + rand() * 120;
    const color = rand() < 0.7 ? '#00D4FF' : '#FFB547';
    return `<rect x="${f(x)}" y="${f(y)}" width="${f(w)}" height="1.6" fill="${color}" opacity="${f(0.05 + rand() * 0.18)}"/>`;
  }).join('');
  // A Skerrit on the quay: a tracked field robot with a sensor mast, lit from the harbour.
  const skerrit = `
    <g transform="translate(1090 846)">
      <ellipse cx="90" cy="96" rx="150" ry="14" fill="#000" opacity="0.5"/>
      <rect x="0" y="58" width="190" height="36" rx="18" fill="#050A09" stroke="#123035" stroke-width="2"/>
      <g fill="#0D2226">${[20, 58, 96, 134, 170].map((cx) => `<circle cx="${cx}" cy="76" r="11"/>`).join('')}</g>
      <path d="M18 58L38 18H148L174 58Z" fill="#0A171A" stroke="#1B4A52" stroke-width="2"/>
      <rect x="52" y="28" width="74" height="18" fill="#050A09"/>
      <rect x="58" y="33" width="40" height="6" fill="#00D4FF" opacity="0.85"/>
      <rect x="104" y="33" width="16" height="6" fill="#00FF88" opacity="0.85"/>
      <path d="M140 18V-40" stroke="#1B4A52" stroke-width="4"/>
      <rect x="124" y="-62" width="34" height="24" rx="4" fill="#0A171A" stroke="#1B4A52" stroke-width="2"/>
      <circle cx="150" cy="-50" r="6" fill="#00D4FF"/>
      <circle cx="150" cy="-50" r="16" fill="#00D4FF" opacity="0.18"/>
      <path d="M40 18L24 -6" stroke="#1B4A52" stroke-width="2"/>
      <circle cx="23" cy="-8" r="2.4" fill="#FF4757"/>
    </g>`;
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${W}" height="${H}" viewBox="0 0 ${W} ${H}">
  <defs>
    <linearGradient id="sky" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="#03080A"/>
      <stop offset="0.45" stop-color="#07171B"/>
      <stop offset="0.64" stop-color="#0E3138"/>
      <stop offset="0.66" stop-color="#123E43"/>
      <stop offset="1" stop-color="#050A09"/>
    </linearGradient>
    <radialGradient id="glow" cx="0.68" cy="0.63" r="0.45">
      <stop offset="0" stop-color="#00D4FF" stop-opacity="0.38"/>
      <stop offset="0.4" stop-color="#00D4FF" stop-opacity="0.1"/>
      <stop offset="1" stop-color="#00D4FF" stop-opacity="0"/>
    </radialGradient>
    <radialGradient id="amber" cx="0.9" cy="0.66" r="0.3">
      <stop offset="0" stop-color="#FFB547" stop-opacity="0.22"/>
      <stop offset="1" stop-color="#FFB547" stop-opacity="0"/>
    </radialGradient>
    <linearGradient id="water" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="#0B2529"/>
      <stop offset="1" stop-color="#040807"/>
    </linearGradient>
    <linearGradient id="quay" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="#0D1B1D"/>
      <stop offset="1" stop-color="#050A09"/>
    </linearGradient>
  </defs>
  <rect width="${W}" height="${H}" fill="url(#sky)"/>
  ${stars}
  <path d="M0 ${horizon}L180 612L390 660L560 585L760 650L980 598L1210 640L1430 590L1660 635L1920 600V${horizon}Z" fill="#0A1F23" opacity="0.9"/>
  <rect width="${W}" height="${H}" fill="url(#glow)"/>
  <rect width="${W}" height="${H}" fill="url(#amber)"/>
  ${far}
  ${cranes}
  ${near}
  <rect x="0" y="${horizon + 6}" width="${W}" height="${H - horizon - 6}" fill="url(#water)"/>
  ${reflections}
  <path d="M860 ${H}L980 930H${W}V${H}Z" fill="url(#quay)"/>
  <path d="M980 930H${W}" stroke="#00D4FF" stroke-width="2" opacity="0.45"/>
  ${Array.from({ length: 14 }, (_, i) => `<rect x="${1010 + i * 66}" y="936" width="38" height="4" fill="#FFB547" opacity="0.35"/>`).join('')}
  ${skerrit}
</svg>
`;
}

function background() {
  const W = 1920;
  const H = 1080;
  const rand = seeded(9651);
  // Contour lines of an imaginary terrain, as on a survey sheet.
  const contours = [];
  for (let i = 0; i < 22; i += 1) {
    const cy = 80 + i * 48;
    let d = `M-20 ${cy}`;
    for (let x = 0; x <= W + 40; x += 80) {
      const y =
        cy + Math.sin(x / 260 + i * 0.7) * 26 + Math.sin(x / 97 + i) * 9 + (rand() - 0.5) * 6;
      d += ` L${x} ${f(y)}`;
    }
    const strong = i % 5 === 0;
    contours.push(
      `<path d="${d}" fill="none" stroke="${strong ? '#00D4FF' : '#DFE4E1'}" stroke-opacity="${strong ? 0.12 : 0.05}" stroke-width="${strong ? 1.4 : 1}"/>`,
    );
  }
  const grid = [];
  for (let x = 0; x <= W; x += 120)
    grid.push(`<path d="M${x} 0V${H}" stroke="#DFE4E1" stroke-opacity="0.035"/>`);
  for (let y = 0; y <= H; y += 120)
    grid.push(`<path d="M0 ${y}H${W}" stroke="#DFE4E1" stroke-opacity="0.035"/>`);
  const marks = Array.from({ length: 16 }, () => {
    const x = Math.round(rand() * 15) * 120;
    const y = Math.round(rand() * 8) * 120;
    return `<path d="M${x - 6} ${y}H${x + 6}M${x} ${y - 6}V${y + 6}" stroke="#00D4FF" stroke-opacity="0.4"/>`;
  }).join('');
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${W}" height="${H}" viewBox="0 0 ${W} ${H}">
  <defs>
    <radialGradient id="v" cx="0.75" cy="0.1" r="0.9">
      <stop offset="0" stop-color="#0E2A2F"/>
      <stop offset="1" stop-color="#050A09"/>
    </radialGradient>
  </defs>
  <rect width="${W}" height="${H}" fill="url(#v)"/>
  ${grid.join('')}
  ${contours.join('')}
  ${marks}
</svg>
`;
}

function render(svgPath, outPath, width, height) {
  const dir = mkdtempSync(join(tmpdir(), 'helmbay-pictures-'));
  try {
    const page = join(dir, 'page.html');
    writeFileSync(
      page,
      `<!doctype html><html><body style="margin:0;background:#050A09"><img src="file://${svgPath}" width="${width}" height="${height}" style="display:block"></body></html>`,
    );
    const shot = join(dir, 'shot.png');
    execFileSync(
      'chromium',
      [
        '--headless',
        '--no-sandbox',
        '--disable-gpu',
        '--hide-scrollbars',
        '--allow-file-access-from-files',
        `--user-data-dir=${join(dir, 'profile')}`,
        `--window-size=${width},${height}`,
        `--screenshot=${shot}`,
        `file://${page}`,
      ],
      { stdio: 'ignore' },
    );
    const encoding = outPath.endsWith('.jpg')
      ? ['-sampling-factor', '4:4:4', '-quality', '92']
      : ['-define', 'png:compression-level=9'];
    execFileSync('convert', [shot, '-strip', ...encoding, outPath]);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

const pictures = [
  { name: 'hero', draw: hero, width: 1920, height: 1080, format: 'jpg' },
  // The settings background sits behind translucent panels: a smaller file is enough.
  { name: 'background', draw: background, width: 1280, height: 720 },
  // The site map's aerial picture, 3 px per site metre.
  { name: 'menu_bg', draw: () => sitePicture(3, seeded(2031)), width: 600, height: 1200 },
];
for (const picture of pictures) {
  const svgPath = join(here, `${picture.name}.svg`);
  writeFileSync(svgPath, await picture.draw());
  if (!process.argv.includes('--svg-only')) {
    const file = `${picture.name}.${picture.format ?? 'png'}`;
    render(svgPath, join(publicAssets, file), picture.width, picture.height);
  }
}
