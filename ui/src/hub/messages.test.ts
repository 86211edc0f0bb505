import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it, vi } from 'vitest';

import { FakeHubSocket } from './fakeHubSocket';
import {
  emitHub,
  IGNORED,
  INBOUND,
  isGatedEvent,
  isOutboundEvent,
  listenHub,
  OUTBOUND,
} from './messages';

describe('the outbound message set', () => {
  it('gates exactly the commands that act on the Skerrit', () => {
    const gated = Object.values(OUTBOUND)
      .filter((m) => isGatedEvent(m.name))
      .map((m) => m.name)
      .sort();
    expect(gated).toEqual(
      [
        'audio:volume',
        'cockpit_command',
        'control_command',
        'lanyx:exec',
        'lanyx:menu.get',
        'lanyx:payment.claim',
        'lanyx:payment.init',
        'lanyx:request',
        'lanyx:request.respond',
        'profile_command',
        'video:open',
        'video:signal',
      ].sort(),
    );
    for (const name of ['auth_cockpit', 'time:sync', 'video:discover', 'video:close']) {
      expect(isOutboundEvent(name), name).toBe(true);
      expect(isGatedEvent(name), name).toBe(false);
    }
  });

  it('knows nothing outside the message set', () => {
    for (const name of ['lanyx:unknown', 'skerrit_status', 'ping', '']) {
      expect(isOutboundEvent(name), name).toBe(false);
    }
  });

  it('sends by table entry under the wire name', () => {
    const socket = new FakeHubSocket();
    emitHub(socket, OUTBOUND.authCockpit, { skerrit_id: 'SK-1' });
    emitHub(socket, OUTBOUND.videoDiscover);
    expect(socket.sent).toEqual([
      { event: 'auth_cockpit', args: [{ skerrit_id: 'SK-1' }] },
      { event: 'video:discover', args: [] },
    ]);
  });
});

describe('inbound parsers', () => {
  it.each([
    ['online', { skerrit_id: 'SK-1', status: 'online' }, { online: true, status: 'online' }],
    ['offline', { skerrit_id: 'SK-1', status: 'offline' }, { online: false, status: 'offline' }],
    ['a number', { skerrit_id: 'SK-1', status: 3 }, { online: false, status: '3' }],
    ['no status', { skerrit_id: 'SK-1' }, { online: false, status: '""' }],
  ])('skerrit_status with %s', (_, raw, expected) => {
    expect(INBOUND.skerritStatus.parse(raw)).toMatchObject({ skerritId: 'SK-1', ...expected });
  });

  it.each([null, 'SK-1', { status: 'online' }, { skerrit_id: 7, status: 'online' }])(
    'ignores skerrit_status %j',
    (raw) => {
      expect(INBOUND.skerritStatus.parse(raw)).toBe(IGNORED);
    },
  );

  it.each([
    [{ status: 'success' }, 'success'],
    [{ status: 'pending' }, 'pending'],
    [{ status: 'denied' }, 'refused'],
    [{ status: 1 }, 'refused'],
    [null, 'refused'],
  ])('auth_state %j reads as %s (a malformed one refuses, it is never ignored)', (raw, status) => {
    expect(INBOUND.authState.parse(raw)).toBe(status);
  });

  it('delivers a lease state that breaks a rule as null, so that control is dropped', () => {
    expect(INBOUND.leaseState.parse({ protocolVersion: 2 })).toBeNull();
    expect(INBOUND.leaseState.parse(undefined)).toBeNull();
  });

  it.each([
    [
      { profile_id: 'p', success: true },
      { profileId: 'p', success: true, error: null },
    ],
    [
      { profile_id: 4, success: false, error: 'BUSY' },
      { profileId: '4', success: false, error: 'BUSY' },
    ],
    [
      { profile_id: 'p', success: 'yes', error: '' },
      { profileId: 'p', success: false, error: null },
    ],
    [{ profile_id: '' }, IGNORED],
    [{ profile_id: null }, IGNORED],
    ['p', IGNORED],
  ])('hardware_profile_result %j', (raw, expected) => {
    expect(INBOUND.hardwareProfileResult.parse(raw)).toEqual(expected);
  });

  it.each([
    [{ skerrit_id: 'SK-1', board_preset: 'p4', rules: [{ id: 'a' }] }, 'p4', [{ id: 'a' }]],
    [{ skerrit_id: 'SK-1', board_preset: '', rules: 'x' }, null, []],
  ])('hardware_profiles %j', (raw, boardPreset, rules) => {
    expect(INBOUND.hardwareProfiles.parse(raw)).toEqual({ skerritId: 'SK-1', boardPreset, rules });
  });

  it('reads a telemetry message into its containers and ignores one without any', () => {
    expect(INBOUND.telemetry.parse({ seq: 1, battery_percent: 50 })).not.toBe(IGNORED);
    expect(INBOUND.skerritTelemetry.parse('noise')).toBe(IGNORED);
  });

  it.each([
    [new Error('xhr poll error'), 'xhr poll error'],
    [{ message: 'refused' }, 'refused'],
    ['plain', 'plain'],
  ])('connect_error %j reads as its message', (raw, message) => {
    expect(INBOUND.connectError.parse(raw)).toBe(message);
  });
});

describe('listenHub', () => {
  it('hands parsed payloads to the handlers, skips ignored ones, and stops when told', () => {
    const socket = new FakeHubSocket();
    const status = vi.fn();
    const result = vi.fn();
    let live = true;
    const stop = listenHub(
      socket,
      { skerritStatus: status, hardwareProfileResult: result },
      () => live,
    );

    socket.hub('skerrit_status', { skerrit_id: 'SK-1', status: 'online' });
    socket.hub('skerrit_status', 'garbage');
    socket.hub('hardware_profile_result', { profile_id: 'p', success: true });
    expect(status).toHaveBeenCalledTimes(1);
    expect(status).toHaveBeenCalledWith(
      expect.objectContaining({ skerritId: 'SK-1', online: true }),
    );
    expect(result).toHaveBeenCalledWith({ profileId: 'p', success: true, error: null });

    live = false;
    socket.hub('skerrit_status', { skerrit_id: 'SK-1', status: 'offline' });
    expect(status).toHaveBeenCalledTimes(1);

    live = true;
    stop();
    expect(socket.listenerCount('skerrit_status')).toBe(0);
    expect(socket.listenerCount('hardware_profile_result')).toBe(0);
  });
});

describe('hub event names', () => {
  // Names with `_` or `:` are unmistakably wire names; plain words (`connect`, `telemetry`) are
  // left out because the same words name other things (a data channel, a nested member). Only
  // string literals count: comments may name an event.
  const wireNames = [...Object.values(OUTBOUND), ...Object.values(INBOUND)]
    .map((m) => m.name)
    .filter((name) => /[_:]/.test(name));
  const here = dirname(fileURLToPath(import.meta.url));
  const src = join(here, '..');

  function productionFiles(dir: string): string[] {
    return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
      const path = join(dir, entry.name);
      if (entry.isDirectory()) return entry.name === 'testing' ? [] : productionFiles(path);
      if (!/\.tsx?$/.test(entry.name) || /\.test\.tsx?$/.test(entry.name)) return [];
      // Test fixtures (fakeHubSocket.ts, testPanel.ts) play the hub and spell its wire names.
      return /^(fake|test)[A-Z]/.test(entry.name) ? [] : [path];
    });
  }

  it('are spelled only in the message table', () => {
    const table = join(here, 'messages.ts');
    const found: string[] = [];
    for (const file of productionFiles(src)) {
      if (file === table) continue;
      const text = readFileSync(file, 'utf8');
      for (const name of wireNames) {
        if (['"', "'"].some((q) => text.includes(`${q}${name}${q}`))) {
          found.push(`${relative(src, file)}: ${name}`);
        }
      }
    }
    expect(wireNames).toContain('profile_command');
    expect(found).toEqual([]);
  });
});
