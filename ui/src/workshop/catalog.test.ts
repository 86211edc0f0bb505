import { existsSync } from 'node:fs';
import path from 'node:path';
import { describe, expect, it } from 'vitest';
import { CATEGORY_IDS, WORKSHOP_CATALOG, type PlatformId, type WorkshopCatalog } from './catalog';
import { catalogProblems } from './catalogProblems';
import { categoryView, lookUpSubject } from './workOrder';

// A platform id the catalog does not have, as a mistyped entry would carry it.
const UNKNOWN_PLATFORM = 'park-09' as PlatformId;
const publicDir = path.resolve(import.meta.dirname, '../../public');

describe('built-in workshop catalog', () => {
  it('has no problems', () => {
    expect(catalogProblems(WORKSHOP_CATALOG)).toEqual([]);
  });

  it('holds the eight categories in display order and 28 products', () => {
    expect(WORKSHOP_CATALOG.categories.map((c) => c.id)).toEqual([...CATEGORY_IDS]);
    expect(WORKSHOP_CATALOG.products).toHaveLength(28);
  });

  it('draws every named picture from the console’s own files', () => {
    const urls = [
      ...WORKSHOP_CATALOG.products.map((p) => p.imageUrl),
      ...WORKSHOP_CATALOG.platforms.map((p) => p.imageUrl),
    ].filter((u): u is string => u !== undefined);
    expect(urls.length).toBe(25);
    for (const url of urls) expect(existsSync(path.join(publicDir, url)), url).toBe(true);
  });

  it('pictures every product except microphones and speakers', () => {
    for (const p of WORKSHOP_CATALOG.products) {
      const silent = p.categoryId === 'microphone' || p.categoryId === 'speaker';
      expect(p.imageUrl === undefined, p.id).toBe(silent);
    }
  });

  it('offers SKR-1851 an upgrade in every category of its platform', () => {
    const subject = lookUpSubject(WORKSHOP_CATALOG, 'SKR-1851');
    expect(subject?.platform.id).toBe('park-02');
    if (!subject) return;
    const upgrades = CATEGORY_IDS.map((c) => categoryView(WORKSHOP_CATALOG, subject, c).upgrades);
    expect(upgrades).toEqual([3, 2, 2, 2, 2, 5, 2, 2]);
  });
});

describe('catalog problems', () => {
  const broken = (change: (c: WorkshopCatalog) => WorkshopCatalog) =>
    catalogProblems(change(structuredClone(WORKSHOP_CATALOG)));
  const first = WORKSHOP_CATALOG.products[0]!;
  const profile = WORKSHOP_CATALOG.profiles['SKR-1851']!;

  it.each<[string, (c: WorkshopCatalog) => WorkshopCatalog, string]>([
    [
      'a duplicate product id',
      (c) => ({ ...c, products: [...c.products, { ...first, sku: 'X-1' }] }),
      `product ${first.id} is listed twice`,
    ],
    [
      'a product of an unknown platform',
      (c) => ({
        ...c,
        products: c.products.map((p) =>
          p.id === first.id ? { ...p, compatibility: [UNKNOWN_PLATFORM] } : p,
        ),
      }),
      `product ${first.id} names unknown platform park-09`,
    ],
    [
      'a category without products',
      (c) => ({ ...c, products: c.products.filter((p) => p.categoryId !== 'speaker') }),
      'category speaker offers no product',
    ],
    [
      'a price in euros instead of cents',
      (c) => ({
        ...c,
        products: c.products.map((p) => (p.id === first.id ? { ...p, priceMinor: 185.5 } : p)),
      }),
      `product ${first.id} has a price that is not a positive whole number`,
    ],
    [
      'a profile under another key',
      (c) => ({ ...c, profiles: { 'SKR-0001': profile } }),
      'profile SKR-0001 names Skerrit SKR-1851',
    ],
    [
      'an installed product in the wrong bay',
      (c) => ({
        ...c,
        profiles: {
          'SKR-1851': {
            ...profile,
            installedByCategory: {
              ...profile.installedByCategory,
              camera: { productId: 'battery-9', label: 'X' },
            },
          },
        },
      }),
      'profile SKR-1851 installs battery-9 in the camera bay',
    ],
    [
      'a profile on a platform that does not exist',
      (c) => ({ ...c, profiles: { 'SKR-1851': { ...profile, platformId: 'park-07' } } }),
      'profile SKR-1851 names unknown platform park-07',
    ],
  ])('finds %s', (_, change, problem) => {
    expect(broken(change)).toContain(problem);
  });
});
