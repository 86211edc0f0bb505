// The readings of one cockpit and the animated thermal value, kept outside React state: the
// hub sends telemetry ten times a second, and only the HUD instruments that show it subscribe, so
// a message (or a frame of the thermal glide) redraws those instruments, not the whole cockpit.

import { useEffect, useState, useSyncExternalStore } from 'react';

import { Listeners, type Unsubscribe } from '../../shared/store';
import {
  applyReadings,
  EMPTY_READINGS,
  type NormalisedTelemetry,
  type TelemetryReadings,
} from '../../hub/telemetry';
import { createThermalAnimator, type FrameScheduler, type ThermalAnimator } from './thermalGauge';

export interface TelemetrySnapshot {
  readonly readings: TelemetryReadings;
  readonly displayTemperature: number;
}

/** One cockpit's telemetry: applied by the hub link, read by the HUD. */
export class TelemetryFeed {
  private snapshot: TelemetrySnapshot = { readings: EMPTY_READINGS, displayTemperature: 0 };
  private readonly listeners = new Listeners();
  private readonly animator: ThermalAnimator;

  constructor(frames?: FrameScheduler, reducedMotion?: () => boolean) {
    this.animator = createThermalAnimator(
      (displayTemperature) => {
        this.set({ ...this.snapshot, displayTemperature });
      },
      frames,
      reducedMotion,
    );
  }

  readonly subscribe = (listener: () => void): Unsubscribe => this.listeners.add(listener);

  readonly getSnapshot = (): TelemetrySnapshot => this.snapshot;

  readonly applyTelemetry = (update: NormalisedTelemetry): void => {
    this.setReadings(applyReadings(this.snapshot.readings, update));
  };

  readonly clearTelemetry = (): void => {
    this.setReadings(EMPTY_READINGS);
  };

  /** Stops the thermal glide; a later reading starts it again. */
  dispose(): void {
    this.animator.dispose();
  }

  private setReadings(readings: TelemetryReadings): void {
    if (readings === this.snapshot.readings) return;
    this.set({ ...this.snapshot, readings });
    this.animator.setTarget(readings.temperature);
  }

  private set(next: TelemetrySnapshot): void {
    this.snapshot = next;
    this.listeners.notify();
  }
}

/** The telemetry feed of one cockpit, alive as long as the cockpit. */
export function useTelemetry(): TelemetryFeed {
  const [feed] = useState(() => new TelemetryFeed());
  useEffect(
    () => () => {
      feed.dispose();
    },
    [feed],
  );
  return feed;
}

/** The newest readings and thermal value; the calling component redraws on every change. */
export function useTelemetrySnapshot(feed: TelemetryFeed): TelemetrySnapshot {
  return useSyncExternalStore(feed.subscribe, feed.getSnapshot);
}
