// The console's own account and setup clients against tavrune-sim: every answer of the sim must
// pass the console's strict readers (entity images, Skerrit records, profiles in each spelling,
// Torquel badges, deck setups and their conflicts).
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { createAccountClient } from '../../ui/src/session/accountApi';
import type { DeckSetup } from '../../ui/src/setup/deckSetup';
import { createSetupClient, SetupServiceError } from '../../ui/src/setup/setupClient';
import { simAvailable, startSim, type RunningSim } from '../lib/sim';

describe.skipIf(!simAvailable())("the console's clients against tavrune-sim", () => {
  let sim: RunningSim;
  const fetchLike = (url: string, init: RequestInit) => fetch(url, init);

  beforeAll(async () => {
    sim = await startSim();
  });
  afterAll(async () => {
    await sim.stop();
  });

  const account = () =>
    createAccountClient({
      baseUrl: `${sim.origin}/account`,
      storage: { scheme: 'http', domain: `localhost:${String(sim.port)}` },
      fetch: fetchLike,
    });
  const setup = () => createSetupClient({ baseUrl: () => `${sim.origin}/setup`, fetch: fetchLike });

  it.each([
    ['op-vessa-trane', 'Vessa Trane', true],
    ['op-orrin-kade', 'Orrin Kade', true],
    ['op-mabli-quist', 'Mabli Quist', false],
    ['op-guest', 'Field Guest', false],
  ])('reads the profile of %s', async (subject, name, hasBadge) => {
    const token = await sim.token(subject);
    const profile = await account().fetchProfile(token);
    expect(profile.supertokens_id).toBe(subject);
    expect(profile.name).toBe(name);
    if (hasBadge) {
      expect(profile.activeTorquelId).toMatch(/^[0-9a-f-]{36}$/);
      const badge = await account().fetchTorquel(profile.activeTorquelId ?? '');
      expect(badge?.pixels).toHaveLength(4096);
    } else {
      expect(profile.activeTorquelId ?? null).toBeNull();
    }
  });

  it('reads the Skerrit list with its varied spellings, pictures and probes', async () => {
    const token = await sim.token('op-vessa-trane');
    const records = await account().fetchSkerrits(token);
    const byId = new Map(records.map((r) => [r.id, r]));
    expect([...byId.keys()].sort()).toEqual([
      'SKR-1851',
      'SKR-2041',
      'SKR-3307',
      'SKR-4410',
      'SKR-5120',
      'SKR-6002',
    ]);
    expect(byId.get('SKR-2041')).toMatchObject({
      name: 'IRONWAKE',
      accessBasis: 'operator',
      availability: 'online',
    });
    expect(byId.get('SKR-3307')?.accessBasis).toBe('operator');
    expect(byId.get('SKR-4410')).toMatchObject({
      accessBasis: 'registrar',
      availability: 'offline',
    });
    const rented = byId.get('SKR-5120');
    expect(rented).toMatchObject({ accessBasis: 'renter', accessDetail: 'WEEKLY LEASE' });
    expect(rented?.leaseId).toBeTruthy();
    expect(Date.parse(rented?.expiresAt ?? '')).toBeGreaterThan(Date.now());
    for (const r of records)
      expect(r.image?.url).toContain(`.localhost:${String(sim.port)}/storage/`);

    await sim.setPresence('SKR-6002', 'online');
    const probed = await account().probeStatus(records);
    expect(probed.find((r) => r.id === 'SKR-6002')?.availability).toBe('online');
  });

  it('loads, saves and meets a conflict on a deck setup', async () => {
    const vessa = await sim.token('op-vessa-trane');
    const snapshot = await setup().load('SKR-6002', vessa);
    expect(snapshot.setup).toBeNull();
    expect(snapshot.canEdit).toBe(true);
    expect(snapshot.boardPreset).toBe('skerrit_s3_cam');
    expect(snapshot.profiles.map((p) => p.id)).toContain('motion.forward');

    const draft: DeckSetup = {
      revision: 0,
      servoWidget: 'native',
      bindings: { 'motion.forward': 'motion.forward' },
      shortcuts: [],
    };
    const saved = await setup().save('SKR-6002', vessa, 0, draft);
    expect(saved.revision).toBe(1);
    expect(saved.bindings).toEqual({ 'motion.forward': 'motion.forward' });

    // Another operator of the same Skerrit saves first; the stale save gets the latest setup.
    const mabli = await sim.token('op-mabli-quist');
    await setup().save('SKR-6002', mabli, 1, draft);
    const conflict = await setup()
      .save('SKR-6002', vessa, 1, draft)
      .catch((e: unknown) => e);
    expect(conflict).toBeInstanceOf(SetupServiceError);
    expect((conflict as SetupServiceError).reason).toBe('conflict');
    expect((conflict as SetupServiceError).latest?.revision).toBe(2);

    const orrin = await sim.token('op-orrin-kade');
    const forbidden = await setup()
      .load('SKR-6002', orrin)
      .catch((e: unknown) => e);
    expect((forbidden as SetupServiceError).reason).toBe('forbidden');
  });
});
