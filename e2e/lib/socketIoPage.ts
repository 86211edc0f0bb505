// A page on a loopback origin of its own that loads the socket.io-client browser bundle, for tests
// that reach the hub from inside a browser page as the console does.
import { createServer } from 'node:http';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import type { AddressInfo } from 'node:net';

const require = createRequire(import.meta.url);

export interface SocketIoPage {
  /** http://127.0.0.1:PORT, serving the page at / and the bundle at /socket.io.min.js */
  origin: string;
  close(): Promise<void>;
}

export async function serveSocketIoPage(): Promise<SocketIoPage> {
  const bundle = readFileSync(
    path.join(
      path.dirname(require.resolve('socket.io-client/package.json')),
      'dist',
      'socket.io.min.js',
    ),
  );
  const server = createServer((req, res) => {
    if (req.url === '/socket.io.min.js') {
      res.writeHead(200, { 'content-type': 'text/javascript' });
      res.end(bundle);
      return;
    }
    res.writeHead(200, { 'content-type': 'text/html' });
    res.end('<!doctype html><body><script src="/socket.io.min.js"></script></body>');
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    origin: `http://127.0.0.1:${String((server.address() as AddressInfo).port)}`,
    close: () =>
      new Promise<void>((resolve) => {
        server.close(() => {
          resolve();
        });
      }),
  };
}
