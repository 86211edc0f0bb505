// The control hub over HTTP long-polling from the real Shell's page (origin helmbay://app), the
// console's fall-back when WebSocket is not available: every poll and post is a cross-origin
// request from the Shell's own origin and must pass the hub's CORS answers.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { ShellApp, helmbayBuilt } from '../lib/shellApp';
import { simAvailable, startSim, type RunningSim } from '../lib/sim';

const require = createRequire(import.meta.url);
const ready = helmbayBuilt() && simAvailable();

interface PollingOutcome {
  origin: string;
  error: string | null;
  transport?: string;
  protocolVersion?: unknown;
  authStatus?: unknown;
}

describe.skipIf(!ready)(
  'the hub over long-polling from the Shell (needs helmbay and tavrune-sim built)',
  () => {
    let sim: RunningSim;
    let app: ShellApp;

    beforeAll(async () => {
      sim = await startSim();
      app = await ShellApp.start({ env: { HELMBAY_SERVICE_ORIGIN: sim.origin } });
    });

    afterAll(async () => {
      await app.stop();
      await sim.stop();
    });

    it('connects with the console options, syncs the clock and authenticates a cockpit', async () => {
      const bundle = readFileSync(
        path.join(
          path.dirname(require.resolve('socket.io-client/package.json')),
          'dist',
          'socket.io.min.js',
        ),
        'utf8',
      );
      await app.page.waitFor(`document.readyState === 'complete' || undefined`, 20_000);
      await app.evaluate(`${bundle}\n;typeof io`);
      const token = await sim.token('op-vessa-trane');
      const outcome = await app.evaluate<PollingOutcome>(`new Promise((resolve) => {
      const socket = io(${JSON.stringify(sim.origin)}, {
        transports: ['polling'],
        withCredentials: true,
        auth: { accessToken: ${JSON.stringify(token)} },
        forceNew: true,
        reconnection: false,
        timeout: 10000,
      });
      const done = (result) => { socket.disconnect(); resolve({ origin: location.origin, ...result }); };
      socket.on('connect_error', (e) => done({ error: 'connect_error: ' + (e && e.message) }));
      socket.on('connect', () => {
        socket.timeout(10000).emit('time:sync', {}, (err, ack) => {
          if (err) return done({ error: 'time:sync: ' + err.message });
          socket.once('auth_state', (state) => done({
            error: null,
            transport: socket.io.engine.transport.name,
            protocolVersion: ack && ack.protocolVersion,
            authStatus: state && state.status,
          }));
          socket.emit('auth_cockpit', { skerrit_id: 'SKR-2041' });
        });
      });
    })`);
      expect(outcome).toEqual({
        origin: 'helmbay://app',
        error: null,
        transport: 'polling',
        protocolVersion: 1,
        authStatus: 'success',
      });
    });
  },
);
