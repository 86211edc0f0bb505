// The media link's messages as the hub and the Skerrit send them, checked member by member.

import { isRecord, readNumber } from '../../shared/json';

export const MEDIA_PROTOCOL = 'webrtc-av-v2';

export interface Capabilities {
  /** Ids of the profiles the Skerrit supports, in its order. */
  readonly profiles: readonly string[];
  /** PCMA, 8000 Hz, mono, both directions, supported, and no reason given against it. */
  readonly audioAcceptable: boolean;
}

/** `video:capabilities` for this Skerrit and protocol, or null when the message is not for us. */
export function parseCapabilities(message: unknown, skerritId: string): Capabilities | null {
  if (!isRecord(message) || message.skerrit_id !== skerritId) return null;
  if (message.protocol !== MEDIA_PROTOCOL) return null;
  const listed = Array.isArray(message.profiles) ? (message.profiles as unknown[]) : [];
  const profiles = listed
    .filter((p): p is { id: string; supported: true } => {
      return isRecord(p) && typeof p.id === 'string' && p.supported === true;
    })
    .map((p) => p.id);
  const audio = message.audio;
  const audioAcceptable =
    isRecord(audio) &&
    audio.codec === 'pcma' &&
    readNumber(audio.sample_rate) === 8000 &&
    readNumber(audio.channels) === 1 &&
    audio.send === true &&
    audio.receive === true &&
    audio.supported === true &&
    audio.reason === '';
  return { profiles, audioAcceptable };
}

export interface SessionOffer {
  readonly sessionId: string;
  readonly profile: string;
  /** The ICE servers exactly as the hub sent them (TURN entries carry their credentials). */
  readonly iceServers: readonly unknown[];
}

/** `video:session` for this Skerrit, protocol and wanted profile, or null. */
export function parseSession(
  message: unknown,
  skerritId: string,
  wantedProfile: string,
): SessionOffer | null {
  if (!isRecord(message) || message.skerrit_id !== skerritId) return null;
  if (message.protocol !== MEDIA_PROTOCOL || message.profile !== wantedProfile) return null;
  if (typeof message.session_id !== 'string') return null;
  return {
    sessionId: message.session_id,
    profile: wantedProfile,
    iceServers: Array.isArray(message.ice_servers) ? (message.ice_servers as unknown[]) : [],
  };
}

/**
 * One sample of the `current_a` channel: exactly four bytes, a little-endian 32-bit float.
 * Anything else, and a value that is not finite, is no sample.
 */
export function decodeCurrentSample(data: unknown): number | null {
  let view: DataView;
  if (data instanceof ArrayBuffer) view = new DataView(data);
  else if (ArrayBuffer.isView(data))
    view = new DataView(data.buffer, data.byteOffset, data.byteLength);
  else return null;
  if (view.byteLength !== 4) return null;
  const value = view.getFloat32(0, true);
  return Number.isFinite(value) ? value : null;
}

/** A whole percentage 0..100, as numbers or numeric text; anything else is null. */
export function volumePercent(value: unknown): number | null {
  const n = readNumber(value);
  return n !== null && Number.isInteger(n) && n >= 0 && n <= 100 ? n : null;
}
