// What the video console and the optics section show, derived from the cockpit's snapshot: which
// picture is up (the WebRTC video, the JPEG canvas or a placeholder), its aspect, and the
// resolution buttons. Pure, so the screen only lays the answers out. (The HUD's frame rate is the
// HUD's own, ./hud/hudView.ts: it changes every second and redraws only the link instrument.)

import type { LeasePhaseName } from './access/access';
import type { CockpitSnapshot } from './cockpitSession';
import { resolutionButton, webrtcPathInUse } from './video/board';
import { defaultAspect, FRAME_SIZES, type FrameSizeCode } from './video/jpegFrames';

/** The part of the snapshot the console is drawn from. */
export type ConsoleInputs = Pick<
  CockpitSnapshot,
  'board' | 'mediaAspect' | 'standby' | 'frameSize'
> & {
  readonly video: Pick<CockpitSnapshot['video'], 'hasVideo' | 'measuredAspect'>;
  readonly skerritId: string;
  readonly phase: LeasePhaseName;
  readonly isConnecting: boolean;
  readonly isConnected: boolean;
  /** The WebRTC video has a picture. */
  readonly mediaVideo: boolean;
};

export interface ConsoleView {
  /** The WebRTC path is in use (P4 board or an announced media service). */
  readonly webrtc: boolean;
  /** The picture that is up, or null when the placeholder or nothing shows. */
  readonly showing: 'webrtc' | 'jpeg' | null;
  /** Title and line of the placeholder while the video may show but has no picture yet. */
  readonly placeholder: readonly [string, string] | null;
  /** Width / height of the bezel. */
  readonly aspect: number;
}

export function consoleView(input: ConsoleInputs): ConsoleView {
  const { board, video, standby } = input;
  const webrtc = webrtcPathInUse(board);
  const phaseOpen = input.phase === 'standing' || input.phase === 'active';
  const showVideo = !standby && phaseOpen;
  let showing: ConsoleView['showing'] = null;
  if (showVideo) {
    if (webrtc) showing = input.mediaVideo ? 'webrtc' : null;
    else showing = video.hasVideo ? 'jpeg' : null;
  }
  const placeholder: readonly [string, string] | null =
    showVideo && showing === null
      ? [
          input.isConnecting ? 'ACQUIRING DECK SIGNAL' : 'VIDEO CHANNEL STANDBY',
          input.isConnected ? `WAITING FOR ${input.skerritId}` : 'HUB LINK REQUIRED',
        ]
      : null;
  const aspect =
    (webrtc ? input.mediaAspect : video.measuredAspect) ??
    defaultAspect(board.p4Hardware, input.frameSize);
  return { webrtc, showing, placeholder, aspect };
}

export interface ResolutionButton {
  readonly code: FrameSizeCode;
  readonly label: string;
  readonly ariaLabel: string;
  readonly enabled: boolean;
}

/**
 * The resolution buttons: usable while the operator may drive and the board is known; on the
 * WebRTC path only the profiles the Skerrit supports.
 */
export function resolutionButtons(
  input: Pick<CockpitSnapshot, 'board'> & {
    readonly driveAllowed: boolean;
    readonly mediaProfiles: readonly string[];
  },
): readonly ResolutionButton[] {
  const webrtc = webrtcPathInUse(input.board);
  return FRAME_SIZES.map((size) => ({
    code: size.code,
    ...resolutionButton(input.board, size),
    enabled:
      input.driveAllowed &&
      input.board.boardKnown &&
      (!webrtc || input.mediaProfiles.includes(size.p4Profile)),
  }));
}
