// Loads TypeScript modules of the repository into a plain Node script: the named modules are
// bundled with rolldown (already a dependency of the UI build) into node_modules/.cache and
// imported from there. Packages stay external, so they resolve from the repository's
// node_modules as usual.
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import process from 'node:process';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { build } from 'rolldown';

export const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');

/**
 * Bundles `exports` ({ 'e2e/lib/sim': ['startSim'], ... }, paths relative to the repository)
 * under `name` and returns the module with those names.
 */
export async function importTypeScript(name, exports) {
  const outDir = path.join(repoRoot, 'node_modules', '.cache', name);
  mkdirSync(outDir, { recursive: true });
  const entry = path.join(outDir, 'entry.ts');
  writeFileSync(
    entry,
    Object.entries(exports)
      .map(([file, names]) => {
        const from = path.join(repoRoot, file).replaceAll('\\', '/');
        return `export { ${names.join(', ')} } from '${from}';`;
      })
      .join('\n'),
  );
  await build({
    input: entry,
    platform: 'node',
    logLevel: 'silent',
    external: (id) => !id.startsWith('.') && !path.isAbsolute(id),
    output: { dir: outDir, format: 'esm', entryFileNames: 'bundle.mjs' },
  });
  return import(pathToFileURL(path.join(outDir, 'bundle.mjs')).href);
}

/**
 * The end-to-end starters of e2e/lib: tavrune-sim on a free port, the built UI on a loopback
 * server, headless chromium and the real Shell under Xvfb. The starters find the build through
 * HELMBAY_BUILD_DIR, which defaults to build/ here as in the tests.
 */
export async function importE2eStarters() {
  process.env.HELMBAY_BUILD_DIR ??= path.join(repoRoot, 'build');
  return importTypeScript('bench-e2e-starters', {
    'e2e/lib/sim': ['startSim', 'simExecutable', 'simAvailable'],
    'e2e/lib/uiServer': ['startUiServer', 'uiDistDir', 'uiBuilt'],
    'e2e/lib/browser': ['launchPlainBrowser', 'CHROMIUM_PATH', 'chromiumAvailable'],
    'e2e/lib/shellApp': ['ShellApp', 'helmbayPath', 'helmbayBuilt', 'freePort'],
    'e2e/lib/cdp': ['CdpPage', 'waitForPageTarget', 'waitUntil', 'sleep'],
  });
}
