// Key naming shared by the drive keys and the keyboard commands: letters by their physical
// position on a US layout (so a French or German layout still drives with the same fingers),
// digits of the main row and the keypad by their digit, everything else by its key name.

export type Direction = 'up' | 'down' | 'left' | 'right';

export const DIRECTIONS: readonly Direction[] = ['up', 'down', 'left', 'right'];

export const OPPOSITE: Readonly<Record<Direction, Direction>> = {
  up: 'down',
  down: 'up',
  left: 'right',
  right: 'left',
};

export type MotionBinding = 'motion.forward' | 'motion.reverse' | 'motion.left' | 'motion.right';

export const DIRECTION_BINDING: Readonly<Record<Direction, MotionBinding>> = {
  up: 'motion.forward',
  down: 'motion.reverse',
  left: 'motion.left',
  right: 'motion.right',
};

export interface KeyLike {
  readonly key: string;
  readonly code: string;
}

export function keyName(event: KeyLike): string {
  const letter = /^Key([A-Z])$/.exec(event.code);
  if (letter?.[1]) return letter[1];
  const digit = /^(?:Digit|Numpad)([0-9])$/.exec(event.code);
  if (digit?.[1]) return digit[1];
  return event.key.toUpperCase();
}

const DRIVE_KEYS: Readonly<Record<string, Direction>> = {
  W: 'up',
  ARROWUP: 'up',
  S: 'down',
  ARROWDOWN: 'down',
  A: 'left',
  ARROWLEFT: 'left',
  D: 'right',
  ARROWRIGHT: 'right',
};

export function driveDirection(name: string): Direction | null {
  return DRIVE_KEYS[name] ?? null;
}

export function isArrowKey(name: string): boolean {
  return (
    name === 'ARROWUP' || name === 'ARROWDOWN' || name === 'ARROWLEFT' || name === 'ARROWRIGHT'
  );
}

/** The brake is the Space key, recognised by its physical code. */
export function isBrakeKey(event: KeyLike): boolean {
  return event.code === 'Space';
}

export function isEscapeKey(event: KeyLike): boolean {
  return event.key === 'Escape' || event.code === 'Escape';
}
