import { describe, expect, it } from 'vitest';

import { FRAME_SIZES } from './jpegFrames';
import {
  adoptLinkBoard,
  adoptSetupBoard,
  adoptWebrtcAnnounced,
  boardFromPreset,
  initialBoard,
  mediaStatusLine,
  resolutionButton,
  webrtcPathInUse,
} from './board';

describe('board recognition', () => {
  it.each([
    ['SKERRIT_V05_MAIN', 'p4'],
    ['board-P4-rev2', 'p4'],
    ['esp32-p4-cam', 'p4'],
    ['P4', 'p4'],
    ['s3-cam', 's3'],
    ['s3-classic', 's3'],
    ['anything', 's3'],
  ])('preset %s names %s', (preset, kind) => {
    expect(boardFromPreset(preset)).toBe(kind);
  });

  it('takes the setup preset only until the hub names a board; the WebRTC service makes a P4', () => {
    const fromSetup = adoptSetupBoard(initialBoard(null), 'p4');
    expect(fromSetup.memo).toBe('p4');
    expect(fromSetup.state).toMatchObject({ boardKnown: true, p4Hardware: true });

    const named = adoptLinkBoard(fromSetup.state, 's3-cam');
    expect(named.memo).toBe('s3');
    expect(named.state).toMatchObject({ p4Hardware: false, linkNamed: true });

    const later = adoptSetupBoard(named.state, 'p4');
    expect(later.memo).toBeNull();
    expect(later.state.p4Hardware).toBe(false);

    const announced = adoptWebrtcAnnounced(later.state);
    expect(announced.memo).toBe('p4');
    expect(webrtcPathInUse(announced.state)).toBe(true);
  });

  it('ignores a blank preset from either source', () => {
    const start = initialBoard('s3');
    expect(adoptSetupBoard(start, '  ')).toEqual({ state: start, memo: null });
    expect(adoptLinkBoard(start, '')).toEqual({ state: start, memo: null });
  });

  it('labels the resolution buttons and status line by path', () => {
    const unknown = initialBoard(null);
    expect(resolutionButton(unknown, FRAME_SIZES[0]!)).toEqual({
      label: '---',
      ariaLabel: 'Video mode 1 unavailable',
    });
    expect(mediaStatusLine(unknown, null)).toBe('AUDIO UNAVAILABLE // DETECTING BOARD');
    const s3 = initialBoard('s3');
    expect(resolutionButton(s3, FRAME_SIZES[1]!)).toEqual({
      label: '480',
      ariaLabel: 'Video resolution 480×320',
    });
    expect(mediaStatusLine(s3, null)).toBe('AUDIO UNAVAILABLE // P4 ONLY');
    const p4 = initialBoard('p4');
    expect(resolutionButton(p4, FRAME_SIZES[2]!)).toEqual({
      label: '1080',
      ariaLabel: 'Video profile 1080p',
    });
    expect(mediaStatusLine(p4, null)).toBe('Media disconnected');
  });
});
