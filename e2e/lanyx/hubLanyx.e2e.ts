// The simulator's Lanyx devices as a cockpit reaches them through the hub: scans heard where the
// Skerrit stands, menus and executions, payments paid from outside, hails, chat requests, the
// beacon in telemetry, and the refusal of every Lanyx request without a live lease.
import path from 'node:path';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import type { Socket } from 'socket.io-client';
import {
  cockpitSocket,
  connected,
  next,
  nextMatching,
  type LeaseState,
  type RecordEntry,
} from '../hub/hubFixture';
import { simAvailable, startSim, type RunningSim } from '../lib/sim';

const SKERRIT = 'SKR-2041';
const KIOSK = 'KSK-0413';

interface RosterDevice {
  id: string;
  name?: string;
  rssi: number;
}

describe.skipIf(!simAvailable())('Lanyx devices at the hub', () => {
  let sim: RunningSim;
  const tokens: Record<string, string> = {};
  const open: Socket[] = [];

  beforeAll(async () => {
    sim = await startSim({
      scenario: path.join(import.meta.dirname, 'lanyx-scenario.json'),
      args: ['--hub-lease-interval', '300'],
    });
    for (const subject of ['op-vessa-trane', 'op-orrin-kade'])
      tokens[subject] = await sim.token(subject);
  });
  afterEach(async () => {
    for (const s of open.splice(0)) s.disconnect();
    await sim.control('DELETE', '/lanyx/faults');
  });
  afterAll(async () => {
    await sim.stop();
  });

  /** A cockpit on the Skerrit; with `control` it waits until it holds a live lease. */
  async function cockpit(subject: string, control: boolean): Promise<Socket> {
    const socket = cockpitSocket(sim.origin, tokens[subject]);
    open.push(socket);
    await connected(socket);
    const lease = control
      ? nextMatching<LeaseState>(socket, 'lease_state', (l) => l.canControl)
      : next<LeaseState>(socket, 'lease_state');
    socket.emit('auth_cockpit', { skerrit_id: SKERRIT });
    await lease;
    return socket;
  }

  async function ask<T>(socket: Socket, event: string, payload: unknown, answer: string) {
    const reply = next<T>(socket, answer);
    socket.emit(event, payload);
    return reply;
  }

  it('lists the devices in reach after the scan delay, with a signal that follows the Skerrit', async () => {
    const s = await cockpit('op-vessa-trane', true);
    const confirmed = next<{ success: boolean; message: string }>(s, 'ble_action_result');
    const roster = next<RosterDevice[]>(s, 'ble_roster');
    s.emit('control_command', { type: 'system', action: 'ble_scan' });
    expect(await confirmed).toEqual({ success: true, message: 'BLE SCAN STARTED' });
    const near = await roster;
    expect(near.map((d) => d.id)).toEqual([KIOSK, 'LCK-2210', 'b4:e6:2d:91:0c:11']);
    expect(near[0]).toMatchObject({ name: 'QUAY KIOSK' });
    expect(near[2]).not.toHaveProperty('name');

    // Drive over to the locker: it is now the strongest.
    const { skerrit } = await sim.control<{ skerrit: { x: number; y: number } }>(
      'GET',
      `/hub/skerrits/${SKERRIT}`,
    );
    await sim.control('POST', `/hub/skerrits/${SKERRIT}/place`, { x: skerrit.x - 8, y: skerrit.y });
    const moved = ask<RosterDevice[]>(
      s,
      'control_command',
      { type: 'system', action: 'ble_scan' },
      'ble_roster',
    );
    const there = await moved;
    expect(there[0].id).toBe('LCK-2210');
    expect(there.find((d) => d.id === KIOSK)!.rssi).toBeLessThan(near[0].rssi);
    await sim.control('POST', `/hub/skerrits/${SKERRIT}/place`, skerrit);
  });

  it('refuses every Lanyx request of a cockpit without a live lease, and records why', async () => {
    await cockpit('op-vessa-trane', true);
    const watcher = await cockpit('op-orrin-kade', false);
    const scan = await ask<{ success: boolean; message: string }>(
      watcher,
      'control_command',
      { type: 'system', action: 'ble_scan' },
      'ble_action_result',
    );
    expect(scan).toEqual({ success: false, message: 'NO CONTROL' });
    const error = await ask<{ code: string; target_id: string }>(
      watcher,
      'lanyx:exec',
      { target_id: KIOSK, item_id: 'kiosk.lights.deck', value: true },
      'lanyx:error',
    );
    expect(error).toEqual({ code: 'NO CONTROL', target_id: KIOSK });
    const record = await sim.control<{ entries: RecordEntry[] }>(
      'GET',
      `/hub/skerrits/${SKERRIT}/record`,
    );
    const exec = record.entries.filter((e) => e.event === 'lanyx:exec').at(-1);
    expect(exec?.result).toBe('NO CONTROL');
  });

  it('executes a toggle and pushes the changed menu', async () => {
    const s = await cockpit('op-vessa-trane', true);
    const menu = await ask<{ target_id: string; menu: { menuVersion: string } }>(
      s,
      'lanyx:menu.get',
      { target_id: KIOSK },
      'lanyx:menu',
    );
    expect(menu.target_id).toBe(KIOSK);
    const updated = next<{ menu: { items: { children?: { interaction: unknown }[] }[] } }>(
      s,
      'lanyx:menu.updated',
    );
    const result = await ask(
      s,
      'lanyx:exec',
      { target_id: KIOSK, item_id: 'kiosk.lights.deck', value: true },
      'lanyx:result',
    );
    expect(result).toEqual({
      target_id: KIOSK,
      item_id: 'kiosk.lights.deck',
      success: true,
      lines: ['[OK] DECK LAMP // ON'],
    });
    expect((await updated).menu.items[0].children![0].interaction).toEqual({
      kind: 'toggle',
      currentValue: true,
    });
    // Switch it back for the other cases.
    await ask(
      s,
      'lanyx:exec',
      { target_id: KIOSK, item_id: 'kiosk.lights.deck', value: false },
      'lanyx:result',
    );
  });

  it('claims a payment only after it was paid through the control endpoint', async () => {
    const s = await cockpit('op-vessa-trane', true);
    const ready = await ask<{
      payment_intent: { id: string; qrPayload: string; amountCents: number };
    }>(s, 'lanyx:payment.init', { target_id: KIOSK, item_id: 'kiosk.tea' }, 'lanyx:payment.ready');
    const intent = ready.payment_intent;
    expect(intent.amountCents).toBe(450);
    expect(intent.qrPayload).toContain(intent.id);
    const claim = { payment_intent_id: intent.id, target_id: KIOSK };
    expect(await ask(s, 'lanyx:payment.claim', claim, 'lanyx:payment.claimed')).toEqual({
      payment_intent_id: intent.id,
      success: false,
      state: 'pending',
    });
    await sim.control('POST', `/lanyx/payments/${intent.id}/pay`);
    const refreshed = next(s, 'lanyx:menu.updated');
    expect(await ask(s, 'lanyx:payment.claim', claim, 'lanyx:payment.claimed')).toEqual({
      payment_intent_id: intent.id,
      success: true,
      state: 'claimed',
    });
    await refreshed;
  });

  it('resolves a hail after its delay, and acknowledges the answer to a chat request', async () => {
    const s = await cockpit('op-vessa-trane', true);
    const sent = await ask<{ request_id: string }>(
      s,
      'lanyx:request',
      { target_device_id: KIOSK, kind: 'chat' },
      'lanyx:request.sent',
    );
    expect(await next(s, 'lanyx:request.resolved')).toEqual({
      request_id: sent.request_id,
      accepted: true,
    });

    const incoming = next<{ request_id: string; sender_device_id: string; kind: string }>(
      s,
      'lanyx:request.incoming',
    );
    const started = await sim.control<{ request_id: string }>(
      'POST',
      `/lanyx/skerrits/${SKERRIT}/chat`,
      { sender_device_id: 'LCK-2210' },
    );
    expect(await incoming).toEqual({
      request_id: started.request_id,
      sender_device_id: 'LCK-2210',
      kind: 'chat',
    });
    expect(
      await ask(
        s,
        'lanyx:request.respond',
        { request_id: started.request_id, accepted: true },
        'lanyx:request.ack',
      ),
    ).toEqual({ request_id: started.request_id, status: 'accepted' });
  });

  it('answers nothing to a silenced request and bends menus on demand', async () => {
    const s = await cockpit('op-vessa-trane', true);
    await sim.control('POST', '/lanyx/faults', { silence: ['lanyx:menu.get'] });
    const menus: unknown[] = [];
    s.on('lanyx:menu', (m: unknown) => menus.push(m));
    s.emit('lanyx:menu.get', { target_id: KIOSK });
    // Answers come in order: once the next request is answered, the silenced one never will be.
    await ask(
      s,
      'lanyx:payment.init',
      { target_id: KIOSK, item_id: 'kiosk.tea' },
      'lanyx:payment.ready',
    );
    expect(menus).toEqual([]);
    s.off('lanyx:menu');
    await sim.control('POST', '/lanyx/faults', { silence: [], menu: 'wrong_device' });
    const menu = await ask<{ menu: { device: { id: string } } }>(
      s,
      'lanyx:menu.get',
      { target_id: KIOSK },
      'lanyx:menu',
    );
    expect(menu.menu.device.id).not.toBe(KIOSK);
  });

  it('reports the beacon in telemetry as the control endpoint sets it', async () => {
    const s = await cockpit('op-vessa-trane', true);
    const beacon = (t: Record<string, unknown>) =>
      JSON.stringify(t).match(/"advertising":"?(true|false)/)?.[1];
    await nextMatching<Record<string, unknown>>(
      s,
      'skerrit_telemetry',
      (t) => beacon(t) === 'true',
    );
    await sim.control('POST', `/lanyx/skerrits/${SKERRIT}/beacon`, { advertising: false });
    await nextMatching<Record<string, unknown>>(
      s,
      'skerrit_telemetry',
      (t) => beacon(t) === 'false',
    );
    await sim.control('POST', `/lanyx/skerrits/${SKERRIT}/beacon`, { advertising: true });
  });
});
