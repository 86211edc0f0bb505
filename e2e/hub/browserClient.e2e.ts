// The hub as a credentialed browser page reaches it: a page on another loopback origin runs the
// socket.io-client bundle with withCredentials over long-polling (cross-origin XHR with CORS)
// and over WebSocket, takes control, syncs the clock and receives a JPEG frame.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { chromiumAvailable, launchBrowser, type TestBrowser } from '../lib/browser';
import { serveSocketIoPage, type SocketIoPage } from '../lib/socketIoPage';
import { simAvailable, startHubSim, waitFor, type HubSim } from './hubFixture';

interface PageResult {
  transport: string;
  status: string;
  canControl: boolean;
  ackVersion: number;
  frameBytes: number;
  frameStart: number[];
}

describe.skipIf(!simAvailable || !chromiumAvailable())(
  'hub from a browser page on another origin',
  () => {
    let sim: HubSim;
    let page: SocketIoPage;
    let pageOrigin: string;
    let browser: TestBrowser;
    let token: string;

    beforeAll(async () => {
      // Short pings: a page that is closed before its last packet left is reaped quickly.
      sim = await startHubSim(['--hub-ping-interval', '1000', '--hub-ping-timeout', '1000']);
      token = await sim.token('op-vessa-trane');
      page = await serveSocketIoPage();
      pageOrigin = page.origin;
      browser = await launchBrowser();
    });
    afterAll(async () => {
      await browser.close();
      await page.close();
      await sim.stop();
    });

    it.each(['polling', 'websocket'])('works over %s with credentials', async (transport) => {
      const tab = await browser.context.newPage();
      await tab.goto(pageOrigin);
      const result = await tab.evaluate(
        async ({ hub, accessToken, transport: chosen }) => {
          type Io = (
            url: string,
            options: Record<string, unknown>,
          ) => {
            on(event: string, fn: (...args: unknown[]) => void): void;
            once(event: string, fn: (...args: unknown[]) => void): void;
            emit(event: string, ...args: unknown[]): void;
            timeout(ms: number): {
              emitWithAck(event: string, ...args: unknown[]): Promise<unknown>;
            };
            disconnect(): void;
            io: { engine: { transport: { name: string } } };
          };
          const io = (window as unknown as { io: Io }).io;
          const socket = io(hub, {
            transports: [chosen],
            withCredentials: true,
            auth: { accessToken },
            reconnection: false,
          });
          const first = <T>(event: string, test: (v: T) => boolean = () => true) =>
            new Promise<T>((resolve, reject) => {
              const timer = setTimeout(() => {
                reject(new Error(`no ${event}`));
              }, 10000);
              socket.on(event, (v) => {
                if (!test(v as T)) return;
                clearTimeout(timer);
                resolve(v as T);
              });
            });
          await new Promise<void>((resolve, reject) => {
            socket.once('connect', () => {
              resolve();
            });
            socket.once('connect_error', (e) => {
              reject(new Error(`connect_error: ${String((e as { message?: unknown }).message)}`));
            });
          });
          const status = first<{ status: string }>('auth_state');
          const lease = first<{ canControl: boolean }>('lease_state', (l) => l.canControl);
          socket.emit('auth_cockpit', { skerrit_id: 'SKR-2041' });
          const granted = await lease;
          const ack = (await socket.timeout(2000).emitWithAck('time:sync', {})) as {
            protocolVersion: number;
          };
          const frame = first<ArrayBuffer>('deck:video');
          for (const [event, payload] of [
            ['camera:framesize', '5'],
            ['camera:stream', '1'],
          ])
            socket.emit('cockpit_command', { skerrit_id: 'SKR-2041', event, payload });
          const bytes = new Uint8Array(await frame);
          socket.emit('cockpit_command', {
            skerrit_id: 'SKR-2041',
            event: 'camera:stream',
            payload: '0',
          });
          const out = {
            transport: socket.io.engine.transport.name,
            status: (await status).status,
            canControl: granted.canControl,
            ackVersion: ack.protocolVersion,
            frameBytes: bytes.length,
            frameStart: Array.from(bytes.subarray(0, 2)),
          };
          socket.disconnect();
          return out;
        },
        { hub: sim.origin, accessToken: token, transport },
      );
      const r: PageResult = result;
      expect(r).toMatchObject({ transport, status: 'success', canControl: true, ackVersion: 1 });
      expect(r.frameBytes).toBeGreaterThan(1000);
      expect(r.frameStart).toEqual([0xff, 0xd8]);
      // One cockpit at a time holds a Skerrit: the next case may start only once the hub has
      // seen this page leave (a polling page's close packet is a request of its own).
      await waitFor(async () => {
        const hub = await sim.control<{ cockpits: unknown[] }>('GET', '/hub');
        return hub.cockpits.length === 0 ? true : undefined;
      }, 'the page to leave the hub');
      await tab.close();
    });
  },
);
