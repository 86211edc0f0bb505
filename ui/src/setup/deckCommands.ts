// What the saved deck setup makes the cockpit send for lights, the servo rocker and slider, and
// keyboard commands, with the log lines the operator reads. Framework-free: the cockpit passes
// the send operation, its flags and the setup in; React only renders `snapshot()`.

import type { ProfileCommand } from '../hub/messages';
import type { Shortcut } from './deckSetup';
import { findProfile, holdsAngle, profileLabel, type HardwareProfile } from './hardwareProfiles';
import {
  LIGHTS,
  LIGHT_NAMES,
  type LightFlags,
  type LightLevels,
  type LightName,
} from './controlSettings';

export interface DeckCommandPorts {
  /** Sends `profile_command` through the hub link's outbound gate. */
  send(command: ProfileCommand): void;
  /** The hub link is connected. */
  connected(): boolean;
  /** Drive control is allowed (the cockpit's third availability level). */
  driveAllowed(): boolean;
  /** The current profile list: the hub's active list, else the setup catalogue. */
  profiles(): readonly HardwareProfile[];
  /** The saved setup's bindings and keyboard commands. */
  bindings(): Readonly<Record<string, string>>;
  shortcuts(): readonly Shortcut[];
  log(text: string): void;
  click(): void;
  /** Called after any change of the lights, the rocker, held keys or latches. */
  changed?(): void;
}

export interface DeckCommandState {
  auxState: LightFlags;
  lightSettings: LightLevels;
  servoPosition: 1 | 2;
}

export interface ShortcutKeyEvent {
  readonly repeat?: boolean;
  readonly ctrlKey?: boolean;
  readonly altKey?: boolean;
  readonly metaKey?: boolean;
}

export interface VisibleShortcut {
  readonly id: string;
  readonly key: string;
  readonly label: string;
  readonly behavior: Shortcut['behavior'];
}

/** The profile the `servo.angle` binding names, when it can hold an angle. */
export function angleProfile(
  bindings: Readonly<Record<string, string>>,
  profiles: readonly HardwareProfile[],
): HardwareProfile | undefined {
  const p = findProfile(profiles, bindings['servo.angle']);
  return p && holdsAngle(p) ? p : undefined;
}

export class DeckCommands {
  private state: DeckCommandState;
  private readonly pressed = new Set<string>();
  /** key → profile id run on by a `hold` command and not yet run off. */
  private readonly held = new Map<string, string>();
  private readonly latched = new Set<string>();

  constructor(
    private readonly ports: DeckCommandPorts,
    initial: DeckCommandState,
  ) {
    this.state = {
      auxState: { ...initial.auxState },
      lightSettings: { ...initial.lightSettings },
      servoPosition: initial.servoPosition,
    };
  }

  snapshot(): DeckCommandState {
    return {
      auxState: { ...this.state.auxState },
      lightSettings: { ...this.state.lightSettings },
      servoPosition: this.state.servoPosition,
    };
  }

  private profileOf(bindingId: string): HardwareProfile | undefined {
    return findProfile(this.ports.profiles(), this.ports.bindings()[bindingId]);
  }

  private changed(): void {
    this.ports.changed?.();
  }

  /** The switch-off message of a light at its level; false when neither profile exists. */
  private sendLightOff(light: LightName): boolean {
    const info = LIGHTS[light];
    const off = this.profileOf(`${info.base}.off`);
    if (off) {
      this.ports.send({ profile_id: off.id, enabled: true });
      return true;
    }
    const level = this.profileOf(`${info.base}.${this.state.lightSettings[light]}`);
    if (level) {
      this.ports.send({ profile_id: level.id, enabled: false });
      return true;
    }
    return false;
  }

  toggleLight(light: LightName): void {
    if (!this.ports.driveAllowed()) return;
    const info = LIGHTS[light];
    const level = this.state.lightSettings[light];
    if (!this.state.auxState[light]) {
      const profile = this.profileOf(`${info.base}.${level}`);
      if (!profile) {
        this.ports.log(`HARDWARE PROFILE // ${info.label} ${level} IS NOT CONFIGURED`);
        return;
      }
      this.ports.send({ profile_id: profile.id, enabled: true });
      this.state.auxState[light] = true;
      this.ports.click();
      this.ports.log(`LIGHTING // ${info.label} ON`);
    } else {
      if (!this.sendLightOff(light)) {
        this.ports.log(`HARDWARE PROFILE // ${info.label} OFF IS NOT CONFIGURED`);
        return;
      }
      this.state.auxState[light] = false;
      this.ports.click();
      this.ports.log(`LIGHTING // ${info.label} OFF`);
    }
    this.changed();
  }

  selectLightSetting(light: LightName, level: number): void {
    if (!this.ports.driveAllowed()) return;
    const info = LIGHTS[light];
    if (!info.levels.includes(level) || this.state.lightSettings[light] === level) return;
    if (this.state.auxState[light]) {
      const profile = this.profileOf(`${info.base}.${level}`);
      if (!profile) {
        this.ports.log(`HARDWARE PROFILE // ${info.label} ${level} IS NOT CONFIGURED`);
        return;
      }
      this.ports.send({ profile_id: profile.id, enabled: true });
    }
    this.state.lightSettings[light] = level;
    this.ports.click();
    this.ports.log(`LIGHTING // ${info.label} SET TO ${level}`);
    this.changed();
  }

  /** Marks all four lights off without sending anything. */
  switchAllLightsOff(): void {
    for (const light of LIGHT_NAMES) this.state.auxState[light] = false;
    this.changed();
  }

  /**
   * Standby with the Skerrit available: every light's switch-off message at its level, also for
   * lights already off, without log lines; then all marked off.
   */
  sendStandbyLightsOff(): void {
    for (const light of LIGHT_NAMES) this.sendLightOff(light);
    this.switchAllLightsOff();
  }

  selectServoPosition(position: 1 | 2): void {
    if (!this.ports.driveAllowed()) return;
    const profile = this.profileOf(`servo.position_${position}`);
    if (!profile) {
      this.ports.log('HARDWARE PROFILE // SERVO IS NOT CONFIGURED');
      return;
    }
    this.ports.send({ profile_id: profile.id });
    this.state.servoPosition = position;
    this.ports.click();
    this.ports.log(`SERVO // POSITION 0${position} SELECTED`);
    this.changed();
  }

  /** Sends a slider angle (0..180, whole degrees); answers whether it went out. */
  sendServoAngle(profileId: string, angle: number): boolean {
    if (!this.ports.driveAllowed() || !this.ports.connected() || !Number.isFinite(angle)) {
      return false;
    }
    const profile = findProfile(this.ports.profiles(), profileId);
    if (!profile || !holdsAngle(profile)) return false;
    const value = Math.min(180, Math.max(0, Math.round(angle)));
    this.ports.send({ profile_id: profile.id, enabled: true, value });
    return true;
  }

  private commandFor(key: string): Shortcut | undefined {
    return this.ports.shortcuts().find((s) => s.key === key);
  }

  isShortcutKey(key: string): boolean {
    return this.commandFor(key) !== undefined;
  }

  /** Runs a profile on (or off); answers whether the message went out. */
  private run(profileId: string, on: boolean): boolean {
    const profile = findProfile(this.ports.profiles(), profileId);
    if (!profile || !this.ports.connected()) return false;
    if (profile.id.startsWith('motion.') || profile.mode === 'axis') return false;
    if (on && !this.ports.driveAllowed()) return false;
    this.ports.send({ profile_id: profile.id, enabled: on });
    if (on) this.ports.log(`CUSTOM CONTROL // ${profileLabel(profile)}`);
    return true;
  }

  /** A key press; answers whether a keyboard command consumed the key. */
  handleShortcutKeyDown(event: ShortcutKeyEvent, key: string): boolean {
    if (event.ctrlKey || event.altKey || event.metaKey) return false;
    const command = this.commandFor(key);
    if (!command) return false;
    if (event.repeat || this.pressed.has(key)) return true;
    this.pressed.add(key);
    switch (command.behavior) {
      case 'trigger':
        if (command.profileId !== '') this.run(command.profileId, true);
        break;
      case 'hold':
        if (command.profileId !== '' && this.run(command.profileId, true)) {
          this.held.set(key, command.profileId);
        }
        break;
      case 'toggle':
        if (command.profileId === '' || command.offProfileId === '') break;
        if (!this.latched.has(command.id)) {
          if (this.run(command.profileId, true)) this.latched.add(command.id);
        } else if (this.run(command.offProfileId, true)) {
          this.latched.delete(command.id);
        }
        break;
    }
    this.changed();
    return true;
  }

  /** A key release; answers whether it belonged to a keyboard command. */
  handleShortcutKeyUp(_event: ShortcutKeyEvent, key: string): boolean {
    const wasPressed = this.pressed.delete(key);
    const heldProfile = this.held.get(key);
    if (heldProfile !== undefined) {
      this.held.delete(key);
      this.run(heldProfile, false);
    }
    if (wasPressed) this.changed();
    return wasPressed || this.isShortcutKey(key);
  }

  /** Releases every held key: each held profile is run off and the keys are forgotten. */
  releaseShortcutPresses(): void {
    const held = [...this.held.values()];
    this.held.clear();
    const hadPressed = this.pressed.size > 0;
    this.pressed.clear();
    for (const profileId of held) this.run(profileId, false);
    if (hadPressed || held.length > 0) this.changed();
  }

  /** Forgets every toggle latch without sending anything. */
  clearLatchedShortcuts(): void {
    if (this.latched.size === 0) return;
    this.latched.clear();
    this.changed();
  }

  /** The HUD list: commands with a profile, each with its key and display label. */
  visibleShortcuts(): VisibleShortcut[] {
    const profiles = this.ports.profiles();
    return this.ports
      .shortcuts()
      .filter((s) => s.profileId !== '')
      .map((s) => {
        const own = s.label.trim();
        const profile = findProfile(profiles, s.profileId);
        const label = own !== '' ? own : profile ? profileLabel(profile) : s.profileId;
        return { id: s.id, key: s.key, label, behavior: s.behavior };
      });
  }

  pressedShortcutKeys(): ReadonlySet<string> {
    return new Set(this.pressed);
  }

  activeShortcutIds(): ReadonlySet<string> {
    return new Set(this.latched);
  }
}
