// Serves the built Deck UI ($HELMBAY_BUILD_DIR/ui-dist) on a free loopback port, with the
// simulator's origin injected into index.html so every service call goes to the test's sim.
import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import { readFile, stat } from 'node:fs/promises';
import { existsSync } from 'node:fs';
import path from 'node:path';
import type { AddressInfo } from 'node:net';

const HTML = 'text/html; charset=utf-8';
const TYPES: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.jpg': 'image/jpeg',
  '.webp': 'image/webp',
  '.woff': 'font/woff',
  '.woff2': 'font/woff2',
  '.ttf': 'font/ttf',
  '.otf': 'font/otf',
  '.wav': 'audio/wav',
  '.mp3': 'audio/mpeg',
  '.ico': 'image/x-icon',
  '.txt': 'text/plain; charset=utf-8',
};

export function buildDir(): string {
  return path.resolve(
    process.env.HELMBAY_BUILD_DIR ?? path.join(import.meta.dirname, '../../build'),
  );
}

export function uiDistDir(): string {
  return path.join(buildDir(), 'ui-dist');
}

/** Whether the built UI exists (tests skip with a clear reason when it does not). */
export function uiBuilt(): boolean {
  return existsSync(path.join(uiDistDir(), 'index.html'));
}

export interface UiServer {
  /** "http://127.0.0.1:PORT" */
  origin: string;
  /** Paths requested so far, in order (e.g. "/assets/index-abc.js"). */
  requests: string[];
  close(): Promise<void>;
}

export interface UiServerOptions {
  /** Loopback origin of the simulator; injected as window.__HELMBAY_SERVICE_ORIGIN__. */
  serviceOrigin?: string;
  root?: string;
  /**
   * Serve an empty page at "/" instead of the UI (the start-time baseline): like the Shell's own
   * empty page, the console's background and one character, so that it has a paint to time.
   */
  emptyPage?: boolean;
}

export function injectServiceOrigin(html: string, origin: string | undefined): string {
  if (!origin) return html;
  const script = `<script>window.__HELMBAY_SERVICE_ORIGIN__ = ${JSON.stringify(origin).replace(/</g, '\\u003c')};</script>`;
  return html.includes('<head>') ? html.replace('<head>', `<head>${script}`) : script + html;
}

export async function startUiServer(options: UiServerOptions = {}): Promise<UiServer> {
  const root = path.resolve(options.root ?? uiDistDir());
  const indexHtml = injectServiceOrigin(
    await readFile(path.join(root, 'index.html'), 'utf8'),
    options.serviceOrigin,
  );
  const requests: string[] = [];

  const send = (res: ServerResponse, status: number, type: string, body: string | Buffer): true => {
    res.writeHead(status, { 'content-type': type, 'cache-control': 'no-store' });
    res.end(body);
    return true;
  };

  const handle = async (req: IncomingMessage, res: ServerResponse) => {
    const url = new URL(req.url ?? '/', 'http://127.0.0.1');
    requests.push(url.pathname);
    if (req.method !== 'GET' && req.method !== 'HEAD')
      return send(res, 405, 'text/plain', 'GET only');
    if (options.emptyPage && url.pathname === '/') {
      return send(
        res,
        200,
        HTML,
        '<!doctype html><html><head><title>empty</title></head>' +
          '<body style="margin:0;background:#050a09;color:#dfe4e1">.</body></html>',
      );
    }
    let decoded: string;
    try {
      decoded = decodeURIComponent(url.pathname);
    } catch {
      return send(res, 400, 'text/plain', 'bad path');
    }
    const file = path.resolve(root, `.${decoded}`);
    if (file !== root && !file.startsWith(root + path.sep))
      return send(res, 403, 'text/plain', 'outside');
    const ext = path.extname(file);
    if (decoded === '/' || decoded === '/index.html' || !ext) {
      // The entry page for "/" and for any address without a file name (sign-in returns here).
      return send(res, 200, HTML, indexHtml);
    }
    try {
      const info = await stat(file);
      if (!info.isFile()) return send(res, 404, 'text/plain', 'not found');
      return send(res, 200, TYPES[ext] ?? 'application/octet-stream', await readFile(file));
    } catch {
      return send(res, 404, 'text/plain', 'not found');
    }
  };

  const server: Server = createServer((req, res) => {
    handle(req, res).catch(() => {
      if (!res.headersSent) send(res, 500, 'text/plain', 'error');
      else res.end();
    });
  });
  await new Promise<void>((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      resolve();
    });
  });
  const { port } = server.address() as AddressInfo;
  return {
    origin: `http://127.0.0.1:${port}`,
    requests,
    close: () =>
      new Promise<void>((resolve) => {
        server.closeAllConnections();
        server.close(() => {
          resolve();
        });
      }),
  };
}
