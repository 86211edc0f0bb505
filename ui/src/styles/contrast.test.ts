import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';

const src = join(dirname(fileURLToPath(import.meta.url)), '..');
const read = (path: string): string => readFileSync(join(src, path), 'utf8');

/** The darker of the theme's two backgrounds is not the worst case for light text: this is. */
const PANEL: Rgb = [10, 15, 14];
const AA_NORMAL_TEXT = 4.5;

type Rgb = [number, number, number];

/** Custom properties declared in a stylesheet, name → value. */
function customProperties(css: string): Map<string, string> {
  const found = new Map<string, string>();
  for (const m of css.matchAll(/(--[a-z0-9-]+)\s*:\s*([^;]+);/g)) {
    if (!found.has(m[1]!)) found.set(m[1]!, m[2]!.trim());
  }
  return found;
}

/** An opaque colour as drawn over the panel, or null when the value is not a plain colour. */
function drawn(value: string, vars: Map<string, string>): Rgb | null {
  const v = /^var\((--[a-z0-9-]+)\)$/.exec(value);
  if (v) {
    const resolved = vars.get(v[1]!);
    return resolved === undefined ? null : drawn(resolved, vars);
  }
  const hex = /^#([0-9a-f]{6})$/i.exec(value);
  if (hex) {
    const n = Number.parseInt(hex[1]!, 16);
    return [(n >> 16) & 255, (n >> 8) & 255, n & 255];
  }
  const rgba = /^rgba?\(\s*(\d+),\s*(\d+),\s*(\d+)(?:,\s*([\d.]+))?\s*\)$/.exec(value);
  if (!rgba) return null;
  const alpha = rgba[4] === undefined ? 1 : Number(rgba[4]);
  return [1, 2, 3].map((i) => alpha * Number(rgba[i]) + (1 - alpha) * PANEL[i - 1]!) as Rgb;
}

function luminance([r, g, b]: Rgb): number {
  const lin = (c: number): number => {
    const s = c / 255;
    return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
}

function contrast(a: Rgb, b: Rgb): number {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x) as [number, number];
  return (hi + 0.05) / (lo + 0.05);
}

/** Text colours of a stylesheet below AA over the panel: "selector: value ratio". */
function weakText(path: string): string[] {
  const css = read(path);
  const vars = new Map([...customProperties(read('styles/theme.css')), ...customProperties(css)]);
  const weak: string[] = [];
  for (const rule of css.matchAll(/([^{}]+)\{([^{}]*)\}/g)) {
    const selector = rule[1]!.trim().replace(/\s+/g, ' ');
    // Text on a background of its own rule is measured against that background.
    const fill = /(?:^|;)\s*background(?:-color)?\s*:\s*([^;]+)/.exec(rule[2]!);
    const ground = fill ? drawn(fill[1]!.trim(), vars) : PANEL;
    if (!ground) continue;
    for (const m of rule[2]!.matchAll(/(?:^|;)\s*color\s*:\s*([^;]+)/g)) {
      const colour = drawn(m[1]!.trim(), vars);
      if (!colour) continue;
      const ratio = contrast(colour, ground);
      if (ratio < AA_NORMAL_TEXT) weak.push(`${selector}: ${m[1]!.trim()} ${ratio.toFixed(2)}`);
    }
  }
  return weak;
}

describe('text contrast', () => {
  it('measures the theme as expected', () => {
    const vars = customProperties(read('styles/theme.css'));
    expect(contrast(drawn('var(--text)', vars)!, PANEL)).toBeGreaterThan(14);
    expect(contrast(drawn('var(--text-dim)', vars)!, PANEL)).toBeLessThan(AA_NORMAL_TEXT);
  });

  it.each([
    ...(readdirSync(join(src, 'cockpit'), { recursive: true }) as string[])
      .filter((name) => name.endsWith('.css'))
      .map((name) => join('cockpit', name)),
    'styles/settings.css',
  ])('%s draws its text at AA', (path) => {
    expect(weakText(path)).toEqual([]);
  });
});
