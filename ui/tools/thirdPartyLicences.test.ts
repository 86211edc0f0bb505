import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { collectLicences, licenceOf, packageOf } from './thirdPartyLicences';

const OFL =
  'Copyright 2020 The Font Authors\n\nSIL OPEN FONT LICENSE Version 1.1 - 26 February 2007';

describe('packageOf', () => {
  it.each([
    ['/p/node_modules/react/index.js', 'react', '/p/node_modules/react'],
    [
      '/p/node_modules/@fontsource/cinzel/files/a.woff2',
      '@fontsource/cinzel',
      '/p/node_modules/@fontsource/cinzel',
    ],
    ['/p/node_modules/a/node_modules/b/lib.js', 'b', '/p/node_modules/a/node_modules/b'],
    ['\0/p/node_modules/react/jsx-runtime.js?commonjs-proxy', 'react', '/p/node_modules/react'],
    ['C:\\p\\node_modules\\react\\index.js', 'react', 'C:/p/node_modules/react'],
  ])('%s belongs to %s', (file, name, dir) => {
    expect(packageOf(file)).toEqual({ name, dir });
  });

  it.each(['/p/ui/src/main.tsx', '/p/node_modules/@scope', '/p/node_modules/', 'index.html'])(
    '%s is the console’s own file',
    (file) => {
      expect(packageOf(file)).toBeNull();
    },
  );
});

describe('licenceOf', () => {
  it.each([
    [OFL, 'MIT', 'OFL-1.1'],
    ['MIT License\n\nCopyright (c) Meta', 'MIT', 'MIT'],
    ['Some licence', undefined, 'see text'],
    ['Some licence', ' ', 'see text'],
  ])('a text and the declared %#', (text, declared, licence) => {
    expect(licenceOf(text, declared)).toBe(licence);
  });
});

describe('collectLicences', () => {
  let root = '';
  const modules = () => path.join(root, 'node_modules');
  const addPackage = (name: string, files: Record<string, string>) => {
    const dir = path.join(modules(), name);
    mkdirSync(dir, { recursive: true });
    for (const [file, text] of Object.entries(files)) writeFileSync(path.join(dir, file), text);
  };

  beforeEach(() => {
    root = mkdtempSync(path.join(tmpdir(), 'licences-'));
    addPackage('lib-b', {
      'package.json': JSON.stringify({ version: '2.0.0', license: 'ISC' }),
      'LICENSE.md': 'ISC License\n\nCopyright B\n',
    });
    addPackage('lib-a', {
      'package.json': JSON.stringify({ version: '1.2.3', license: 'MIT' }),
      LICENSE: 'MIT License\nCopyright A',
    });
    // A font wrapped in a package that declares the wrapper's licence.
    addPackage('@fonts/font-wave', {
      'package.json': JSON.stringify({ version: '0.1.0', license: 'MIT' }),
      'OFL.txt': OFL,
    });
  });

  afterEach(() => {
    rmSync(root, { recursive: true, force: true });
  });

  it('lists fonts first, then libraries, each once with its text', () => {
    const entries = collectLicences([
      path.join(modules(), 'lib-b/index.js'),
      path.join(root, 'ui/src/main.tsx'),
      path.join(modules(), 'lib-a/index.js'),
      path.join(modules(), 'lib-a/other.js'),
      path.join(modules(), '@fonts/font-wave/files/wave.css'),
      path.join(modules(), '@fonts/font-wave/files/wave.woff2'),
    ]);
    expect(entries).toEqual([
      {
        name: '@fonts/font-wave',
        version: '0.1.0',
        licence: 'OFL-1.1',
        kind: 'font',
        text: OFL,
        file: 'fonts/wave/LICENSE.txt',
      },
      {
        name: 'lib-a',
        version: '1.2.3',
        licence: 'MIT',
        kind: 'library',
        text: 'MIT License\nCopyright A',
      },
      {
        name: 'lib-b',
        version: '2.0.0',
        licence: 'ISC',
        kind: 'library',
        text: 'ISC License\n\nCopyright B',
      },
    ]);
  });

  it('refuses a bundled package that ships no licence text', () => {
    addPackage('quiet', { 'package.json': JSON.stringify({ version: '1.0.0', license: 'MIT' }) });
    addPackage('blank', { 'package.json': '{}', LICENSE: '  \n' });
    for (const name of ['quiet', 'blank']) {
      expect(() => collectLicences([path.join(modules(), name, 'index.js')])).toThrow(
        `${name} is part of the console but ships no licence text`,
      );
    }
  });
});
