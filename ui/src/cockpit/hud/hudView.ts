// What each HUD instrument draws, as flat records of exactly the texts, tones and sizes on
// screen. Telemetry arrives ten times a second and most of it changes nothing that is drawn (a
// signal that moved a tenth of a dB, a current below a hundredth of an ampere, a frame-rate
// report while the WebRTC video is not up); an instrument compares its record member by member
// with the one it drew and redraws only when one differs.

import type { CockpitSnapshot } from '../cockpitSession';
import {
  batteryCells,
  batteryTone,
  currentText,
  currentTone,
  frameRateText,
  frameRateTone,
  linkBars,
  linkTone,
  loadShare,
  powerAlert,
  signalText,
  thermalFill,
  thermalText,
  thermalTone,
  voltageText,
  type Tone,
} from '../link/hud';
import { webrtcPathInUse } from '../video/board';
import { hudFrameRate } from './hudRules';

/** The part of the cockpit's snapshot the instruments are drawn from. */
export type HudInputs = Pick<CockpitSnapshot, 'telemetry' | 'board' | 'standby' | 'video'> & {
  readonly media: Pick<CockpitSnapshot['media'], 'video' | 'streamFps' | 'currentA'>;
};

export interface LinkView {
  readonly bars: number;
  readonly tone: Tone;
  readonly signal: string;
  readonly frameRate: string;
  readonly frameRateTone: Tone;
}

export interface ThermalView {
  readonly tone: Tone;
  readonly text: string;
  /** Share of the ring that is filled, 0..1. */
  readonly fill: number;
}

export interface PowerView {
  readonly current: string;
  readonly currentTone: Tone;
  /** Share of the load bar, 0..1. */
  readonly load: number;
  readonly voltage: string;
  readonly cells: number;
  readonly batteryTone: Tone;
  readonly charging: boolean;
  readonly alert: boolean;
}

/** The HUD's frame rate: see `hudFrameRate`. */
export function hudFps(s: HudInputs): number | null {
  return hudFrameRate(
    s.standby,
    s.video.rate,
    s.media.video ? s.media.streamFps : null,
    webrtcPathInUse(s.board),
  );
}

export function linkView(s: HudInputs): LinkView {
  const { networkConnected, networkRssiDbm } = s.telemetry.readings;
  const bars = linkBars(networkConnected, networkRssiDbm);
  const fps = hudFps(s);
  return {
    bars,
    tone: linkTone(bars),
    signal: signalText(networkConnected, networkRssiDbm),
    frameRate: frameRateText(fps),
    frameRateTone: frameRateTone(fps),
  };
}

export function thermalView(s: HudInputs): ThermalView {
  const { temperature } = s.telemetry.readings;
  const shown = s.telemetry.displayTemperature;
  return {
    tone: thermalTone(temperature, shown),
    text: thermalText(temperature, shown),
    fill: thermalFill(shown),
  };
}

/** The current the power instrument shows: a P4 board's from its media data channel. */
export function hudCurrent(s: HudInputs): number | null {
  return s.board.p4Hardware ? s.media.currentA : s.telemetry.readings.currentA;
}

export function powerView(s: HudInputs): PowerView {
  const { batterySegments, charging, voltageV } = s.telemetry.readings;
  const current = hudCurrent(s);
  // The bar follows the current as its text shows it (two decimals), so a change below a
  // hundredth of an ampere moves neither.
  const shown = current === null ? null : Math.round(current * 100) / 100;
  return {
    current: currentText(current),
    currentTone: currentTone(current),
    load: loadShare(shown),
    voltage: voltageText(voltageV),
    cells: batteryCells(batterySegments),
    batteryTone: batteryTone(batterySegments, charging),
    charging: charging === true,
    alert: powerAlert(current, batterySegments, charging),
  };
}
