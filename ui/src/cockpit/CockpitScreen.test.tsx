import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { mockCues } from '../shared/testing/mockCues';

import { CockpitScreen, LEAVE_DELAY_MS } from './CockpitScreen';
import type { CockpitSkerrit } from './types';

const fern: CockpitSkerrit = {
  id: 'SKR-6002',
  name: 'QUIET FERN',
  accessBasis: 'operator',
  availability: 'online',
};
const moth: CockpitSkerrit = {
  id: 'SKR-5120',
  name: 'LANTERN MOTH',
  accessBasis: 'renter',
  availability: 'online',
};

// Without a session token the cockpit opens no hub link, so these tests see the screen alone.
function renderCockpit(roster: readonly CockpitSkerrit[] = [fern]) {
  const onLeave = vi.fn();
  const cues = mockCues();
  const click = cues.playClick;
  render(
    <CockpitScreen
      skerrit={fern}
      roster={roster}
      hubUrl="http://127.0.0.1:9"
      authToken={null}
      operatorName={null}
      badge={null}
      crtOverlay={false}
      onBack={onLeave}
      onSelectSkerrit={vi.fn()}
      cues={cues}
    />,
  );
  return { onLeave, click };
}

describe('cockpit screen', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    localStorage.clear();
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  it('leaves once, 120 ms after Esc; a second Esc in the delay does nothing', () => {
    const { onLeave, click } = renderCockpit();
    fireEvent.keyDown(window, { key: 'Escape', code: 'Escape' });
    expect(screen.getByText('STANDING DOWN')).toBeTruthy();
    fireEvent.keyDown(window, { key: 'Escape', code: 'Escape' });
    act(() => {
      vi.advanceTimersByTime(LEAVE_DELAY_MS - 1);
    });
    expect(onLeave).not.toHaveBeenCalled();
    act(() => {
      vi.advanceTimersByTime(1);
    });
    expect(onLeave).toHaveBeenCalledTimes(1);
    expect(click).toHaveBeenCalledTimes(1);
  });

  it('Esc with the roster list open only closes the list', () => {
    const { onLeave } = renderCockpit([fern, moth]);
    fireEvent.click(screen.getByRole('button', { expanded: false, name: /QUIET FERN/ }));
    fireEvent.keyDown(window, { key: 'Escape', code: 'Escape' });
    expect(screen.queryByRole('listbox')).toBeNull();
    act(() => {
      vi.advanceTimersByTime(500);
    });
    expect(onLeave).not.toHaveBeenCalled();
  });

  it('Esc closes the setup editor without leaving the cockpit', () => {
    const { onLeave } = renderCockpit();
    fireEvent.click(screen.getByRole('button', { name: 'Device setup' }));
    expect(screen.getByRole('dialog')).toBeTruthy();
    fireEvent.keyDown(window, { key: 'Escape', code: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
    act(() => {
      vi.advanceTimersByTime(500);
    });
    expect(onLeave).not.toHaveBeenCalled();
  });

  it('without a link every deck control is disabled and the header says the link is offline', () => {
    renderCockpit();
    for (const name of ['Move up', 'Brake and stop all movement', 'Enter standby mode']) {
      expect(screen.getByRole<HTMLButtonElement>('button', { name }).disabled).toBe(true);
    }
    expect(
      screen.getByRole<HTMLInputElement>('slider', { name: 'Forward drive power' }).disabled,
    ).toBe(true);
    expect(screen.getByText('HUB LINK REQUIRED')).toBeTruthy();
    expect(screen.getByLabelText('Signed in as unknown').textContent).toContain('--');
    expect(screen.queryByRole('timer')).toBeNull();
  });

  it('restores standby from the stored control settings and shows the safe-state screen at once', () => {
    localStorage.setItem(
      'tavrune.skerritControlSettings.v1.SKR-6002',
      JSON.stringify({ isFeedPaused: true }),
    );
    renderCockpit();
    expect(screen.getByText('ROBOT IN STANDBY')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Resume active systems' })).toBeTruthy();
    expect(screen.queryByText('HUB LINK REQUIRED')).toBeNull();
  });

  it('writes the whole control settings record when it opens', () => {
    renderCockpit();
    const stored = JSON.parse(
      localStorage.getItem('tavrune.skerritControlSettings.v1.SKR-6002') ?? '{}',
    ) as Record<string, unknown>;
    expect(Object.keys(stored).sort()).toEqual(
      [
        'auxState',
        'drivePower',
        'isFeedPaused',
        'lightSettings',
        'maneuverPower',
        'microphoneEnabled',
        'qualityLevel',
        'resolution',
        'servoAngle',
        'servoPosition',
        'speakerEnabled',
        'speakerVolume',
      ].sort(),
    );
  });
});
