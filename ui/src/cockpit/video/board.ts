import type { MediaBoard } from '../../setup/controlSettings';
import { FRAME_SIZES, type FrameSize } from './jpegFrames';

// Which controller board the Skerrit carries decides its media path: WebRTC on P4, JPEG on S3.

export type BoardKind = MediaBoard;

export function boardFromPreset(preset: string): BoardKind {
  const lower = preset.toLowerCase();
  return lower.includes('p4') || lower.includes('skerrit_v05') ? 'p4' : 's3';
}

export interface BoardState {
  readonly boardKnown: boolean;
  readonly p4Hardware: boolean;
  /** The hub has named the board since the cockpit opened. */
  readonly linkNamed: boolean;
  /** The WebRTC media service announced itself. */
  readonly webrtcAnnounced: boolean;
}

export function initialBoard(memo: BoardKind | null): BoardState {
  return {
    boardKnown: memo !== null,
    p4Hardware: memo === 'p4',
    linkNamed: false,
    webrtcAnnounced: false,
  };
}

/** The setup service's preset counts only while the hub has not named the board. */
export function adoptSetupBoard(
  state: BoardState,
  preset: string,
): { state: BoardState; memo: BoardKind | null } {
  if (state.linkNamed || preset.trim() === '') return { state, memo: null };
  const kind = boardFromPreset(preset);
  return { state: { ...state, boardKnown: true, p4Hardware: kind === 'p4' }, memo: kind };
}

export function adoptLinkBoard(
  state: BoardState,
  preset: string,
): { state: BoardState; memo: BoardKind | null } {
  if (preset.trim() === '') return { state, memo: null };
  const kind = boardFromPreset(preset);
  return {
    state: { ...state, boardKnown: true, p4Hardware: kind === 'p4', linkNamed: true },
    memo: kind,
  };
}

/** The WebRTC service announcing itself makes the board a P4. */
export function adoptWebrtcAnnounced(state: BoardState): { state: BoardState; memo: BoardKind } {
  return {
    state: { ...state, boardKnown: true, p4Hardware: true, webrtcAnnounced: true },
    memo: 'p4',
  };
}

export function webrtcPathInUse(state: BoardState): boolean {
  return state.webrtcAnnounced || state.p4Hardware;
}

export function resolutionButton(
  state: BoardState,
  size: FrameSize,
): { label: string; ariaLabel: string } {
  const index = FRAME_SIZES.indexOf(size);
  if (!state.boardKnown) return { label: '---', ariaLabel: `Video mode ${index + 1} unavailable` };
  if (webrtcPathInUse(state))
    return { label: size.p4Label, ariaLabel: `Video profile ${size.p4Label}p` };
  return { label: size.s3Label, ariaLabel: `Video resolution ${size.width}×${size.height}` };
}

/**
 * The optics row's status line. On the WebRTC path the media controller supplies it; until
 * that controller is present the line says the media link is not connected.
 */
export function mediaStatusLine(
  state: BoardState,
  webrtc: { readonly status: string; readonly profileError: string | null } | null,
): string {
  if (webrtcPathInUse(state))
    return webrtc ? (webrtc.profileError ?? webrtc.status) : 'Media disconnected';
  return state.boardKnown ? 'AUDIO UNAVAILABLE // P4 ONLY' : 'AUDIO UNAVAILABLE // DETECTING BOARD';
}
