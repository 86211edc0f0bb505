// Standby (the safe state): video and lights off, every control but the standby switch locked.
// The order of the steps matters: drive input goes off before anything is stopped, so nothing
// can start again in between, and the lights go off only once the flag is set.

export interface StandbyPorts {
  playClick(): void;
  cancelLanyxRequest(): void;
  disableDriveInput(): void;
  releaseBrake(): void;
  releaseShortcutPresses(): void;
  clearLatchedShortcuts(): void;
  stopAllMovement(): void;
  resetLanyxToStandby(): void;
  blankVideo(): void;
  setStandbyFlag(standby: boolean): void;
  setFeedPaused(paused: boolean): void;
  /** Marks all four lights off and sends each one's switch-off message. */
  switchLightsOff(): void;
  log(text: string): void;
}

export const STANDBY_ENGAGED_LOG = 'SYSTEMS // STANDBY ENGAGED // VIDEO AND LIGHTS OFF';
export const STANDBY_RESUMED_LOG = 'SYSTEMS // ACTIVE MODE RESTORED';

export function engageStandby(ports: StandbyPorts): void {
  ports.playClick();
  ports.cancelLanyxRequest();
  ports.disableDriveInput();
  ports.releaseBrake();
  ports.releaseShortcutPresses();
  ports.clearLatchedShortcuts();
  ports.stopAllMovement();
  ports.resetLanyxToStandby();
  ports.blankVideo();
  ports.setStandbyFlag(true);
  ports.setFeedPaused(true);
  ports.switchLightsOff();
  ports.log(STANDBY_ENGAGED_LOG);
}

/** Lights stay off after resuming until the operator switches them on again. */
export function resumeStandby(
  ports: Pick<StandbyPorts, 'playClick' | 'setStandbyFlag' | 'setFeedPaused' | 'log'>,
): void {
  ports.playClick();
  ports.setStandbyFlag(false);
  ports.setFeedPaused(false);
  ports.log(STANDBY_RESUMED_LOG);
}

/** The switch acts only while the target is available; it tells which way it went, if at all. */
export function pressStandbySwitch(
  ports: StandbyPorts,
  state: { readonly standby: boolean; readonly targetAvailable: boolean },
): 'engaged' | 'resumed' | null {
  if (!state.targetAvailable) return null;
  if (state.standby) {
    resumeStandby(ports);
    return 'resumed';
  }
  engageStandby(ports);
  return 'engaged';
}

/** In standby, each time the target becomes available again the lights are sent off again. */
export function standbyNeedsLightsOff(
  previousTarget: boolean,
  nextTarget: boolean,
  standby: boolean,
): boolean {
  return standby && nextTarget && !previousTarget;
}
