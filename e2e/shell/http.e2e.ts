// The Shell's HTTP facility from the page: in scope it fetches, out of scope nothing is sent.
import { createServer as createHttpServer, type Server } from 'node:http';
import { createServer as createTcpServer, type Server as TcpServer } from 'node:net';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { ShellApp } from '../lib/shellApp';

interface FetchOutcome {
  ok: boolean;
  error?: string;
  status?: number;
  body?: string;
  url?: string;
}

function listen(server: Server | TcpServer, host: string): Promise<number> {
  return new Promise((resolve) => {
    server.listen(0, host, () => {
      const address = server.address();
      resolve(typeof address === 'object' && address ? address.port : 0);
    });
  });
}

describe('helmbay HTTP facility', () => {
  let app: ShellApp;
  let service: Server;
  let servicePort = 0;
  let trap: TcpServer;
  let trapPort = 0;
  let trapConnections = 0;

  beforeAll(async () => {
    service = createHttpServer((request, response) => {
      if (request.url?.startsWith('/refused')) {
        // An error answer with a body that the page never reads.
        response.writeHead(403, { 'Content-Type': 'application/json' });
        response.end(JSON.stringify({ success: false, message: 'no'.repeat(1000) }));
        return;
      }
      if (request.url === '/away') {
        response.writeHead(302, { Location: `http://127.0.0.2:${trapPort}/stolen` });
        response.end();
        return;
      }
      response.writeHead(200, { 'Content-Type': 'application/json', 'X-Service': 'sim' });
      response.end(
        JSON.stringify({ path: request.url, auth: request.headers.authorization ?? null }),
      );
    });
    servicePort = await listen(service, '127.0.0.1');
    // Records every connection that reaches it: an out-of-scope request must never arrive.
    trap = createTcpServer((socket) => {
      trapConnections++;
      socket.destroy();
    });
    trapPort = await listen(trap, '127.0.0.2');
    app = await ShellApp.start({
      env: { HELMBAY_SERVICE_ORIGIN: `http://127.0.0.1:${servicePort}` },
    });
  });

  afterAll(async () => {
    await app.stop();
    await new Promise((r) => service.close(r));
    await new Promise((r) => trap.close(r));
  });

  const shellFetch = async (url: string): Promise<FetchOutcome> => {
    await app.bridge('app.name'); // installs the test bridge
    return app.evaluate<FetchOutcome>(`(async () => {
      const call = window.__helmbayTestBridge.call;
      try {
        const { rid } = await call('http.fetch', { method: 'GET', url: ${JSON.stringify(url)},
          headers: [['Authorization', 'Bearer test-token']], body: null });
        const head = await call('http.fetch_send', { rid });
        let bytes = '';
        for (;;) {
          const part = await call('http.fetch_read_body', { rid });
          if (part.done) break;
          bytes += atob(part.chunk);
        }
        return { ok: true, status: head.status, body: bytes, url: head.url };
      } catch (error) {
        return { ok: false, error: String(error.message ?? error) };
      }
    })()`);
  };

  it('fetches an in-scope loopback URL and returns its body', async () => {
    const outcome = await shellFetch(`http://127.0.0.1:${servicePort}/account/v1/health`);
    expect(outcome).toEqual({
      ok: true,
      status: 200,
      url: `http://127.0.0.1:${servicePort}/account/v1/health`,
      body: JSON.stringify({ path: '/account/v1/health', auth: 'Bearer test-token' }),
    });
  });

  it('refuses out-of-scope URLs without making a connection', async () => {
    for (const url of [
      `http://127.0.0.2:${trapPort}/stolen`,
      `https://127.0.0.2:${trapPort}/stolen`,
      'https://evil.invalid/',
    ]) {
      const outcome = await shellFetch(url);
      expect(outcome.ok).toBe(false);
      expect(outcome.error).toContain('outside the allowed URL scope');
    }
    expect(trapConnections).toBe(0);
  });

  it('refuses a redirect that leaves the scope', async () => {
    const outcome = await shellFetch(`http://127.0.0.1:${servicePort}/away`);
    expect(outcome.ok).toBe(false);
    expect(outcome.error).toContain('outside the allowed URL scope');
    expect(trapConnections).toBe(0);
  });

  it('keeps serving after 10,000 answers whose bodies are never read, without growing', async () => {
    await app.bridge('app.name'); // installs the test bridge
    // Opens `count` requests (48 at a time), waits for each head and never reads a body.
    const leaveUnread = (count: number) =>
      app.evaluate<{ opened: number; errors: string[] }>(`(async () => {
        const call = window.__helmbayTestBridge.call;
        let next = 0;
        let opened = 0;
        const errors = [];
        const worker = async () => {
          while (next < ${count}) {
            next++;
            try {
              const { rid } = await call('http.fetch', { method: 'GET',
                url: 'http://127.0.0.1:${servicePort}/refused', headers: [], body: null });
              const head = await call('http.fetch_send', { rid });
              if (head.status === 403) opened++;
            } catch (error) {
              if (errors.length < 5) errors.push(String(error.message ?? error));
            }
          }
        };
        await Promise.all(Array.from({ length: 48 }, worker));
        return { opened, errors };
      })()`);
    // The first thousand bring the engine, the channel and the connections to their working size.
    expect(await leaveUnread(1000)).toEqual({ opened: 1000, errors: [] });
    const before = app.memoryPss();
    expect(await leaveUnread(10_000)).toEqual({ opened: 10_000, errors: [] });
    const after = app.memoryPss();
    const outcome = await shellFetch(`http://127.0.0.1:${servicePort}/account/v1/profile`);
    expect(outcome).toMatchObject({ ok: true, status: 200 });
    console.log(
      `PSS of helmbay and its engine processes: ${(before / 1024).toFixed(1)} MiB after 1,000 ` +
        `unread answers, ${(after / 1024).toFixed(1)} MiB after 10,000 more`,
    );
    // Holding every one of them would cost far more than this (a reply, its buffers and its
    // connection each); what is left is the noise of a running engine.
    expect(after - before).toBeLessThan(32 * 1024);
  }, 600_000);

  it('hands the test service origin to the page', async () => {
    expect(await app.evaluate('window.__HELMBAY_SERVICE_ORIGIN__')).toBe(
      `http://127.0.0.1:${servicePort}`,
    );
  });

  it('ignores a service origin that is not loopback', async () => {
    const other = await ShellApp.start({ env: { HELMBAY_SERVICE_ORIGIN: 'http://10.1.2.3:80' } });
    try {
      expect(await other.evaluate('window.__HELMBAY_SERVICE_ORIGIN__ === undefined')).toBe(true);
      await other.waitForStderr('HELMBAY_SERVICE_ORIGIN is not a loopback origin');
    } finally {
      await other.stop();
    }
  });
});
