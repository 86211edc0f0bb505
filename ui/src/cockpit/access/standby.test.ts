import { describe, expect, it } from 'vitest';
import { pressStandbySwitch, standbyNeedsLightsOff, type StandbyPorts } from './standby';

function recorder() {
  const calls: string[] = [];
  const record =
    (name: string) =>
    (...args: unknown[]) =>
      calls.push(args.length ? `${name}(${args.map(String).join(',')})` : name);
  const ports: StandbyPorts = {
    playClick: record('click'),
    cancelLanyxRequest: record('cancelLanyx'),
    disableDriveInput: record('driveOff'),
    releaseBrake: record('releaseBrake'),
    releaseShortcutPresses: record('releaseShortcuts'),
    clearLatchedShortcuts: record('clearLatches'),
    stopAllMovement: record('stopAll'),
    resetLanyxToStandby: record('lanyxStandby'),
    blankVideo: record('blank'),
    setStandbyFlag: record('flag'),
    setFeedPaused: record('feedPaused'),
    switchLightsOff: record('lightsOff'),
    log: record('log'),
  };
  return { calls, ports };
}

describe('standby switch', () => {
  it('engages in the fixed order', () => {
    const { calls, ports } = recorder();
    expect(pressStandbySwitch(ports, { standby: false, targetAvailable: true })).toBe('engaged');
    expect(calls).toEqual([
      'click',
      'cancelLanyx',
      'driveOff',
      'releaseBrake',
      'releaseShortcuts',
      'clearLatches',
      'stopAll',
      'lanyxStandby',
      'blank',
      'flag(true)',
      'feedPaused(true)',
      'lightsOff',
      'log(SYSTEMS // STANDBY ENGAGED // VIDEO AND LIGHTS OFF)',
    ]);
  });

  it('resumes without switching the lights back on', () => {
    const { calls, ports } = recorder();
    expect(pressStandbySwitch(ports, { standby: true, targetAvailable: true })).toBe('resumed');
    expect(calls).toEqual([
      'click',
      'flag(false)',
      'feedPaused(false)',
      'log(SYSTEMS // ACTIVE MODE RESTORED)',
    ]);
  });

  it('does nothing while the target is unavailable, in either state', () => {
    const { calls, ports } = recorder();
    expect(pressStandbySwitch(ports, { standby: false, targetAvailable: false })).toBeNull();
    expect(pressStandbySwitch(ports, { standby: true, targetAvailable: false })).toBeNull();
    expect(calls).toEqual([]);
  });

  it.each([
    [false, true, true, true],
    [true, true, true, false],
    [false, true, false, false],
    [true, false, true, false],
  ])('target %s→%s in standby %s resends lights off: %s', (prev, next, standby, expected) => {
    expect(standbyNeedsLightsOff(prev, next, standby)).toBe(expected);
  });
});
