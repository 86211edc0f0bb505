import fc from 'fast-check';
import { describe, expect, it } from 'vitest';

import {
  applyReadings,
  EMPTY_READINGS,
  normaliseTelemetry,
  type NormalisedTelemetry,
  type TelemetryReadings,
} from './telemetry';

// Telemetry arrives from firmwares that spell and nest readings their own way, and from anyone
// who can reach the hub. Whatever arrives, the HUD gets readings in range or no reading at all.

const KEYS = [
  'temperature',
  'temp_c',
  'current_a',
  'power.current',
  'voltage',
  'battery.voltage',
  'charging',
  'battery.charging',
  'battery_segments',
  'battery.bars',
  'battery_percent',
  'battery.level',
  'wifi_rssi_dbm',
  'network.rssi',
  'network.connected',
  'wifi_connected',
  'lanyx.advertising',
  'seq',
];

const value = fc.oneof(
  fc.double(),
  fc.integer({ min: -200, max: 200 }),
  fc.constantFrom(0, 1, -1, 10.6, 12.6, 100, -150, -149.5, 1e308, -0),
  fc.constantFrom('0', '1', 'true', 'false', ' 42 ', '-70', 'NaN', 'Infinity', '', '1e3', '0x10'),
  fc.boolean(),
  fc.constant(null),
  fc.anything({ maxDepth: 1 }),
);

/** A flat set of readings under known names (dotted names become nested objects). */
const readings = fc.dictionary(fc.constantFrom(...KEYS), value, { maxKeys: 8 }).map((flat) => {
  const out: Record<string, unknown> = {};
  for (const [key, v] of Object.entries(flat)) {
    const [head, tail] = key.split('.') as [string, string | undefined];
    if (tail === undefined) {
      out[head] = v;
    } else {
      const inner = (
        typeof out[head] === 'object' && out[head] !== null ? out[head] : {}
      ) as Record<string, unknown>;
      inner[tail] = v;
      out[head] = inner;
    }
  }
  return out;
});

/** A message: readings at the top and in the nested containers firmwares use. */
const message = fc
  .record(
    {
      top: readings,
      telemetry: readings,
      metrics: readings,
      data: fc.oneof(readings, fc.anything({ maxDepth: 2 })),
    },
    { requiredKeys: ['top'] },
  )
  .map(({ top, ...nested }) => ({ ...top, ...nested }));

function checkInRange(out: NormalisedTelemetry): void {
  for (const key of Object.keys(out)) expect(Object.keys(EMPTY_READINGS)).toContain(key);
  const numbers = [out.temperature, out.currentA, out.voltageV, out.batterySegments];
  for (const n of numbers) if (n !== undefined) expect(Number.isFinite(n)).toBe(true);
  if (out.currentA !== undefined) expect(out.currentA).toBeGreaterThanOrEqual(0);
  if (out.voltageV !== undefined) expect(out.voltageV).toBeGreaterThanOrEqual(0);
  if (out.batterySegments !== undefined) {
    expect(Number.isInteger(out.batterySegments)).toBe(true);
    expect(out.batterySegments).toBeGreaterThanOrEqual(0);
    expect(out.batterySegments).toBeLessThanOrEqual(10);
  }
  if (out.networkRssiDbm !== undefined && out.networkRssiDbm !== null) {
    expect(out.networkRssiDbm).toBeGreaterThan(-150);
    expect(out.networkRssiDbm).toBeLessThanOrEqual(0);
  }
  for (const flag of [out.charging, out.networkConnected, out.beaconAdvertising]) {
    if (flag !== undefined) expect(typeof flag).toBe('boolean');
  }
}

describe('telemetry normalisation', () => {
  it('gives only known readings, each in range, for any message', () => {
    let found = 0;
    fc.assert(
      fc.property(fc.oneof({ weight: 4, arbitrary: message }, fc.anything()), (raw) => {
        const out = normaliseTelemetry(raw);
        found += Object.keys(out).length;
        checkInRange(out);
      }),
      { numRuns: 3000 },
    );
    expect(found).toBeGreaterThan(0);
  });

  it('reads the same whether a firmware nests the readings or not', () => {
    fc.assert(
      fc.property(readings, fc.constantFrom('telemetry', 'metrics', 'data'), (flat, member) => {
        expect(normaliseTelemetry({ [member]: flat })).toEqual(normaliseTelemetry(flat));
      }),
      { numRuns: 1000 },
    );
  });

  it('reads a number sent as decimal text as the number itself', () => {
    fc.assert(
      fc.property(
        fc.constantFrom('temperature', 'current_a', 'voltage', 'battery_percent', 'wifi_rssi_dbm'),
        fc.double({ min: -200, max: 200, noNaN: true }),
        (key, n) => {
          // Number(String(n)) is n itself, except that -0 is written as "0".
          expect(normaliseTelemetry({ [key]: ` ${String(n)} ` })).toEqual(
            normaliseTelemetry({ [key]: Number(String(n)) }),
          );
        },
      ),
    );
  });

  it('applying the same readings twice changes nothing the second time', () => {
    const current = fc
      .tuple(message, message)
      .map(([a, b]) =>
        applyReadings(applyReadings(EMPTY_READINGS, normaliseTelemetry(a)), normaliseTelemetry(b)),
      );
    fc.assert(
      fc.property(current, message, (state: TelemetryReadings, raw) => {
        const update = normaliseTelemetry(raw);
        const once = applyReadings(state, update);
        expect(applyReadings(once, update)).toBe(once);
        // What the message did not carry keeps its value (a lost network clears the signal);
        // readings compare as the HUD shows them, so 0 and -0 are the same reading.
        for (const key of Object.keys(state) as (keyof TelemetryReadings)[]) {
          const expected =
            update[key] !== undefined
              ? update[key]
              : key === 'networkRssiDbm' && update.networkConnected === false
                ? null
                : state[key];
          expect(once[key] === expected, key).toBe(true);
        }
      }),
      { numRuns: 1000 },
    );
  });
});
