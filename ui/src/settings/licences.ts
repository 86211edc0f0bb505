// The third-party software and fonts inside the console, with their licence texts. The build
// writes the list (ui/tools/thirdPartyLicences.ts); the settings screen reads it.

export const LICENCE_LIST_FILE = 'third-party-licences.json';

/** A bundled font, a bundled library, or a library the Shell links from the system. */
export type LicenceKind = 'font' | 'library' | 'system';

export interface LicenceEntry {
  name: string;
  version: string;
  /** The licence's SPDX expression. */
  licence: string;
  kind: LicenceKind;
  /** The full licence text; empty for system components, whose texts come with them. */
  text: string;
  /** Where the console also serves the text on its own (fonts). */
  file?: string;
}

const KINDS: readonly LicenceKind[] = ['font', 'library', 'system'];

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** Reads the list; throws when any entry is not what the build writes. */
export function parseLicenceList(value: unknown): LicenceEntry[] {
  const bad = () => new Error('The licence list is unreadable.');
  if (!Array.isArray(value)) throw bad();
  return value.map((item: unknown) => {
    if (!isRecord(item)) throw bad();
    const { name, version, licence, kind, text, file } = item;
    if (
      typeof name !== 'string' ||
      name === '' ||
      typeof version !== 'string' ||
      typeof licence !== 'string' ||
      typeof text !== 'string' ||
      !KINDS.includes(kind as LicenceKind) ||
      (file !== undefined && typeof file !== 'string')
    ) {
      throw bad();
    }
    // Whatever the console bundles carries its text; only system components point elsewhere.
    if (kind !== 'system' && text.trim() === '') throw bad();
    const entry: LicenceEntry = { name, version, licence, kind: kind as LicenceKind, text };
    if (typeof file === 'string') entry.file = file;
    return entry;
  });
}

/**
 * Loads the list the build wrote beside the entry page. XMLHttpRequest rather than fetch: inside
 * the Shell the UI is served from the application's own scheme, which the engine's fetch() cannot
 * read.
 */
export function loadLicenceList(url = `/${LICENCE_LIST_FILE}`): Promise<LicenceEntry[]> {
  return new Promise((resolve, reject) => {
    const request = new XMLHttpRequest();
    request.open('GET', url);
    request.responseType = 'text';
    request.onload = () => {
      const ok = request.status === 0 || (request.status >= 200 && request.status < 300);
      if (!ok) {
        reject(new Error(`The licence list could not be loaded (${request.status}).`));
        return;
      }
      try {
        resolve(parseLicenceList(JSON.parse(request.responseText)));
      } catch {
        reject(new Error('The licence list is unreadable.'));
      }
    };
    request.onerror = () => {
      reject(new Error('The licence list could not be loaded.'));
    };
    request.send();
  });
}
