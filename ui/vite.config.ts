import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import { fileURLToPath } from 'node:url';
import { thirdPartyLicences } from './tools/thirdPartyLicences.ts';
import { entryScriptAfterMenuPaint, menuOnEntryPage } from './tools/entryPage.ts';

const uiRoot = fileURLToPath(new URL('.', import.meta.url));

export default defineConfig({
  root: uiRoot,
  base: '/',
  plugins: [react(), thirdPartyLicences(), menuOnEntryPage(), entryScriptAfterMenuPaint()],
  server: { port: 1420, strictPort: true, host: 'localhost' },
  build: {
    // The Shell's web engine is Chromium 102.
    target: 'chrome102',
    cssTarget: 'chrome102',
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    sourcemap: false,
  },
  test: {
    root: uiRoot,
    include: ['src/**/*.test.{ts,tsx}', 'tools/**/*.test.ts'],
    environment: 'happy-dom',
    restoreMocks: true,
    // Screen tests render whole screens; a busy 2-core machine can take seconds over one.
    testTimeout: 20_000,
  },
});
