// tavrune-sim as a browser page and the console's scripts meet it: CORS for loopback pages,
// the sign-in redirect, scenario files and flags, a shared signing key, redacted request logs.
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { sessionHeaders, simAvailable, startSim, type RunningSim } from '../lib/sim';

const PAGE_ORIGIN = 'http://127.0.0.1:1420';

interface Envelope<T> {
  success: boolean;
  data: T;
  error?: { message: string };
}

describe.skipIf(!simAvailable())('tavrune-sim over HTTP', () => {
  let sim: RunningSim;
  let dir: string;

  beforeAll(async () => {
    dir = mkdtempSync(path.join(tmpdir(), 'sim-e2e-'));
    sim = await startSim({ logRequests: true });
  });
  afterAll(async () => {
    await sim.stop();
    rmSync(dir, { recursive: true, force: true });
  });

  it('lets a loopback page call the account API with a bearer token', async () => {
    const preflight = await fetch(`${sim.origin}/account/v1/me/devices`, {
      method: 'OPTIONS',
      headers: {
        Origin: PAGE_ORIGIN,
        'Access-Control-Request-Method': 'GET',
        'Access-Control-Request-Headers': 'authorization,rid,st-auth-mode',
      },
    });
    expect(preflight.status).toBe(204);
    expect(preflight.headers.get('access-control-allow-origin')).toBe(PAGE_ORIGIN);
    expect(preflight.headers.get('access-control-allow-headers')).toBe(
      'authorization,rid,st-auth-mode',
    );

    const token = await sim.token('op-vessa-trane');
    const devices = await fetch(`${sim.origin}/account/v1/me/devices`, {
      headers: {
        Origin: PAGE_ORIGIN,
        Authorization: `Bearer ${token}`,
        rid: 'session',
        'st-auth-mode': 'header',
      },
    });
    expect(devices.status).toBe(200);
    expect(devices.headers.get('access-control-allow-origin')).toBe(PAGE_ORIGIN);
    expect(devices.headers.get('access-control-allow-credentials')).toBe('true');

    const foreign = await fetch(`${sim.origin}/account/v1/health`, {
      headers: { Origin: 'https://elsewhere.example' },
    });
    expect(foreign.headers.get('access-control-allow-origin')).toBeNull();
  });

  it('returns a sign-in to a loopback page with token and state, and hides secrets in its log', async () => {
    const state = 'c'.repeat(64);
    const form = new URLSearchParams({
      subject: 'op-mabli-quist',
      auth_redirect: `${PAGE_ORIGIN}/`,
      state,
    });
    const answer = await fetch(`${sim.origin}/signin/choose`, {
      method: 'POST',
      body: form,
      redirect: 'manual',
    });
    expect(answer.status).toBe(303);
    const back = new URL(answer.headers.get('location') ?? '');
    expect(back.origin).toBe(PAGE_ORIGIN);
    expect(back.searchParams.get('state')).toBe(state);
    const token = back.searchParams.get('token') ?? '';
    expect(token.split('.')).toHaveLength(3);

    const profile = await fetch(`${sim.origin}/account/v1/auth/profile`, {
      headers: sessionHeaders(token),
    });
    const body = (await profile.json()) as Envelope<{
      needsOnboarding?: boolean;
      user?: { name: string };
    }>;
    expect(body.data.needsOnboarding).toBe(true);
    expect(body.data.user?.name).toBe('Mabli Quist');

    // A picture link: its signature never reaches the log.
    const devices = (await (
      await fetch(`${sim.origin}/account/v1/me/devices`, {
        headers: sessionHeaders(token),
      })
    ).json()) as Envelope<{ devices: { image: { url: string } }[] }>;
    const image = new URL(devices.data.devices[0].image.url);
    const picture = await fetch(`${sim.origin}${image.pathname}${image.search}`);
    expect(picture.status).toBe(200);
    const sig = image.searchParams.get('sig') ?? '';
    await expect.poll(() => sim.stderr()).toContain('/storage/skerrits/');
    expect(sim.stderr()).toContain('sig=***');
    expect(sim.stderr()).not.toContain(sig);
    expect(sim.stderr()).not.toContain(token);
  });

  it('serves a scenario file with a shifted clock and injected faults', async () => {
    const file = path.join(dir, 'three.json');
    writeFileSync(
      file,
      JSON.stringify({
        operators: [{ subject: 'op-one', name: 'One' }],
        skerrits: ['A', 'B', 'C'].map((s) => ({
          id: `SKR-${s}`,
          access: [{ operator: 'op-one', roles: ['operator'] }],
        })),
      }),
    );
    const other = await startSim({
      scenario: file,
      args: ['--clock-shift', '1d', '--fault', 'GET /account/v1/device/SKR-B/status drop'],
    });
    try {
      const health = (await (await fetch(`${other.origin}/account/v1/health`)).json()) as Envelope<{
        serverTime: string;
      }>;
      const shift = Date.parse(health.data.serverTime) - Date.now();
      expect(shift).toBeGreaterThan(86_400_000 - 60_000);
      expect(shift).toBeLessThan(86_400_000 + 60_000);

      const token = await other.token('op-one');
      const list = (await (
        await fetch(`${other.origin}/account/v1/me/devices`, {
          headers: sessionHeaders(token),
        })
      ).json()) as Envelope<{ devices: unknown[] }>;
      expect(list.data.devices).toHaveLength(3);
      await expect(fetch(`${other.origin}/account/v1/device/SKR-B/status`)).rejects.toThrow();
      expect((await fetch(`${other.origin}/account/v1/device/SKR-A/status`)).status).toBe(200);
    } finally {
      await other.stop();
    }
  });

  it('accepts its tokens across runs that share a signing key file, and no others', async () => {
    const keyFile = path.join(dir, 'signing.key');
    writeFileSync(keyFile, 'a-shared-signing-key-for-two-runs\n');
    const first = await startSim({ args: ['--signing-key-file', keyFile] });
    const second = await startSim({ env: { TAVRUNE_SIM_SIGNING_KEY_FILE: keyFile } });
    try {
      const token = await first.token('op-vessa-trane');
      const profile = (url: string) =>
        fetch(`${url}/account/v1/auth/profile`, { headers: sessionHeaders(token) });
      expect((await profile(second.origin)).status).toBe(200);
      expect((await profile(sim.origin)).status).toBe(401);
      expect(first.stderr() + second.stderr()).not.toContain('a-shared-signing-key');
    } finally {
      await first.stop();
      await second.stop();
    }
  });
});
