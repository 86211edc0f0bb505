// The recorded aerial picture of the technopark (/assets/menu_bg.png), drawn from the site plan
// that the map itself uses: ground, district paving, roads, the buildings at their recorded plan
// size with roofs and shadows, and seeded trees. The map's details panels show crops of it.
import { importTypeScript } from '../../scripts/lib/typescript.mjs';

/** The site plan of ui/src/sitemap/siteContent.ts. */
function loadSiteContent() {
  return importTypeScript('site-picture', {
    'ui/src/sitemap/siteContent': ['SITE_WIDTH', 'SITE_HEIGHT', 'DISTRICTS', 'ROADS', 'STRUCTURES'],
  });
}

const PAVING = {
  operational: '#1C2A27',
  limited: '#2A2420',
  maintenance: '#2B2A1E',
  restricted: '#2A1E22',
};

const ROOF = {
  block: ['#3A4A48', '#4A5C59'],
  court: ['#4A3F36', '#5E5045'],
  arena: ['#3E3A44', '#514C58'],
  greenhouse: ['#2F5A4E', '#5FA590'],
  gate: ['#44403A', '#5A554D'],
};

export async function sitePicture(scale, rand) {
  const site = await loadSiteContent();
  const W = site.SITE_WIDTH * scale;
  const H = site.SITE_HEIGHT * scale;
  const f = (n) => Math.round(n * 10) / 10;
  const parts = [];
  for (const d of site.DISTRICTS) {
    parts.push(
      `<path d="${d.path}" fill="${PAVING[d.status]}" stroke="#2C3B38" stroke-width="0.6"/>`,
    );
  }
  // Trees along the district edges and in the open ground, never on a building.
  const buildings = site.STRUCTURES.map((s) => [
    s.x - 2,
    s.y - 2,
    s.x + s.width + 2,
    s.y + s.height + 2,
  ]);
  const free = (x, y) => !buildings.some(([a, b, c, e]) => x > a && x < c && y > b && y < e);
  for (let i = 0; i < 900; i++) {
    const x = 4 + rand() * 192;
    const y = 4 + rand() * 392;
    if (!free(x, y) || Math.abs(x - 100) < 4 || Math.abs(y - 157) < 4) continue;
    const r = 1 + rand() * 1.8;
    const g = Math.floor(60 + rand() * 50);
    parts.push(
      `<circle cx="${f(x + 0.6)}" cy="${f(y + 0.8)}" r="${f(r)}" fill="#050807" opacity="0.5"/><circle cx="${f(x)}" cy="${f(y)}" r="${f(r)}" fill="rgb(24,${g},44)"/>`,
    );
  }
  for (const r of site.ROADS) {
    const width = r.kind === 'primary' ? 6 : 3.5;
    parts.push(
      `<path d="${r.path}" fill="none" stroke="#2E3433" stroke-width="${width}" stroke-linecap="round"/>`,
      `<path d="${r.path}" fill="none" stroke="#C9C2A8" stroke-opacity="0.35" stroke-width="0.3" stroke-dasharray="2 2"/>`,
    );
  }
  for (const s of site.STRUCTURES) {
    const [roof, ridge] = ROOF[s.shape];
    const { x, y, width: w, height: h } = s;
    parts.push(
      `<rect x="${x + 1.2}" y="${y + 1.6}" width="${w}" height="${h}" fill="#000" opacity="0.45"/>`,
    );
    if (s.shape === 'arena') {
      parts.push(
        `<ellipse cx="${x + w / 2}" cy="${y + h / 2}" rx="${w / 2}" ry="${h / 2}" fill="${roof}"/>`,
        `<ellipse cx="${x + w / 2}" cy="${y + h / 2}" rx="${w * 0.3}" ry="${h * 0.3}" fill="#6B6048"/>`,
      );
    } else if (s.shape === 'greenhouse') {
      parts.push(
        `<rect x="${x}" y="${y}" width="${w}" height="${h}" rx="${h / 2}" fill="${roof}"/>`,
      );
      for (let gx = x + 3; gx < x + w - 2; gx += 3)
        parts.push(`<path d="M${gx} ${y + 1}V${y + h - 1}" stroke="${ridge}" stroke-width="0.4"/>`);
    } else {
      parts.push(`<rect x="${x}" y="${y}" width="${w}" height="${h}" fill="${roof}"/>`);
      if (s.shape === 'court')
        parts.push(
          `<rect x="${x + w * 0.28}" y="${y + h * 0.28}" width="${w * 0.44}" height="${h * 0.44}" fill="#27402F"/>`,
        );
      else
        parts.push(`<path d="M${x} ${y + h / 2}H${x + w}" stroke="${ridge}" stroke-width="0.8"/>`);
    }
  }
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${W}" height="${H}" viewBox="0 0 ${site.SITE_WIDTH} ${site.SITE_HEIGHT}">
  <rect width="${site.SITE_WIDTH}" height="${site.SITE_HEIGHT}" fill="#141C1A"/>
  ${parts.join('\n  ')}
</svg>
`;
}
