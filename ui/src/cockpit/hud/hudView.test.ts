import { describe, expect, it } from 'vitest';

import { EMPTY_READINGS, type TelemetryReadings } from '../../hub/telemetry';
import { shallowEqual } from '../../shared/store';
import { initialBoard } from '../video/board';
import { hudFps, linkView, powerView, thermalView, type HudInputs } from './hudView';

const S3 = initialBoard('s3');
const P4 = initialBoard('p4');

function inputs(
  readings: Partial<TelemetryReadings> = {},
  over: Partial<Omit<HudInputs, 'telemetry'>> & { displayTemperature?: number } = {},
): HudInputs {
  const { displayTemperature, ...rest } = over;
  return {
    telemetry: {
      readings: { ...EMPTY_READINGS, ...readings },
      displayTemperature: displayTemperature ?? readings.temperature ?? 0,
    },
    board: S3,
    standby: false,
    video: { hasVideo: true, rate: 12, measuredAspect: 1.5 },
    media: { video: false, streamFps: 25, currentA: null },
    ...rest,
  };
}

describe('HUD frame rate', () => {
  it.each<[string, HudInputs, number | null]>([
    ['JPEG frames drawn', inputs(), 12],
    [
      'no JPEG frames',
      inputs({}, { video: { hasVideo: false, rate: 0, measuredAspect: null } }),
      null,
    ],
    [
      'the stream while the WebRTC picture shows',
      inputs({}, { board: P4, media: { video: true, streamFps: 25, currentA: null } }),
      25,
    ],
    ['nothing on the WebRTC path without a picture', inputs({}, { board: P4 }), null],
    ['nothing in standby', inputs({}, { standby: true }), null],
  ])('counts %s', (_name, s, fps) => {
    expect(hudFps(s)).toBe(fps);
  });
});

// Each instrument redraws only when its record differs; these pairs of messages must, or must
// not, make it differ.
describe('HUD records: what redraws an instrument', () => {
  const views = { link: linkView, thermal: thermalView, power: powerView } as const;
  it.each<[string, keyof typeof views, HudInputs, HudInputs, boolean]>([
    [
      'signal noise within one dB',
      'link',
      inputs({ networkConnected: true, networkRssiDbm: -58.2 }),
      inputs({ networkConnected: true, networkRssiDbm: -58.4 }),
      false,
    ],
    [
      'a signal that reads one dB less',
      'link',
      inputs({ networkConnected: true, networkRssiDbm: -58.4 }),
      inputs({ networkConnected: true, networkRssiDbm: -58.6 }),
      true,
    ],
    [
      'a stream rate while the JPEG path draws',
      'link',
      inputs({}, { media: { video: false, streamFps: 25, currentA: null } }),
      inputs({}, { media: { video: false, streamFps: 14, currentA: null } }),
      false,
    ],
    [
      'a drawn rate that crosses the warning below 20 without changing its figure',
      'link',
      inputs({}, { video: { hasVideo: true, rate: 20, measuredAspect: 1.5 } }),
      inputs({}, { video: { hasVideo: true, rate: 19.6, measuredAspect: 1.5 } }),
      true,
    ],
    [
      'current within a hundredth of an ampere',
      'power',
      inputs({ currentA: 0.501 }),
      inputs({ currentA: 0.503 }),
      false,
    ],
    [
      'current of another hundredth',
      'power',
      inputs({ currentA: 0.501 }),
      inputs({ currentA: 0.512 }),
      true,
    ],
    [
      'the telemetry current on a P4 board, which shows its data channel',
      'power',
      inputs({ currentA: 0.5 }, { board: P4, media: { video: true, streamFps: 30, currentA: 1 } }),
      inputs({ currentA: 0.9 }, { board: P4, media: { video: true, streamFps: 30, currentA: 1 } }),
      false,
    ],
    [
      'the pack starting to charge',
      'power',
      inputs({ batterySegments: 4 }),
      inputs({ batterySegments: 4, charging: true }),
      true,
    ],
    [
      'voltage within a tenth',
      'power',
      inputs({ voltageV: 12.01 }),
      inputs({ voltageV: 11.98 }),
      false,
    ],
    [
      'a beacon reading, which no instrument shows',
      'power',
      inputs({ beaconAdvertising: false }),
      inputs({ beaconAdvertising: true }),
      false,
    ],
    [
      'a temperature reading while the gauge still shows the same value',
      'thermal',
      inputs({ temperature: 30 }, { displayTemperature: 25.02 }),
      inputs({ temperature: 31 }, { displayTemperature: 25.02 }),
      false,
    ],
    [
      'the gauge gliding on',
      'thermal',
      inputs({ temperature: 31 }, { displayTemperature: 25.02 }),
      inputs({ temperature: 31 }, { displayTemperature: 25.06 }),
      true,
    ],
  ])('%s (%s): redraws %s', (_name, view, a, b, redraws) => {
    const select = views[view] as (s: HudInputs) => object;
    expect(shallowEqual(select(a), select(b))).toBe(!redraws);
  });

  it('draws the load bar from the current as its text shows it', () => {
    expect(powerView(inputs({ currentA: 0.999 }))).toMatchObject({ current: '1.00', load: 0.5 });
    expect(powerView(inputs({ currentA: 5 }))).toMatchObject({
      load: 1,
      currentTone: 'crit',
      alert: true,
    });
    expect(powerView(inputs())).toMatchObject({ current: '--', load: 0, currentTone: 'idle' });
  });
});
