// The Linux bundle as an operator meets it: its contents, the first installation with install.sh
// for a private home, a second version beside the first, and one rollback with helmbay-rollback.
import { execFile } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { afterEach, describe, expect, it } from 'vitest';
import { installBundle, installRoot, layoutOf, releaseBundles } from './updateHarness';

const run = promisify(execFile);
const bundles = releaseBundles();

describe('the Linux bundle and its scripts (needs build/bundles)', () => {
  let home = '';

  afterEach(() => {
    if (home) rmSync(home, { recursive: true, force: true });
    home = '';
  });

  const environment = (): NodeJS.ProcessEnv => {
    home = mkdtempSync(path.join(tmpdir(), 'helmbay-install-'));
    return {
      PATH: process.env.PATH,
      HOME: home,
      XDG_DATA_HOME: path.join(home, '.local/share'),
      XDG_CONFIG_HOME: path.join(home, '.config'),
    };
  };

  it.skipIf(!bundles)('holds the program, its scripts and its manifest, nothing else', async () => {
    if (!bundles) return;
    const { stdout } = await run('tar', ['-tzvf', bundles.path(bundles.current)]);
    const entries = stdout
      .trim()
      .split('\n')
      .map((line) => ({ kind: line[0], mode: line.slice(0, 10), name: line.split(/\s+/).pop() }));
    expect(entries.every((e) => e.kind === '-' || e.kind === 'd')).toBe(true);
    expect(entries.filter((e) => e.kind === '-').map((e) => e.name)).toEqual([
      './bin/helmbay',
      './bin/helmbay-rollback',
      './bundle.json',
      './install.sh',
      './libexec/install-desktop-entry.sh',
      './share/icons/helmbay-128.png',
      './share/icons/helmbay-256.png',
      './share/icons/helmbay-32.png',
    ]);
    expect(entries.find((e) => e.name === './bin/helmbay')?.mode).toBe('-rwxr-xr-x');
    const { stdout: manifest } = await run('tar', [
      '-xzOf',
      bundles.path(bundles.current),
      './bundle.json',
    ]);
    expect(JSON.parse(manifest)).toEqual({
      product: 'HELMBAY',
      version: bundles.current,
      target: 'linux-x86_64',
    });
  });

  it.skipIf(!bundles)(
    'installs per user, keeps one previous version and rolls back once',
    async () => {
      if (!bundles) return;
      const env = environment();
      const root = installRoot(env);
      const program = await installBundle(bundles.path(bundles.current), env);
      expect(program).toBe(path.join(root, 'current/bin/helmbay'));
      expect(layoutOf(root)).toMatchObject({
        current: `versions/${bundles.current}`,
        previous: null,
        versions: [bundles.current],
      });
      const entry = readFileSync(
        path.join(env.XDG_DATA_HOME ?? '', 'applications/tavrune-cockpit.desktop'),
        'utf8',
      );
      // The desktop entry starts whatever version is current.
      expect(entry).toContain(`Exec=${program} %u`);

      await installBundle(bundles.path(bundles.next), env);
      expect(layoutOf(root)).toMatchObject({
        current: `versions/${bundles.next}`,
        previous: `versions/${bundles.current}`,
        versions: [bundles.current, bundles.next],
      });

      const rollback = path.join(home, '.local/bin/helmbay-rollback');
      const { stdout } = await run(rollback, [], { env });
      expect(stdout).toContain(`HELMBAY starts ${bundles.current}`);
      expect(layoutOf(root)).toMatchObject({
        current: `versions/${bundles.current}`,
        previous: null,
      });
      await expect(run(rollback, [], { env })).rejects.toThrow(/no previous version is kept/);
    },
  );
});
