import { describe, expect, it } from 'vitest';

import {
  applyReadings,
  EMPTY_READINGS,
  newSequenceTracker,
  normaliseTelemetry,
  observeSequence,
  telemetryContainers,
  telemetrySkerritId,
  type NormalisedTelemetry,
} from './telemetry';

describe('normaliseTelemetry', () => {
  it.each<[string, unknown, NormalisedTelemetry]>([
    ['a temperature as text', { temperature: '21.5' }, { temperature: 21.5 }],
    ['a blank temperature', { temperature: ' ' }, {}],
    ['a half-numeric text', { temperature: '21.5C' }, {}],
    [
      'path order beats container order',
      { temp: 30, data: { temperature: 20 } },
      { temperature: 20 },
    ],
    ['a nested container', { metrics: { telemetry: { temp_c: -4 } } }, { temperature: -4 }],
    // The first alias that converts decides; a negative value is then dropped, not skipped.
    ['a negative current is dropped', { current_a: -0.2, amps: 0.5 }, {}],
    ['a negative voltage is dropped', { voltage: -1 }, {}],
    ['12.0 V is 70 %, seven cells', { voltage: 12 }, { voltageV: 12, batterySegments: 7 }],
    ['12.1 V is 75 %, eight cells', { voltage: 12.1 }, { voltageV: 12.1, batterySegments: 8 }],
    ['current under power', { power: { current_a: '1.25' } }, { currentA: 1.25 }],
    [
      'a voltage alone estimates the battery',
      { battery: { voltage: 11.6 } },
      { voltageV: 11.6, batterySegments: 5 },
    ],
    ['an empty battery by voltage', { vbat: 10 }, { voltageV: 10, batterySegments: 0 }],
    ['a full battery by voltage', { vbat: 13 }, { voltageV: 13, batterySegments: 10 }],
    ['half a percent is one segment', { battery_percent: 0.5 }, { batterySegments: 1 }],
    ['zero percent is no segment', { battery_percent: 0 }, { batterySegments: 0 }],
    [
      'percent beats voltage',
      { battery_percent: 95, voltage: 10.6 },
      { voltageV: 10.6, batterySegments: 10 },
    ],
    ['segments are clamped', { battery_segments: 12 }, { batterySegments: 10 }],
    ['segments are rounded', { battery: { bars: 4.5 } }, { batterySegments: 5 }],
    ['charging as "1"', { charging: '1' }, { charging: true }],
    ['charging as "yes"', { charging: 'yes' }, {}],
    ['charging as 0', { is_charging: 0 }, { charging: false }],
    [
      'a disconnected network has no signal',
      { wifi: { connected: false, rssi: -40 } },
      { networkConnected: false, networkRssiDbm: null },
    ],
    ['an explicit null signal wins', { rssi: null, wifi_rssi: -60 }, { networkRssiDbm: null }],
    ['a signal out of range is no reading', { rssi: -200 }, {}],
    ['a signal of 0 dBm is kept', { rssi: 0 }, { networkRssiDbm: 0 }],
    ['a positive signal is no reading', { rssi: 3 }, {}],
    ['a signal at -150 is no reading', { rssi: -150 }, {}],
    ['the beacon', { lanyx: { advertising: 'true' } }, { beaconAdvertising: true }],
    [
      'a telemetry member that is an array is not searched',
      { telemetry: [{ temperature: 5 }] },
      {},
    ],
    ['infinite numbers do not convert', { temperature: 'Infinity', temp: 7 }, { temperature: 7 }],
    ['nothing usable', { hello: 'world' }, {}],
  ])('%s', (_name, message, expected) => {
    expect(normaliseTelemetry(message)).toEqual(expected);
  });

  it('opens at most the first ten containers', () => {
    // A chain of twelve nested data objects: the twelfth is never reached.
    let deepest: Record<string, unknown> = { temperature: 99 };
    for (let i = 0; i < 11; i += 1) deepest = { data: deepest };
    expect(telemetryContainers(deepest)).toHaveLength(11);
    expect(normaliseTelemetry(deepest)).toEqual({});
    let shallow: Record<string, unknown> = { temperature: 42 };
    for (let i = 0; i < 9; i += 1) shallow = { data: shallow };
    expect(normaliseTelemetry(shallow)).toEqual({ temperature: 42 });
  });

  it('does not loop on a container that refers back to itself', () => {
    const message: Record<string, unknown> = { temperature: 1 };
    message.data = message;
    expect(telemetryContainers(message)).toHaveLength(1);
  });

  it.each([
    [{ skerrit_id: ' SK-1 ' }, 'SK-1'],
    [{ robotId: 'SK-2', data: { skerrit_id: 'SK-3' } }, 'SK-3'],
    [{ skerrit_id: '  ', robot_id: 'SK-4' }, 'SK-4'],
    [{ data: { temperature: 1 } }, null],
  ])('reads the Skerrit id of %j', (message, id) => {
    expect(telemetrySkerritId(telemetryContainers(message))).toBe(id);
  });
});

describe('applyReadings', () => {
  it('replaces what the message carried and keeps the rest', () => {
    const before = {
      ...EMPTY_READINGS,
      temperature: 30,
      networkConnected: true,
      networkRssiDbm: -55,
    };
    expect(applyReadings(before, normaliseTelemetry({ rssi: -200, voltage: 12 }))).toEqual({
      ...before,
      voltageV: 12,
      batterySegments: 7,
    });
  });

  it('answers the same object when nothing changed', () => {
    const before = { ...EMPTY_READINGS, temperature: 30 };
    expect(applyReadings(before, { temperature: 30 })).toBe(before);
    expect(applyReadings(before, {})).toBe(before);
    expect(applyReadings(before, { temperature: 31 })).not.toBe(before);
  });

  it('clears the signal when the network reports down', () => {
    const before = { ...EMPTY_READINGS, networkConnected: true, networkRssiDbm: -55 };
    expect(applyReadings(before, { networkConnected: false })).toMatchObject({
      networkConnected: false,
      networkRssiDbm: null,
    });
  });
});

describe('live telemetry detection', () => {
  it.each<[string, [unknown, number][], boolean[]]>([
    [
      'two sequence numbers within 5 s',
      [
        [1, 0],
        [2, 5000],
      ],
      [false, true],
    ],
    [
      'a gap of more than 5 s',
      [
        [1, 0],
        [2, 5001],
      ],
      [false, false],
    ],
    [
      'a repeated number',
      [
        [1, 0],
        [1, 100],
      ],
      [false, false],
    ],
    [
      'a number that is not an integer',
      [
        [1, 0],
        [1.5, 100],
        [2, 200],
      ],
      [false, false, false],
    ],
    [
      'text is not a sequence number',
      [
        ['1', 0],
        ['2', 100],
      ],
      [false, false],
    ],
  ])('%s', (_name, steps, expected) => {
    const tracker = newSequenceTracker();
    expect(steps.map(([seq, at]) => observeSequence(tracker, { seq }, at))).toEqual(expected);
  });
});
