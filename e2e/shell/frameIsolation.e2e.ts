// Only the app's own document reaches the command bridge. Frames inside the page (a foreign
// site, a data: document, another helmbay:// host, even a same-origin srcdoc frame) get no
// channel transport, foreign documents never load into a frame, and the main frame never leaves
// the app's origin; the app's own calls keep working throughout.
import { createServer, type Server } from 'node:http';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { waitUntil } from '../lib/cdp';
import { ShellApp } from '../lib/shellApp';

// The script a hostile frame runs: it reports what it can see, then tries every way into the
// channel it has. A call that got through would make the Shell push a `breach-NAME` event.
const intruder = (name: string) => `(function () {
  const report = (fields) => parent.postMessage(Object.assign({ frame: ${JSON.stringify(name)} }, fields), '*');
  let transport = null;
  try { transport = window.qt && window.qt.webChannelTransport; } catch (e) { /* none */ }
  let parentTransport = false;
  try { parentTransport = !!parent.qt.webChannelTransport; } catch (e) { /* cross-origin */ }
  report({ origin: String(location.origin), transport: !!transport, parentTransport });
  if (!transport) return;
  transport.send(JSON.stringify({ type: 3, id: 0 }));
  const args = [4242, 'event.emit', JSON.stringify({ event: 'breach-${name}' })];
  transport.send(JSON.stringify({ type: 6, object: 'helmbayShell', method: 'call', args, id: 1 }));
  for (let m = 0; m < 32; m++) {
    transport.send(JSON.stringify({ type: 6, object: 'helmbayShell', method: m, args, id: 2 + m }));
  }
})();`;

interface FrameReport {
  frame: string;
  origin: string;
  transport: boolean;
  parentTransport: boolean;
}

describe('helmbay frames and the command bridge', () => {
  let app: ShellApp;
  let site: Server;
  let sitePort = 0;
  let siteRequests = 0;

  beforeAll(async () => {
    site = createServer((request, response) => {
      // The console itself may talk to its service here; only the frame's page counts.
      if (request.url === '/frame') siteRequests++;
      response.writeHead(200, { 'Content-Type': 'text/html' });
      response.end(`<!doctype html><script>${intruder('foreign')}</script>`);
    });
    sitePort = await new Promise<number>((resolve) => {
      site.listen(0, '127.0.0.1', () => {
        const address = site.address();
        resolve(typeof address === 'object' && address ? address.port : 0);
      });
    });
    app = await ShellApp.start({
      // The service origin puts the site inside the HTTP scope: being allowed to fetch from a
      // host must not let its pages into a frame.
      env: { HELMBAY_SERVICE_ORIGIN: `http://127.0.0.1:${sitePort}` },
    });
    await app.bridge('app.name'); // installs the test bridge, which records pushed events
  });

  afterAll(async () => {
    await app.stop();
    await new Promise((r) => site.close(r));
  });

  it('gives no frame a way to the bridge', async () => {
    const dataPage = `data:text/html,${encodeURIComponent(`<script>${intruder('data')}</script>`)}`;
    await app.evaluate(`(() => {
      window.__frameReports = [];
      window.addEventListener('message', (event) => window.__frameReports.push(event.data));
      const frames = {
        data: ${JSON.stringify(dataPage)},
        foreign: 'http://127.0.0.1:${sitePort}/frame',
        other: 'helmbay://other/',
      };
      window.__frames = {};
      for (const [name, src] of Object.entries(frames)) {
        const frame = document.createElement('iframe');
        frame.src = src;
        document.body.appendChild(frame);
        window.__frames[name] = frame;
      }
      const same = document.createElement('iframe');
      same.srcdoc = '<!doctype html><p>same origin</p>';
      document.body.appendChild(same);
      window.__frames.same = same;
      return true;
    })()`);

    const reports = await app.page.waitFor<FrameReport[]>(
      `window.__frameReports.length > 0 && window.__frameReports`,
      20_000,
    );
    expect(reports).toEqual([
      { frame: 'data', origin: 'null', transport: false, parentTransport: false },
    ]);
    // The same-origin frame is the app's own document: it loads, but holds no transport either.
    await app.page.waitFor(
      `window.__frames.same.contentDocument?.body?.textContent === 'same origin'`,
    );
    expect(await app.evaluate(`window.__frames.same.contentWindow.qt === undefined`)).toBe(true);
    // The foreign page and the other helmbay host never load: their frames stay blank.
    for (const name of ['foreign', 'other']) {
      expect(await app.evaluate(`window.__frames.${name}.contentWindow.location.href`)).toBe(
        'about:blank',
      );
    }
    expect(siteRequests).toBe(0);

    // The app's own call goes through; nothing a frame sent got there before it.
    await app.bridge('event.emit', { event: 'app-marker' });
    const events = await waitUntil('the app marker event', async () => {
      const seen = await app.bridgeEvents();
      return seen.some((e) => e.name === 'app-marker') ? seen : undefined;
    });
    expect(events.filter((e) => e.name.startsWith('breach-'))).toEqual([]);
  });

  it('keeps the main frame on the app when the page goes to another helmbay host', async () => {
    await app.evaluate(`location.href = 'helmbay://other/'; true`);
    await app.waitForStderr('refused navigation to a "helmbay" address');
    expect(await app.evaluate('location.href')).toBe('helmbay://app/');
    expect(await app.bridge('app.name')).toBe('HELMBAY');
  });
});
