// React glue for the readings of one cockpit and the animated thermal value.

import { useCallback, useEffect, useRef, useState } from 'react';

import {
  applyReadings,
  EMPTY_READINGS,
  type NormalisedTelemetry,
  type TelemetryReadings,
} from './telemetry';
import { createThermalAnimator, type ThermalAnimator } from './thermalGauge';

export interface TelemetryView {
  readings: TelemetryReadings;
  displayTemperature: number;
  applyTelemetry(update: NormalisedTelemetry): void;
  clearTelemetry(): void;
}

export function useTelemetry(): TelemetryView {
  const [readings, setReadings] = useState<TelemetryReadings>(EMPTY_READINGS);
  const [displayTemperature, setDisplayTemperature] = useState(0);
  const animator = useRef<ThermalAnimator | null>(null);

  useEffect(() => {
    const a = createThermalAnimator(setDisplayTemperature);
    animator.current = a;
    return () => {
      a.dispose();
      animator.current = null;
    };
  }, []);

  useEffect(() => {
    animator.current?.setTarget(readings.temperature);
  }, [readings.temperature]);

  const applyTelemetry = useCallback((update: NormalisedTelemetry) => {
    setReadings((current) => applyReadings(current, update));
  }, []);
  const clearTelemetry = useCallback(() => {
    setReadings(EMPTY_READINGS);
  }, []);

  return { readings, displayTemperature, applyTelemetry, clearTelemetry };
}
