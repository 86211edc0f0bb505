import { describe, expect, it } from 'vitest';
import { centreOf, scaledContent } from './mapRules';
import { SITE_CONTENT, type SiteContent } from './siteContent';
import { insidePolygon, outlinePolygon, siteProblems } from './siteProblems';

describe('recorded site plan', () => {
  it('has no problems, as recorded and at Skerrit scale', () => {
    expect(siteProblems(SITE_CONTENT)).toEqual([]);
    expect(siteProblems(scaledContent(SITE_CONTENT))).toEqual([]);
  });

  it('holds eight districts, seven roads and 22 structures', () => {
    expect(SITE_CONTENT.districts).toHaveLength(8);
    expect(SITE_CONTENT.roads).toHaveLength(7);
    expect(SITE_CONTENT.structures).toHaveLength(22);
  });

  it('places the atelier and the gate where the route figures expect them', () => {
    const byId = new Map(SITE_CONTENT.structures.map((s) => [s.id, s]));
    expect(centreOf(byId.get('skerrit-atelier')!)).toEqual({ x: 34.5, y: 62 });
    expect(centreOf(byId.get('gate-control')!)).toEqual({ x: 101, y: 367.5 });
    expect(centreOf(byId.get('senate-house')!)).toEqual({ x: 100, y: 195.5 });
  });
});

describe('outlines', () => {
  it('reads the corners of a polygon path', () => {
    expect(outlinePolygon('M76 144 H124 L144 165 V226 Z')).toEqual([
      { x: 76, y: 144 },
      { x: 124, y: 144 },
      { x: 144, y: 165 },
      { x: 144, y: 226 },
    ]);
    expect(outlinePolygon('M0 0 C10 10 20 20 30 0 Z')).toBeNull();
  });

  it.each([
    [{ x: 100, y: 199 }, true],
    [{ x: 58, y: 150 }, false],
    [{ x: 140, y: 230 }, true],
    [{ x: 145, y: 200 }, false],
  ])('capitolina holds %o: %s', (point, inside) => {
    const outline = outlinePolygon(SITE_CONTENT.districts[0]!.path)!;
    expect(insidePolygon(point, outline)).toBe(inside);
  });
});

describe('site problems', () => {
  const atelier = SITE_CONTENT.structures.find((s) => s.id === 'skerrit-atelier')!;
  const change = (patch: Partial<SiteContent>) => siteProblems({ ...SITE_CONTENT, ...patch });

  it.each<[string, Partial<SiteContent>, string]>([
    [
      'a structure moved out of its district',
      {
        structures: SITE_CONTENT.structures.map((s) => (s === atelier ? { ...s, x: 150 } : s)),
      },
      'structure skerrit-atelier lies outside district minervalis',
    ],
    [
      'a structure in a district that does not exist',
      {
        structures: SITE_CONTENT.structures.map((s) =>
          s === atelier ? { ...s, districtId: 'vulcania' } : s,
        ),
      },
      'structure skerrit-atelier names unknown district vulcania',
    ],
    [
      'a structure listed twice',
      { structures: [...SITE_CONTENT.structures, atelier] },
      'structure id skerrit-atelier is used twice',
    ],
    [
      'a Skerrit at a structure that does not list it',
      { markers: [{ ...SITE_CONTENT.markers[0]!, buildingId: 'forum-hall' }] },
      'Skerrit SKR-1851 stands at forum-hall, which does not list it',
    ],
    [
      'a curved district outline',
      {
        districts: SITE_CONTENT.districts.map((d, i) =>
          i === 0 ? { ...d, path: 'M0 0 C1 1 2 2 3 3' } : d,
        ),
      },
      'district capitolina has an outline that is not a polygon',
    ],
  ])('finds %s', (_, patch, problem) => {
    expect(change(patch)).toContain(problem);
  });
});
