// Build step: the entry page carries the main menu's static markup inside its root element
// (src/app/menuSkeleton.tsx), rendered from the menu's own components when the console is built.

import react from '@vitejs/plugin-react';
import { createServer, type Plugin, type ResolvedConfig } from 'vite';

const EMPTY_ROOT = '<div id="root"></div>';

/** The page with `markup` inside its empty root element. */
export function insertIntoRoot(html: string, markup: string): string {
  if (!html.includes(EMPTY_ROOT)) {
    throw new Error(`the entry page has no empty root element (${EMPTY_ROOT})`);
  }
  return html.replace(EMPTY_ROOT, () => `<div id="root">${markup}</div>`);
}

export function menuOnEntryPage(): Plugin {
  let config: ResolvedConfig | undefined;
  return {
    name: 'helmbay-menu-on-entry-page',
    apply: 'build',
    configResolved(resolved) {
      config = resolved;
    },
    async transformIndexHtml(html) {
      // A module loader of its own renders the menu's components in Node.
      const server = await createServer({
        root: config?.root,
        configFile: false,
        logLevel: 'error',
        appType: 'custom',
        server: { middlewareMode: true, hmr: false, ws: false },
        plugins: [react()],
      });
      try {
        const skeleton = (await server.ssrLoadModule('/src/app/menuSkeleton.tsx')) as {
          menuSkeletonMarkup: () => string;
        };
        return insertIntoRoot(html, skeleton.menuSkeletonMarkup());
      } finally {
        await server.close();
      }
    },
  };
}
