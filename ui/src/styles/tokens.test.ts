import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';

// Colours and font stacks are defined once, in styles/theme.css (the @font-face rules of
// styles/fonts.css name the built-in families); every other stylesheet uses the theme's tokens.

const src = join(dirname(fileURLToPath(import.meta.url)), '..');
const DEFINED_HERE = new Set([join('styles', 'theme.css'), join('styles', 'fonts.css')]);

function stylesheets(dir = src): [string, string][] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry): [string, string][] => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return stylesheets(path);
    return entry.name.endsWith('.css') ? [[relative(src, path), readFileSync(path, 'utf8')]] : [];
  });
}

/** Hex colours and font-family values that are not a theme token, comments left out. */
function rawValues(css: string): string[] {
  const text = css.replace(/\/\*[\s\S]*?\*\//g, '');
  const hex = [...text.matchAll(/#[0-9a-f]{3,8}\b/gi)].map((m) => m[0]);
  const fonts = [...text.matchAll(/font-family\s*:\s*([^;}]+)/g)]
    .map((m) => m[1]!.trim())
    .filter((value) => !/^var\(--font-[a-z-]+\)( !important)?$/.test(value) && value !== 'inherit');
  return [...hex, ...fonts];
}

describe('theme tokens', () => {
  it('recognises raw colours and font stacks', () => {
    expect(
      rawValues(
        '.a { color: #FF8A3D; fill: var(--ok); }\n/* #123456 */\n.b{font-family:"Arial", sans-serif}',
      ),
    ).toEqual(['#FF8A3D', '"Arial", sans-serif']);
    expect(rawValues('.a { font-family: var(--font-mono); background: url(#grad); }')).toEqual([]);
  });

  it.each(stylesheets().filter(([path]) => !DEFINED_HERE.has(path)))(
    '%s uses the theme for colours and fonts',
    (_path, css) => {
      expect(rawValues(css)).toEqual([]);
    },
  );
});
