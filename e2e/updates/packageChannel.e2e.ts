// The Linux package channel in the real Shell: check_arch_update and download_arch_update against
// the simulator's package feed. A good package lands in the Downloads folder under its own name;
// after every failure no .part file is left, and an existing file is never overwritten.
import { createHash } from 'node:crypto';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { ShellApp, helmbayBuilt } from '../lib/shellApp';
import { simAvailable, startSim, type RunningSim } from '../lib/sim';
import { releaseScenario } from './updateHarness';

const ready = helmbayBuilt() && simAvailable();
const VERSION = '0.1.36';
const FILE = `helmbay-${VERSION}-1-x86_64.pkg.tar.zst`;

interface ArchRelease {
  version: string;
  architecture: string;
  filename: string;
  url: string;
  sha256: string;
  bytes: number;
}

/** The Shell's plain error text of a bridge call that the page saw fail. */
const shellError = (error: unknown) =>
  error instanceof Error
    ? error.message.replace(/^page threw: (Error: )?/, '').replace(/\n\s+at [\s\S]*$/, '')
    : String(error);

describe('Linux package channel in the Shell (needs helmbay and tavrune-sim)', () => {
  let sim: RunningSim;
  let app: ShellApp;
  let dir = '';
  let downloads = '';

  beforeAll(async () => {
    if (!ready) return;
    dir = mkdtempSync(path.join(tmpdir(), 'helmbay-packages-'));
    sim = await startSim({
      scenario: releaseScenario(dir, [{ version: VERSION, package: { bytes: 300_000 } }]),
    });
    app = await ShellApp.start({ env: { HELMBAY_SERVICE_ORIGIN: sim.origin } });
    downloads = path.join(app.environment.HOME ?? '', 'Downloads');
  }, 120_000);

  afterAll(async () => {
    if (!ready) return;
    await app.stop();
    await sim.stop();
    rmSync(dir, { recursive: true, force: true });
  });

  const files = () => (existsSync(downloads) ? readdirSync(downloads).sort() : []);
  const packageDownloads = async () =>
    (await sim.control<{ downloads: Record<string, number> }>('GET', '/releases')).downloads[
      `package:${VERSION}`
    ] ?? 0;
  const download = (version = VERSION) =>
    app.bridge<string>('download_arch_update', { version }).then(
      (value) => ({ ok: true, value }),
      (error: unknown) => ({ ok: false, value: shellError(error) }),
    );

  it.skipIf(!ready)('reports the newer package and puts it into Downloads', async () => {
    const release = await app.bridge<ArchRelease>('check_arch_update');
    expect(release).toMatchObject({
      version: VERSION,
      architecture: 'x86_64',
      filename: FILE,
      url: `${sim.origin}/releases/releases/helmbay-v${VERSION}/arch/${FILE}`,
      bytes: 300_000,
    });
    const first = await download();
    expect(first).toEqual({ ok: true, value: path.join(downloads, FILE) });
    const bytes = readFileSync(path.join(downloads, FILE));
    expect(bytes.length).toBe(release.bytes);
    expect(createHash('sha256').update(bytes).digest('hex')).toBe(release.sha256);
    expect(files()).toEqual([FILE]);
    // Asked again: the verified file is found, nothing is downloaded.
    const before = await packageDownloads();
    expect(await download()).toEqual(first);
    expect(await packageDownloads()).toBe(before);
  });

  it.skipIf(!ready)(
    'leaves no .part file after any failure and never replaces a file',
    async () => {
      rmSync(path.join(downloads, FILE));
      const failures: [Record<string, string>, RegExp][] = [
        [{ download: 'truncated' }, /^Could not download the Arch package: /],
        [{ download: 'one-extra' }, /^Downloaded package size does not match the release feed$/],
        [{ package_feed: 'error' }, /^Could not read the Arch update feed: /],
        [{ package_feed: 'malformed' }, /^Could not read the Arch update feed: /],
      ];
      for (const [fault, error] of failures) {
        await sim.control('DELETE', '/releases/faults');
        await sim.control('POST', '/releases/faults', fault);
        const outcome = await download();
        expect(outcome.ok, JSON.stringify(fault)).toBe(false);
        expect(outcome.value, JSON.stringify(fault)).toMatch(error);
        expect(files(), JSON.stringify(fault)).toEqual([]);
      }
      await sim.control('DELETE', '/releases/faults');

      writeFileSync(path.join(downloads, FILE), 'the operator keeps this file');
      expect(await download()).toEqual({
        ok: false,
        value: 'A different file with this package name already exists in Downloads',
      });
      expect(readFileSync(path.join(downloads, FILE), 'utf8')).toBe('the operator keeps this file');
      expect(files()).toEqual([FILE]);

      await sim.control('PUT', '/releases', {
        releases: [{ version: '0.1.37', package: { bytes: 1000 } }],
      });
      expect(await download()).toEqual({
        ok: false,
        value: 'The available version changed. Check again.',
      });
      await sim.control('PUT', '/releases', { releases: [] });
      expect(await app.bridge('check_arch_update').catch(shellError)).toMatch(
        /^Could not read the Arch update feed: /,
      );
    },
  );
});
