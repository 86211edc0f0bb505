import { Listeners, type Unsubscribe } from '../../shared/store';
import {
  DIRECTION_BINDING,
  DIRECTIONS,
  OPPOSITE,
  type Direction,
  type MotionBinding,
} from './keys';

export const MIN_POWER = 20;
export const MAX_POWER = 100;

/** Powers move in steps of 10 between 20 and 100. */
export function roundPower(value: number): number {
  if (!Number.isFinite(value)) return MIN_POWER;
  const stepped = Math.round(value / 10) * 10;
  return Math.min(MAX_POWER, Math.max(MIN_POWER, stepped));
}

export interface MovementPorts {
  /** Drive input allowed right now (the hub link's flag). */
  driveInputAllowed(): boolean;
  /** The hub link's socket is connected. */
  isConnected(): boolean;
  /** Sends one motion or brake binding; the caller looks up the bound profile id. */
  sendBinding(binding: MotionBinding | 'motion.brake', enabled: boolean, value?: number): void;
  playClick(): void;
  playWarning(): void;
}

export interface MovementSnapshot {
  readonly activeDirections: readonly Direction[];
  readonly braking: boolean;
  readonly drivePower: number;
  readonly maneuverPower: number;
}

/**
 * Directions are held by sources ("key:W", "pointer:3"); several sources may hold the same
 * direction and the direction's binding is switched on with the first and off with the last.
 * Messages go out only on changes: nothing repeats while a key is held.
 */
export class MovementModel {
  private readonly sources = new Map<Direction, Set<string>>();
  private braking = false;
  private drivePower: number;
  private maneuverPower: number;
  private readonly listeners = new Listeners<[MovementSnapshot]>();
  private snapshotCache: MovementSnapshot | null = null;

  constructor(
    private readonly ports: MovementPorts,
    powers: { drivePower: number; maneuverPower: number },
  ) {
    this.drivePower = roundPower(powers.drivePower);
    this.maneuverPower = roundPower(powers.maneuverPower);
  }

  subscribe = (listener: (snapshot: MovementSnapshot) => void): Unsubscribe =>
    this.listeners.add(listener);

  snapshot = (): MovementSnapshot => {
    this.snapshotCache ??= {
      activeDirections: DIRECTIONS.filter((d) => this.isHeld(d)),
      braking: this.braking,
      drivePower: this.drivePower,
      maneuverPower: this.maneuverPower,
    };
    return this.snapshotCache;
  };

  isHeld(direction: Direction): boolean {
    return (this.sources.get(direction)?.size ?? 0) > 0;
  }

  anyHeld(): boolean {
    return DIRECTIONS.some((d) => this.isHeld(d));
  }

  private powerFor(direction: Direction): number {
    return direction === 'up' ? this.drivePower : this.maneuverPower;
  }

  start(direction: Direction, source: string, withClick = false): void {
    if (!this.ports.driveInputAllowed() || this.braking) return;
    const held = this.sources.get(direction);
    if (held?.has(source)) return;
    const opposite = OPPOSITE[direction];
    if (this.isHeld(opposite)) {
      this.sources.delete(opposite);
      this.ports.sendBinding(DIRECTION_BINDING[opposite], false);
    }
    const wasIdle = !held || held.size === 0;
    const set = held ?? new Set<string>();
    set.add(source);
    this.sources.set(direction, set);
    if (wasIdle)
      this.ports.sendBinding(DIRECTION_BINDING[direction], true, this.powerFor(direction));
    if (withClick) this.ports.playClick();
    this.changed();
  }

  stop(direction: Direction, source: string): void {
    const held = this.sources.get(direction);
    if (!held?.delete(source)) return;
    if (held.size === 0) {
      this.sources.delete(direction);
      if (this.ports.isConnected()) this.ports.sendBinding(DIRECTION_BINDING[direction], false);
    }
    this.changed();
  }

  /** Switches every motion binding off, held or not, and forgets all sources. */
  stopAll(): void {
    for (const direction of DIRECTIONS) this.ports.sendBinding(DIRECTION_BINDING[direction], false);
    this.sources.clear();
    this.changed();
  }

  /** Forgets all sources without sending anything (the link is gone or being reset). */
  clearLocal(): void {
    if (this.sources.size === 0) return;
    this.sources.clear();
    this.changed();
  }

  /** Forgets a held brake without sending (the link already sent the stand-still frames). */
  forgetBrake(): void {
    if (!this.braking) return;
    this.braking = false;
    this.changed();
  }

  engageBrake(): void {
    if (!this.ports.driveInputAllowed() || this.braking) return;
    this.braking = true;
    this.stopAll();
    this.ports.sendBinding('motion.brake', true);
    this.ports.playWarning();
    this.changed();
  }

  releaseBrake(): void {
    if (!this.braking) return;
    this.braking = false;
    this.ports.sendBinding('motion.brake', false);
    this.changed();
  }

  /** Called when drive control stops being allowed: a held brake is let go with its message. */
  driveControlRevoked(): void {
    this.releaseBrake();
  }

  setDrivePower(value: number): number {
    const power = roundPower(value);
    if (power === this.drivePower) return power;
    this.drivePower = power;
    if (this.ports.driveInputAllowed() && this.ports.isConnected() && this.isHeld('up')) {
      this.ports.sendBinding('motion.forward', true, power);
    }
    this.changed();
    return power;
  }

  setManeuverPower(value: number): number {
    const power = roundPower(value);
    if (power === this.maneuverPower) return power;
    this.maneuverPower = power;
    for (const direction of DIRECTIONS) {
      if (direction !== 'up' && this.isHeld(direction)) {
        this.ports.sendBinding(DIRECTION_BINDING[direction], true, power);
      }
    }
    this.changed();
    return power;
  }

  private changed(): void {
    this.snapshotCache = null;
    const snap = this.snapshot();
    this.listeners.notify(snap);
  }
}
