import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';

const src = join(dirname(fileURLToPath(import.meta.url)), '..');

/** Every stylesheet of the Deck UI: path below src → text. */
function stylesheets(dir = src): [string, string][] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry): [string, string][] => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return stylesheets(path);
    return entry.name.endsWith('.css') ? [[relative(src, path), readFileSync(path, 'utf8')]] : [];
  });
}

const sheets = Object.fromEntries(stylesheets());

/** `cursor` declarations whose value is not one of the theme's drawn cursors. */
function foreignCursors(css: string): string[] {
  const found: string[] = [];
  const declaration = /(?:^|[;{\s])cursor\s*:\s*([^;}]+)/g;
  for (const match of css.matchAll(declaration)) {
    const value = match[1]!.trim();
    if (!/^var\(--cursor-[a-z-]+\)$/.test(value)) found.push(value);
  }
  return found;
}

describe('cursors', () => {
  it('finds the stylesheets', () => {
    expect(Object.keys(sheets)).toContain(join('styles', 'theme.css'));
  });

  it('recognises a system cursor among drawn ones', () => {
    expect(
      foreignCursors('.a { cursor: var(--cursor-pointer); }\n.b:hover{cursor:pointer}'),
    ).toEqual(['pointer']);
  });

  it('come from the theme everywhere: no stylesheet puts a system cursor back', () => {
    const offenders = Object.entries(sheets)
      .filter(([path]) => path !== join('styles', 'theme.css'))
      .flatMap(([path, css]) => foreignCursors(css).map((value) => `${path}: ${value}`));
    expect(offenders).toEqual([]);
  });
});
