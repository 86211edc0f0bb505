// The readings of one cockpit and the animated thermal value. The hub sends telemetry ten times a
// second; only the HUD instruments that show it subscribe, so a message (or a frame of the
// thermal glide) redraws those instruments, not the whole cockpit.

import {
  applyReadings,
  EMPTY_READINGS,
  type NormalisedTelemetry,
  type TelemetryReadings,
} from '../../hub/telemetry';
import { Store, type Readable, type Unsubscribe } from '../../shared/store';
import { createThermalAnimator, type FrameScheduler, type ThermalAnimator } from './thermalGauge';

export interface TelemetrySnapshot {
  readonly readings: TelemetryReadings;
  readonly displayTemperature: number;
}

export const EMPTY_TELEMETRY: TelemetrySnapshot = {
  readings: EMPTY_READINGS,
  displayTemperature: 0,
};

/** One cockpit's telemetry: applied by the hub link, read by the HUD. */
export class TelemetryFeed implements Readable<TelemetrySnapshot> {
  private readonly store = new Store<TelemetrySnapshot>(EMPTY_TELEMETRY);
  private readonly animator: ThermalAnimator;

  constructor(frames?: FrameScheduler, reducedMotion?: () => boolean) {
    this.animator = createThermalAnimator(
      (displayTemperature) => {
        this.store.update({ displayTemperature });
      },
      frames,
      reducedMotion,
    );
  }

  readonly subscribe = (listener: () => void): Unsubscribe => this.store.subscribe(listener);

  readonly getSnapshot = (): TelemetrySnapshot => this.store.getSnapshot();

  readonly applyTelemetry = (update: NormalisedTelemetry): void => {
    this.setReadings(applyReadings(this.getSnapshot().readings, update));
  };

  readonly clearTelemetry = (): void => {
    this.setReadings(EMPTY_READINGS);
  };

  /** Stops the thermal glide; a later reading starts it again. */
  dispose(): void {
    this.animator.dispose();
  }

  private setReadings(readings: TelemetryReadings): void {
    if (readings === this.getSnapshot().readings) return;
    this.store.update({ readings });
    this.animator.setTarget(readings.temperature);
  }
}
