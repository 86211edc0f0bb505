// Skerrit firmwares name, nest and encode the same readings differently. This module turns any
// telemetry message into one fixed set of readings; malformed values are skipped, never fatal.

import { isRecord, readNumber } from '../shared/json';

export type Container = Record<string, unknown>;

/** The readings of one cockpit; null means "no value". */
export interface TelemetryReadings {
  temperature: number | null;
  currentA: number | null;
  voltageV: number | null;
  charging: boolean | null;
  batterySegments: number | null;
  networkConnected: boolean | null;
  networkRssiDbm: number | null;
  beaconAdvertising: boolean | null;
}

/** What one message contributed: only the readings it carried. */
export type NormalisedTelemetry = Partial<TelemetryReadings>;

export const EMPTY_READINGS: Readonly<TelemetryReadings> = Object.freeze({
  temperature: null,
  currentA: null,
  voltageV: null,
  charging: null,
  batterySegments: null,
  networkConnected: null,
  networkRssiDbm: null,
  beaconAdvertising: null,
});

const NESTED_MEMBERS = ['telemetry', 'metrics', 'data'] as const;
const CONTAINER_SCAN_LIMIT = 10;

/**
 * The message itself, then its nested `telemetry`, `metrics` and `data` objects, breadth first.
 * Only the first ten entries of the list are opened, which bounds the work for hostile nesting.
 */
export function telemetryContainers(message: unknown): Container[] {
  if (!isRecord(message)) return [];
  const list: Container[] = [message];
  for (let i = 0; i < list.length && i < CONTAINER_SCAN_LIMIT; i += 1) {
    const entry = list[i] as Container;
    for (const name of NESTED_MEMBERS) {
      const child = entry[name];
      if (isRecord(child) && !list.includes(child)) list.push(child);
    }
  }
  return list;
}

/** A path is one key, or a key and a sub-key ("battery.voltage"). */
type Path = readonly [string] | readonly [string, string];

function paths(spec: readonly string[]): Path[] {
  return spec.map((p) => {
    const dot = p.indexOf('.');
    return dot < 0 ? ([p] as const) : ([p.slice(0, dot), p.slice(dot + 1)] as const);
  });
}

function follow(container: Container, path: Path): unknown {
  const first = container[path[0]];
  if (path.length === 1) return first;
  return isRecord(first) ? first[path[1]] : undefined;
}

export function toBoolean(value: unknown): boolean | null {
  if (value === true || value === 1 || value === '1' || value === 'true') return true;
  if (value === false || value === 0 || value === '0' || value === 'false') return false;
  return null;
}

function toIdText(value: unknown): string | null {
  if (typeof value !== 'string') return null;
  const t = value.trim();
  return t === '' ? null : t;
}

/** Path order first, then container order: the first value that converts wins. */
function lookup<T>(
  containers: readonly Container[],
  list: readonly Path[],
  convert: (v: unknown) => T | null,
): T | null {
  for (const path of list) {
    for (const c of containers) {
      const v = convert(follow(c, path));
      if (v !== null) return v;
    }
  }
  return null;
}

const TEMPERATURE = paths([
  'temperature',
  'temperature_c',
  'temp_c',
  'temp',
  'internal_temperature_c',
  'internal_temperature',
  'body_temperature',
  'bodyTemperature',
  'case_temperature',
  'motor_temperature',
  'core_temperature',
]);
const CURRENT = paths([
  'current_a',
  'current',
  'amperage',
  'amps',
  'currentA',
  'currentAmps',
  'power.current_a',
  'power.current',
]);
const VOLTAGE = paths([
  'voltage',
  'voltage_v',
  'battery_voltage_v',
  'battery_voltage',
  'battery_v',
  'vbat',
  'battery.voltage_v',
  'battery.voltage',
]);
const CHARGING = paths([
  'charging',
  'is_charging',
  'isCharging',
  'battery_charging',
  'batteryCharging',
  'charger_connected',
  'chargerConnected',
  'battery.charging',
  'power.charging',
]);
const NETWORK_CONNECTED = paths([
  'network.connected',
  'wifi.connected',
  'network_connected',
  'wifi_connected',
  'networkConnected',
  'wifiConnected',
]);
const BATTERY_SEGMENTS = paths([
  'battery_segments',
  'battery_bars',
  'batterySegments',
  'batteryBars',
  'battery.segments',
  'battery.bars',
]);
const BATTERY_PERCENT = paths([
  'battery_percent',
  'battery_percentage',
  'battery_pct',
  'battery_level',
  'battery_soc',
  'battery_charge',
  'charge_percent',
  'charge_level',
  'batteryPercent',
  'batteryPercentage',
  'batteryLevel',
  'batterySoc',
  'batteryCharge',
  'chargePercent',
  'chargeLevel',
  'battery.percent',
  'battery.percentage',
  'battery.level',
  'battery.soc',
]);
const SIGNAL = paths([
  'wifi_rssi_dbm',
  'wifi_rssi',
  'network_rssi_dbm',
  'network_rssi',
  'rssi_dbm',
  'rssi',
  'wifi_signal_dbm',
  'wifi_signal',
  'network_signal_dbm',
  'network_signal',
  'signal_strength',
  'wifiRssiDbm',
  'wifiRssi',
  'networkRssiDbm',
  'networkRssi',
  'wifiSignalDbm',
  'wifiSignal',
  'networkSignalDbm',
  'networkSignal',
  'signalStrength',
  'wifi.rssi_dbm',
  'wifi.rssi',
  'network.rssi_dbm',
  'network.rssi',
]);
const BEACON = paths(['lanyx.advertising']);
const SKERRIT_ID = paths(['skerrit_id', 'skerritId', 'robot_id', 'robotId']);

/** The Skerrit id a message names, trimmed, or null when it names none. */
export function telemetrySkerritId(containers: readonly Container[]): string | null {
  return lookup(containers, SKERRIT_ID, toIdText);
}

/** A number found by the container search under one dotted path (used for stream readings). */
export function lookupNumber(containers: readonly Container[], path: string): number | null {
  return lookup(containers, paths([path]), readNumber);
}

const VOLTAGE_EMPTY = 10.6;
const VOLTAGE_FULL = 12.6;

function clamp(v: number, lo: number, hi: number): number {
  return Math.min(hi, Math.max(lo, v));
}

/**
 * Battery tenths from a percentage: 0 only for exactly 0 %, else rounded up. A hair of tolerance
 * keeps binary rounding of the voltage estimate (12.0 V is 70.00000000000003 %) from lighting an
 * extra cell.
 */
export function segmentsFromPercent(percent: number): number {
  const p = clamp(percent, 0, 100);
  return p === 0 ? 0 : Math.max(1, Math.ceil(p / 10 - 1e-9));
}

function hasExplicitNullSignal(containers: readonly Container[]): boolean {
  return SIGNAL.some((path) => containers.some((c) => follow(c, path) === null));
}

/** Normalises the containers of one message; the result holds only what was found. */
export function normaliseContainers(containers: readonly Container[]): NormalisedTelemetry {
  const out: NormalisedTelemetry = {};
  const temperature = lookup(containers, TEMPERATURE, readNumber);
  if (temperature !== null) out.temperature = temperature;
  const current = lookup(containers, CURRENT, readNumber);
  if (current !== null && current >= 0) out.currentA = current;
  const voltage = lookup(containers, VOLTAGE, readNumber);
  if (voltage !== null && voltage >= 0) out.voltageV = voltage;
  const charging = lookup(containers, CHARGING, toBoolean);
  if (charging !== null) out.charging = charging;
  const connected = lookup(containers, NETWORK_CONNECTED, toBoolean);
  if (connected !== null) out.networkConnected = connected;
  const beacon = lookup(containers, BEACON, toBoolean);
  if (beacon !== null) out.beaconAdvertising = beacon;

  const segments = lookup(containers, BATTERY_SEGMENTS, readNumber);
  if (segments !== null) {
    out.batterySegments = clamp(Math.round(segments), 0, 10);
  } else {
    const percent = lookup(containers, BATTERY_PERCENT, readNumber);
    if (percent !== null) {
      out.batterySegments = segmentsFromPercent(percent);
    } else if (typeof out.voltageV === 'number') {
      const estimate = ((out.voltageV - VOLTAGE_EMPTY) / (VOLTAGE_FULL - VOLTAGE_EMPTY)) * 100;
      out.batterySegments = segmentsFromPercent(estimate);
    }
  }

  if (connected === false || hasExplicitNullSignal(containers)) {
    out.networkRssiDbm = null;
  } else {
    const rssi = lookup(containers, SIGNAL, readNumber);
    if (rssi !== null && rssi > -150 && rssi <= 0) out.networkRssiDbm = rssi;
  }
  return out;
}

export function normaliseTelemetry(message: unknown): NormalisedTelemetry {
  return normaliseContainers(telemetryContainers(message));
}

/**
 * Readings present in the update replace the stored ones; absent ones keep their value. Answers
 * the same object when nothing changed, so a screen fed at 50 Hz redraws only on news.
 */
export function applyReadings(
  current: Readonly<TelemetryReadings>,
  update: NormalisedTelemetry,
): TelemetryReadings {
  const changes: Partial<Record<keyof TelemetryReadings, unknown>> = {};
  let changed = false;
  for (const key of Object.keys(update) as (keyof TelemetryReadings)[]) {
    const value = update[key];
    if (value !== undefined && current[key] !== value) {
      changes[key] = value;
      changed = true;
    }
  }
  if (update.networkConnected === false && current.networkRssiDbm !== null) {
    changes.networkRssiDbm = null;
    changed = true;
  }
  return changed ? ({ ...current, ...changes } as TelemetryReadings) : current;
}

/** Live-telemetry detection: two different sequence numbers within 5 s prove the Skerrit online. */
export const LIVE_SEQUENCE_WINDOW_MS = 5000;

export interface SequenceTracker {
  seq: number | null;
  at: number;
}

export function newSequenceTracker(): SequenceTracker {
  return { seq: null, at: Number.NEGATIVE_INFINITY };
}

/**
 * Records the message's top-level `seq` (integers only) and answers whether it, together with the
 * previous one, proves live telemetry.
 */
export function observeSequence(
  tracker: SequenceTracker,
  message: Container,
  now: number,
): boolean {
  const raw = message.seq;
  const seq = typeof raw === 'number' && Number.isInteger(raw) ? raw : null;
  const live =
    seq !== null &&
    tracker.seq !== null &&
    seq !== tracker.seq &&
    now - tracker.at <= LIVE_SEQUENCE_WINDOW_MS;
  tracker.seq = seq;
  tracker.at = now;
  return live;
}
