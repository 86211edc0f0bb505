// Checks the recorded site plan for mistakes that would show as a wrong map: duplicate ids,
// references that lead nowhere, structures outside their district, points off the site.

import { centreOf } from './mapRules';
import { SITE_HEIGHT, SITE_WIDTH, type SiteContent, type SitePoint } from './siteContent';

/**
 * The corners of an outline written with absolute M, L, H, V and Z commands; null when the path
 * uses anything else (curves have no place in a district outline).
 */
export function outlinePolygon(path: string): SitePoint[] | null {
  const tokens = path.match(/[A-Za-z]|-?\d*\.?\d+/g) ?? [];
  const points: SitePoint[] = [];
  let x = 0;
  let y = 0;
  let command = '';
  for (let i = 0; i < tokens.length;) {
    const token = tokens[i] ?? '';
    if (/[A-Za-z]/.test(token)) {
      command = token;
      i += 1;
      if (command === 'Z') continue;
    }
    const next = () => Number(tokens[i++]);
    switch (command) {
      case 'M':
      case 'L':
        x = next();
        y = next();
        break;
      case 'H':
        x = next();
        break;
      case 'V':
        y = next();
        break;
      case 'Z':
        continue;
      default:
        return null;
    }
    if (!Number.isFinite(x) || !Number.isFinite(y)) return null;
    points.push({ x, y });
  }
  return points.length >= 3 ? points : null;
}

/** Even-odd test: whether the point lies inside the polygon. */
export function insidePolygon(point: SitePoint, polygon: readonly SitePoint[]): boolean {
  let inside = false;
  for (let i = 0, j = polygon.length - 1; i < polygon.length; j = i++) {
    const a = polygon[i];
    const b = polygon[j];
    if (!a || !b) continue;
    if (a.y > point.y !== b.y > point.y) {
      const crossX = ((b.x - a.x) * (point.y - a.y)) / (b.y - a.y) + a.x;
      if (point.x < crossX) inside = !inside;
    }
  }
  return inside;
}

const onSite = (p: SitePoint) => p.x >= 0 && p.x <= SITE_WIDTH && p.y >= 0 && p.y <= SITE_HEIGHT;

function duplicates(values: readonly string[]): string[] {
  return values.filter((v, i) => values.indexOf(v) !== i);
}

/** Every problem found, one sentence each; empty when the plan is sound. */
export function siteProblems(content: SiteContent): string[] {
  const problems: string[] = [];
  const districts = new Map(content.districts.map((d) => [d.id, d]));
  const structures = new Map(content.structures.map((s) => [s.id, s]));
  for (const [what, values] of [
    ['district id', content.districts.map((d) => d.id)],
    ['district code', content.districts.map((d) => d.code)],
    ['road id', content.roads.map((r) => r.id)],
    ['structure id', content.structures.map((s) => s.id)],
    ['structure code', content.structures.map((s) => s.code)],
    ['Skerrit marker', content.markers.map((m) => m.id)],
  ] as const) {
    for (const value of duplicates(values)) problems.push(`${what} ${value} is used twice`);
  }

  const outlines = new Map<string, SitePoint[]>();
  for (const d of content.districts) {
    const polygon = outlinePolygon(d.path);
    if (!polygon) problems.push(`district ${d.id} has an outline that is not a polygon`);
    else outlines.set(d.id, polygon);
    if (!onSite(d.label) || !onSite(d.focus)) problems.push(`district ${d.id} points off the site`);
    if (!(d.focus.zoom >= 1 && d.focus.zoom <= 14))
      problems.push(`district ${d.id} frames at zoom ${d.focus.zoom}`);
  }

  const letters = new Map<string, string>();
  for (const s of content.structures) {
    const where = `structure ${s.id}`;
    if (!/^BLD-[A-Z]\d{2}$/.test(s.code)) problems.push(`${where} has code ${s.code}`);
    const district = districts.get(s.districtId);
    if (!district) {
      problems.push(`${where} names unknown district ${s.districtId}`);
      continue;
    }
    const letter = s.code.charAt(4);
    const seen = letters.get(s.districtId);
    if (seen !== undefined && seen !== letter)
      problems.push(`${where} has a code letter unlike its district's other structures`);
    letters.set(s.districtId, letter);
    const outline = outlines.get(s.districtId);
    if (outline && !insidePolygon(centreOf(s), outline))
      problems.push(`${where} lies outside district ${s.districtId}`);
    if (s.width <= 0 || s.height <= 0) problems.push(`${where} has no area`);
  }

  for (const m of content.markers) {
    const building = structures.get(m.buildingId);
    if (!building) problems.push(`Skerrit ${m.id} stands at unknown structure ${m.buildingId}`);
    else if (!building.robotIds.includes(m.id))
      problems.push(`Skerrit ${m.id} stands at ${m.buildingId}, which does not list it`);
    if (!onSite(m)) problems.push(`Skerrit ${m.id} stands off the site`);
  }
  return problems;
}
