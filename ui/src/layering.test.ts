// The folders of the Deck UI form layers: a folder may use another, but never the other way round
// as well, and shared/ (the small helpers every folder uses) depends on none of them.

import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join, relative, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';

const root = dirname(fileURLToPath(import.meta.url));

function sourceFiles(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return sourceFiles(path);
    return /\.tsx?$/.test(entry.name) ? [path] : [];
  });
}

/** The top folder of ui/src a file lies in ('' for files directly in ui/src). */
function folderOf(file: string): string {
  const parts = relative(root, file).split(sep);
  return parts.length > 1 ? (parts[0] ?? '') : '';
}

/** The top folder an import names (an import of a folder's index names the folder itself). */
function importedFolder(file: string, specifier: string): string {
  return relative(root, resolve(dirname(file), specifier)).split(sep)[0] ?? '';
}

const IMPORT = /(?:\bfrom\s*|\bimport\s*\(?\s*)['"](\.{1,2}\/[^'"]+)['"]/g;

/** folder → the folders its files import, with one file of each as the example. */
function folderImports(): Map<string, Map<string, string>> {
  const edges = new Map<string, Map<string, string>>();
  for (const file of sourceFiles(root)) {
    const from = folderOf(file);
    for (const match of readFileSync(file, 'utf8').matchAll(IMPORT)) {
      const to = importedFolder(file, match[1] ?? '');
      if (to === from) continue;
      const targets = edges.get(from) ?? new Map<string, string>();
      if (!targets.has(to)) targets.set(to, relative(root, file));
      edges.set(from, targets);
    }
  }
  return edges;
}

describe('folder layering', () => {
  const edges = folderImports();

  it('has no pair of folders that import each other', () => {
    const cycles: string[] = [];
    for (const [a, targets] of edges) {
      for (const [b, example] of targets) {
        const back = edges.get(b)?.get(a);
        if (back !== undefined && a < b) cycles.push(`${a} ⇄ ${b} (${example}, ${back})`);
      }
    }
    expect(cycles).toEqual([]);
  });

  it('keeps shared/ free of every other folder', () => {
    expect([...(edges.get('shared')?.entries() ?? [])]).toEqual([]);
  });

  it('sees the imports it checks', () => {
    // Guards the scan itself: the cockpit is known to use shared/.
    expect(edges.get('cockpit')?.has('shared')).toBe(true);
  });
});
