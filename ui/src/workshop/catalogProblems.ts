// Checks the built-in catalog for the mistakes that would show as a broken screen: duplicate
// ids, references that lead nowhere, categories with nothing to offer, malformed figures.

import { CATEGORY_IDS, type CategoryId, type WorkshopCatalog } from './catalog';
import { fits } from './workOrder';

const HEX_COLOUR = /^#[0-9A-Fa-f]{6}$/;

function duplicates(ids: readonly string[]): string[] {
  const seen = new Set<string>();
  const twice = new Set<string>();
  for (const id of ids) {
    if (seen.has(id)) twice.add(id);
    seen.add(id);
  }
  return [...twice];
}

/** Every problem found, one sentence each; empty when the catalog is sound. */
export function catalogProblems(catalog: WorkshopCatalog): string[] {
  const problems: string[] = [];
  const categoryIds = new Set<string>(catalog.categories.map((c) => c.id));
  const platformIds = new Set<string>(catalog.platforms.map((p) => p.id));
  const products = new Map(catalog.products.map((p) => [p.id, p]));

  for (const id of duplicates(catalog.categories.map((c) => c.id)))
    problems.push(`category ${id} is listed twice`);
  for (const id of CATEGORY_IDS)
    if (!categoryIds.has(id)) problems.push(`category ${id} is missing`);
  for (const id of duplicates(catalog.platforms.map((p) => p.id)))
    problems.push(`platform ${id} is listed twice`);
  for (const id of duplicates(catalog.products.map((p) => p.id)))
    problems.push(`product ${id} is listed twice`);
  for (const sku of duplicates(catalog.products.map((p) => p.sku)))
    problems.push(`stock code ${sku} is used twice`);

  for (const platform of catalog.platforms) {
    for (const c of platform.supportedCategories)
      if (!categoryIds.has(c)) problems.push(`platform ${platform.id} supports unknown ${c}`);
    if (platform.parkPlatform && platform.imageUrl === undefined)
      problems.push(`park platform ${platform.id} has no picture`);
  }

  for (const product of catalog.products) {
    const where = `product ${product.id}`;
    if (!categoryIds.has(product.categoryId))
      problems.push(`${where} names unknown category ${product.categoryId}`);
    if (product.compatibility !== 'universal') {
      if (product.compatibility.length === 0) problems.push(`${where} fits no platform`);
      for (const p of product.compatibility)
        if (!platformIds.has(p)) problems.push(`${where} names unknown platform ${p}`);
    }
    for (const [name, value] of [
      ['price', product.priceMinor],
      ['warranty', product.warrantyMonths],
      ['workshop time', product.installMinutes],
    ] as const) {
      if (!Number.isInteger(value) || value <= 0)
        problems.push(`${where} has a ${name} that is not a positive whole number`);
    }
    if (!HEX_COLOUR.test(product.visualAccent))
      problems.push(`${where} has an accent that is not a hex colour`);
    if (product.imageUrl !== undefined && !product.imageUrl.startsWith('/assets/parts/'))
      problems.push(`${where} has a picture outside /assets/parts/`);
  }

  // Every category has something to offer on some platform that supports it.
  for (const category of catalog.categories) {
    const offered = catalog.products.some(
      (p) => p.categoryId === category.id && catalog.platforms.some((pl) => fits(p, pl)),
    );
    if (!offered) problems.push(`category ${category.id} offers no product`);
  }

  for (const [key, profile] of Object.entries(catalog.profiles)) {
    const where = `profile ${key}`;
    if (profile.skerritId !== key) problems.push(`${where} names Skerrit ${profile.skerritId}`);
    const platform = catalog.platforms.find((p) => p.id === profile.platformId);
    if (!platform) problems.push(`${where} names unknown platform ${profile.platformId}`);
    for (const [categoryId, installed] of Object.entries(profile.installedByCategory)) {
      const product = products.get(installed.productId);
      if (!product) {
        problems.push(`${where} has unknown installed product ${installed.productId}`);
        continue;
      }
      if (product.categoryId !== (categoryId as CategoryId))
        problems.push(`${where} installs ${product.id} in the ${categoryId} bay`);
      if (platform && !fits(product, platform))
        problems.push(`${where} installs ${product.id}, which does not fit ${platform.id}`);
      if (installed.label.trim() === '') problems.push(`${where} has an unnamed ${categoryId}`);
    }
    for (const id of profile.compatibleProductIds ?? [])
      if (!products.has(id)) problems.push(`${where} offers unknown product ${id}`);
    if (profile.customBuild && profile.imageUrl === undefined)
      problems.push(`${where} is a custom build without a picture`);
  }
  return problems;
}
