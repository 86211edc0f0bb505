// Build step: every npm package whose code or files end up in the built console is listed with
// its licence text, so that what the console redistributes carries its notices. Each bundled
// font's licence goes beside the fonts (fonts/NAME/LICENSE.txt), and the whole list goes to
// third-party-licences.json, which the settings screen shows. A bundled package without a licence
// text fails the build.

import { existsSync, readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import type { Plugin } from 'vite';
import {
  LICENCE_LIST_FILE,
  type LicenceEntry,
  type LicenceKind,
} from '../src/settings/licences.ts';

/**
 * Libraries the Shell links from the operating system. They are not inside the console's files;
 * their licence texts are installed with them by the system's package manager.
 */
export const SYSTEM_COMPONENTS: readonly LicenceEntry[] = [
  { name: 'Qt 6 (Core, GUI, Widgets, Network, WebChannel)', licence: 'LGPL-3.0-only' },
  { name: 'Qt WebEngine and its Chromium engine', licence: 'LGPL-3.0-only AND BSD-3-Clause' },
  { name: 'QtKeychain', licence: 'BSD-3-Clause' },
  { name: 'Brotli', licence: 'MIT' },
  { name: 'libsodium', licence: 'ISC' },
].map((component) => ({ ...component, version: '', kind: 'system' as const, text: '' }));

const FONT_FILE = /\.(woff2?|ttf|otf)$/i;
const LICENCE_FILE = /^(licen[cs]e|copying|ofl)(\.(md|txt))?$/i;

/** The package a bundled file belongs to: its name and its directory, or null for own files. */
export function packageOf(file: string): { name: string; dir: string } | null {
  const normal = file.replace(/\\/g, '/').replace(/^\0/, '').split('?')[0] ?? '';
  const marker = '/node_modules/';
  const at = normal.lastIndexOf(marker);
  if (at < 0) return null;
  const rest = normal.slice(at + marker.length).split('/');
  const scoped = rest[0]?.startsWith('@') === true;
  const parts = rest.slice(0, scoped ? 2 : 1);
  if (parts.length < (scoped ? 2 : 1) || parts.some((part) => part === '')) return null;
  const name = parts.join('/');
  return { name, dir: normal.slice(0, at + marker.length) + name };
}

/** The licence text shipped in a package directory, or null when it has none. */
export function licenceTextIn(dir: string): string | null {
  let names: string[];
  try {
    names = readdirSync(dir);
  } catch {
    return null;
  }
  const file = names.filter((name) => LICENCE_FILE.test(name)).sort()[0];
  if (file === undefined) return null;
  const text = readFileSync(path.join(dir, file), 'utf8').trim();
  return text === '' ? null : text;
}

interface PackageJson {
  version?: unknown;
  license?: unknown;
}

function readPackage(dir: string): PackageJson {
  const file = path.join(dir, 'package.json');
  if (!existsSync(file)) return {};
  return JSON.parse(readFileSync(file, 'utf8')) as PackageJson;
}

/**
 * The licence a text grants. A font wrapped in an npm package may declare the wrapper's licence
 * in package.json while the font itself is under the Open Font License: the text decides.
 */
export function licenceOf(text: string, declared: unknown): string {
  if (/SIL OPEN FONT LICENSE\s+Version 1\.1/i.test(text)) return 'OFL-1.1';
  return typeof declared === 'string' && declared.trim() !== '' ? declared : 'see text';
}

/** The name under fonts/ for a font package: "@fontsource/cinzel" → "cinzel". */
export function fontFolder(name: string): string {
  return (name.split('/').pop() ?? name).replace(/^font-/, '');
}

/**
 * Builds the list from the files of a bundle: the source module ids of the script chunks and
 * the original files of the emitted assets. Throws when a bundled package has no licence text.
 */
export function collectLicences(files: Iterable<string>): LicenceEntry[] {
  const found = new Map<string, { dir: string; font: boolean }>();
  for (const file of files) {
    const pkg = packageOf(file);
    if (!pkg) continue;
    const seen = found.get(pkg.name);
    const font = FONT_FILE.test(file);
    found.set(pkg.name, { dir: pkg.dir, font: font || (seen?.font ?? false) });
  }
  const entries: LicenceEntry[] = [];
  for (const [name, { dir, font }] of found) {
    const text = licenceTextIn(dir);
    if (text === null) {
      throw new Error(`${name} is part of the console but ships no licence text`);
    }
    const pkg = readPackage(dir);
    const entry: LicenceEntry = {
      name,
      version: typeof pkg.version === 'string' ? pkg.version : '',
      licence: licenceOf(text, pkg.license),
      kind: font ? 'font' : 'library',
      text,
    };
    if (font) entry.file = `fonts/${fontFolder(name)}/LICENSE.txt`;
    entries.push(entry);
  }
  const order: Record<LicenceKind, number> = { font: 0, library: 1, system: 2 };
  return entries.sort((a, b) => order[a.kind] - order[b.kind] || a.name.localeCompare(b.name));
}

/** The Vite plugin: emits the font licences and the list once the bundle is known. */
export function thirdPartyLicences(): Plugin {
  let root = process.cwd();
  return {
    name: 'helmbay-third-party-licences',
    apply: 'build',
    configResolved(config) {
      root = config.root;
    },
    generateBundle(_options, bundle) {
      const files: string[] = [];
      for (const item of Object.values(bundle)) {
        if (item.type === 'chunk') files.push(...item.moduleIds);
        // Asset origins are named relative to the project root.
        else files.push(...item.originalFileNames.map((file) => path.resolve(root, file)));
      }
      let entries: LicenceEntry[];
      try {
        entries = collectLicences(files);
      } catch (error) {
        this.error(error instanceof Error ? error.message : String(error));
      }
      for (const entry of entries) {
        if (entry.file) {
          this.emitFile({ type: 'asset', fileName: entry.file, source: `${entry.text}\n` });
        }
      }
      this.emitFile({
        type: 'asset',
        fileName: LICENCE_LIST_FILE,
        source: JSON.stringify([...entries, ...SYSTEM_COMPONENTS]),
      });
    },
  };
}
