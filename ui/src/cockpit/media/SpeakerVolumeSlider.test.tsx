import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { OpticsSection, type OpticsSectionProps } from '../components/ControlDeck';

afterEach(cleanup);

// The slider as the deck shows it, so that the wiring to the deck's handlers is tested too.
function deck() {
  const props: OpticsSectionProps = {
    resolutions: [],
    frameSize: 7,
    onResolution: () => undefined,
    webrtc: true,
    micEnabled: true,
    micOn: false,
    speakerEnabled: true,
    speakerOn: true,
    volume: 20,
    confirmedVolume: 20,
    onMic: () => undefined,
    onSpeaker: () => undefined,
    onVolume: vi.fn(),
    onVolumeRelease: vi.fn(),
    statusLine: 'Robot audio connected',
    standbySwitch: null,
  };
  render(<OpticsSection {...props} />);
  const slider = screen.getByRole<HTMLInputElement>('slider', { name: 'Speaker volume' });
  slider.focus();
  return { props, slider };
}

describe('the speaker volume slider', () => {
  it('confirms a pointer drag once on release and gives the arrow keys back to driving', () => {
    const { props, slider } = deck();
    fireEvent.change(slider, { target: { value: '35' } });
    fireEvent.change(slider, { target: { value: '60' } });
    expect(props.onVolume).toHaveBeenLastCalledWith(60);
    expect(props.onVolumeRelease).not.toHaveBeenCalled();
    fireEvent.pointerUp(slider);
    expect(props.onVolumeRelease).toHaveBeenCalledTimes(1);
    expect(document.activeElement).not.toBe(slider);
  });

  it.each(['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown', 'Home', 'End', 'PageUp', 'PageDown'])(
    'confirms a change made with %s when the key is let go, keeping the focus',
    (key) => {
      const { props, slider } = deck();
      fireEvent.keyDown(slider, { key });
      fireEvent.change(slider, { target: { value: '21' } });
      expect(props.onVolume).toHaveBeenLastCalledWith(21);
      expect(props.onVolumeRelease).not.toHaveBeenCalled();
      fireEvent.keyUp(slider, { key });
      expect(props.onVolumeRelease).toHaveBeenCalledTimes(1);
      expect(document.activeElement).toBe(slider);
    },
  );

  it('confirms a burst of held keys once, when the last of them is let go', () => {
    const { props, slider } = deck();
    fireEvent.keyDown(slider, { key: 'ArrowUp' });
    fireEvent.keyDown(slider, { key: 'ArrowUp', repeat: true });
    fireEvent.keyDown(slider, { key: 'PageUp' });
    fireEvent.keyUp(slider, { key: 'ArrowUp' });
    expect(props.onVolumeRelease).not.toHaveBeenCalled();
    fireEvent.keyUp(slider, { key: 'PageUp' });
    expect(props.onVolumeRelease).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['a key that does not move it', ['keyDown', 'keyUp'], 'Enter'],
    ['a letter', ['keyDown', 'keyUp'], 'w'],
    ['an arrow pressed before the focus arrived', ['keyUp'], 'ArrowUp'],
  ] as const)('is not confirmed by %s', (_what, events, key) => {
    const { props, slider } = deck();
    for (const e of events) fireEvent[e](slider, { key });
    expect(props.onVolumeRelease).not.toHaveBeenCalled();
  });

  it('forgets keys held when the focus leaves', () => {
    const { props, slider } = deck();
    fireEvent.keyDown(slider, { key: 'ArrowRight' });
    fireEvent.blur(slider);
    fireEvent.keyUp(slider, { key: 'ArrowRight' });
    expect(props.onVolumeRelease).not.toHaveBeenCalled();
  });
});
