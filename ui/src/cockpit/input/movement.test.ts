import { describe, expect, it, vi } from 'vitest';
import { MovementModel, roundPower } from './movement';

type Sent = [string, boolean, number?];

function setup(opts: { allowed?: boolean; connected?: boolean } = {}) {
  const state = { allowed: opts.allowed ?? true, connected: opts.connected ?? true };
  const sent: Sent[] = [];
  const ports = {
    driveInputAllowed: () => state.allowed,
    isConnected: () => state.connected,
    sendBinding: (binding: string, enabled: boolean, value?: number) => {
      sent.push(value === undefined ? [binding, enabled] : [binding, enabled, value]);
    },
    playClick: vi.fn(),
    playWarning: vi.fn(),
  };
  const model = new MovementModel(ports, { drivePower: 80, maneuverPower: 60 });
  return { model, sent, state, ports };
}

describe('movement model', () => {
  it('keeps moving while a second source holds the direction (W and ARROWUP together)', () => {
    const { model, sent } = setup();
    model.start('up', 'key:W');
    model.start('up', 'key:ARROWUP');
    model.stop('up', 'key:W');
    expect(model.isHeld('up')).toBe(true);
    model.stop('up', 'key:ARROWUP');
    expect(sent).toEqual([
      ['motion.forward', true, 80],
      ['motion.forward', false],
    ]);
  });

  it('pressing the opposite direction stops the first, and its later release sends nothing', () => {
    const { model, sent } = setup();
    model.start('up', 'key:W');
    model.start('down', 'key:S');
    model.stop('up', 'key:W');
    expect(sent).toEqual([
      ['motion.forward', true, 80],
      ['motion.forward', false],
      ['motion.reverse', true, 60],
    ]);
    expect(model.snapshot().activeDirections).toEqual(['down']);
  });

  it('ignores auto-repeat of a held source', () => {
    const { model, sent } = setup();
    model.start('left', 'key:A');
    model.start('left', 'key:A');
    model.start('left', 'key:A');
    expect(sent).toEqual([['motion.left', true, 60]]);
  });

  it('does nothing without drive input, and the release sends nothing either', () => {
    const { model, sent } = setup({ allowed: false });
    model.start('up', 'key:W');
    model.stop('up', 'key:W');
    model.engageBrake();
    expect(sent).toEqual([]);
  });

  it('does not send the stop of a direction while the link is down', () => {
    const { model, sent, state } = setup();
    model.start('right', 'pointer:1');
    state.connected = false;
    model.stop('right', 'pointer:1');
    expect(sent).toEqual([['motion.right', true, 60]]);
    expect(model.anyHeld()).toBe(false);
  });

  it('brake stops all four directions, blocks new movement, and ignores a second press', () => {
    const { model, sent, ports } = setup();
    model.start('up', 'key:W');
    model.engageBrake();
    model.engageBrake();
    model.start('left', 'key:A');
    model.releaseBrake();
    model.releaseBrake();
    expect(sent).toEqual([
      ['motion.forward', true, 80],
      ['motion.forward', false],
      ['motion.reverse', false],
      ['motion.left', false],
      ['motion.right', false],
      ['motion.brake', true],
      ['motion.brake', false],
    ]);
    expect(ports.playWarning).toHaveBeenCalledTimes(1);
  });

  it('plays the click cue only when asked (pointer presses)', () => {
    const { model, ports } = setup();
    model.start('up', 'key:W');
    model.start('down', 'pointer:3', true);
    expect(ports.playClick).toHaveBeenCalledTimes(1);
  });

  it('resends the held directions on a power change, one message per 10 % step', () => {
    const { model, sent } = setup();
    model.start('up', 'key:W');
    model.start('left', 'key:A');
    sent.length = 0;
    expect(model.setDrivePower(47)).toBe(50);
    expect(model.setDrivePower(52)).toBe(50);
    model.setManeuverPower(100);
    expect(sent).toEqual([
      ['motion.forward', true, 50],
      ['motion.left', true, 100],
    ]);
  });

  it.each([
    [47, 50],
    [15, 20],
    [0, 20],
    [101, 100],
    [75, 80],
    [Number.NaN, 20],
  ])('rounds power %s to %s', (input, expected) => {
    expect(roundPower(input)).toBe(expected);
  });

  it('releases a held brake when drive control is revoked', () => {
    const { model, sent } = setup();
    model.engageBrake();
    sent.length = 0;
    model.driveControlRevoked();
    expect(sent).toEqual([['motion.brake', false]]);
    expect(model.snapshot().braking).toBe(false);
  });
});
