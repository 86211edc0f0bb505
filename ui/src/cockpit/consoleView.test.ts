import { describe, expect, it } from 'vitest';
import { consoleView, resolutionButtons, type ConsoleInputs } from './consoleView';
import { initialBoard } from './video/board';

const S3 = initialBoard('s3');
const P4 = initialBoard('p4');

function inputs(over: Partial<ConsoleInputs> = {}): ConsoleInputs {
  return {
    board: S3,
    video: { hasVideo: true, measuredAspect: 4 / 3 },
    mediaAspect: null,
    standby: false,
    frameSize: 5,
    skerritId: 'SK-1',
    phase: 'active',
    isConnecting: false,
    isConnected: true,
    mediaVideo: false,
    ...over,
  };
}

const NO_JPEG = { hasVideo: false, measuredAspect: null };

describe('console view: which picture is up', () => {
  it.each<[string, Partial<ConsoleInputs>, 'webrtc' | 'jpeg' | null, readonly string[] | null]>([
    ['JPEG frames on an S3 board', {}, 'jpeg', null],
    [
      'an S3 board before its first frame',
      { video: NO_JPEG },
      null,
      ['VIDEO CHANNEL STANDBY', 'WAITING FOR SK-1'],
    ],
    ['a P4 board with a WebRTC picture', { board: P4, mediaVideo: true }, 'webrtc', null],
    // JPEG frames left over do not count on the WebRTC path.
    [
      'a P4 board without a WebRTC picture',
      { board: P4 },
      null,
      ['VIDEO CHANNEL STANDBY', 'WAITING FOR SK-1'],
    ],
    ['standby', { standby: true }, null, null],
    ['a lease not yet begun', { phase: 'pending' }, null, null],
    ['an ended lease', { phase: 'ended' }, null, null],
    [
      'a linking hub',
      { video: NO_JPEG, isConnecting: true, isConnected: false },
      null,
      ['ACQUIRING DECK SIGNAL', 'HUB LINK REQUIRED'],
    ],
  ])('%s', (_name, over, showing, placeholder) => {
    const view = consoleView(inputs(over));
    expect(view.showing).toBe(showing);
    expect(view.placeholder).toEqual(placeholder);
  });
});

describe('console view: aspect', () => {
  it.each<[string, Partial<ConsoleInputs>, number]>([
    ['the measured JPEG frame', { video: { hasVideo: true, measuredAspect: 1.25 } }, 1.25],
    ['the S3 default of the chosen size', { video: NO_JPEG, frameSize: 7 }, 3 / 2],
    ['the WebRTC picture, not the JPEG frame', { board: P4, mediaAspect: 2 }, 2],
    ['16:9 on a P4 board before a picture', { board: P4 }, 16 / 9],
  ])('takes %s', (_name, over, aspect) => {
    expect(consoleView(inputs(over)).aspect).toBeCloseTo(aspect);
  });
});

describe('resolution buttons', () => {
  const enabled = (over: Parameters<typeof resolutionButtons>[0]) =>
    resolutionButtons(over).map((b) => [b.code, b.enabled]);

  it('offer every size on an S3 board while the operator may drive, none otherwise', () => {
    expect(enabled({ board: S3, driveAllowed: true, mediaProfiles: [] })).toEqual([
      [5, true],
      [7, true],
      [8, true],
    ]);
    expect(
      enabled({ board: S3, driveAllowed: false, mediaProfiles: [] }).every(([, on]) => !on),
    ).toBe(true);
    expect(
      enabled({ board: initialBoard(null), driveAllowed: true, mediaProfiles: [] }).every(
        ([, on]) => !on,
      ),
    ).toBe(true);
  });

  it('offer only the profiles the Skerrit supports on the WebRTC path, with its labels', () => {
    const buttons = resolutionButtons({
      board: P4,
      driveAllowed: true,
      mediaProfiles: ['720p30'],
    });
    expect(buttons.map((b) => [b.label, b.enabled])).toEqual([
      [expect.stringContaining('540'), false],
      [expect.stringContaining('720'), true],
      [expect.stringContaining('1080'), false],
    ]);
  });
});
