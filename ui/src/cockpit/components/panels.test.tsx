import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { mockCues } from '../../shared/testing/mockCues';

import { CuesContext } from '../../shared/cues';
import { CommsPanel } from './CommsPanel';
import { SessionTimer } from './SessionTimer';

afterEach(cleanup);

describe('session timer', () => {
  it.each([
    [
      { phase: 'pending' as const, remainingMs: 90_500, remainingShare: 1 },
      'CONTROL OPENS IN 00:01:31',
      'timer-pending',
    ],
    [
      { phase: 'active' as const, remainingMs: 300_000, remainingShare: 0.1 },
      'SESSION ENDS IN 00:05:00',
      'timer-warning',
    ],
    [
      { phase: 'active' as const, remainingMs: 60_000, remainingShare: 0.02 },
      'PARK THE SKERRIT 00:01:00',
      'timer-final',
    ],
    [
      { phase: 'ended' as const, remainingMs: 0, remainingShare: 0 },
      'SESSION ENDED 00:00:00',
      'timer-ended',
    ],
  ])('reads %j as "%s"', (phase, label, mode) => {
    render(<SessionTimer phase={phase} />);
    const timer = screen.getByRole('timer');
    expect(timer.getAttribute('aria-label')).toBe(label);
    expect(timer.classList.contains(mode)).toBe(true);
  });

  it('is absent while the phase is standing', () => {
    render(<SessionTimer phase={{ phase: 'standing', remainingMs: 0, remainingShare: 0 }} />);
    expect(screen.queryByRole('timer')).toBeNull();
  });
});

describe('comms notepad', () => {
  it('appends a message from YOU to the current channel, counts it and empties the field', () => {
    const cues = mockCues();
    const click = cues.playClick;
    render(
      <CuesContext.Provider value={cues}>
        <CommsPanel now={() => new Date(2026, 11, 15, 9, 5)} />
      </CuesContext.Provider>,
    );
    fireEvent.click(screen.getByRole('tab', { name: /LOCAL/ }));
    const field = screen.getByRole<HTMLInputElement>('textbox', { name: 'Message local channel' });
    expect(field.placeholder).toBe('MESSAGE LOCAL CHANNEL');
    const send = screen.getByRole<HTMLButtonElement>('button', { name: 'Send mock message' });
    fireEvent.change(field, { target: { value: '   ' } });
    expect(send.disabled).toBe(true);
    fireEvent.change(field, { target: { value: 'Gate 3 clear' } });
    fireEvent.click(send);
    // The messages are a list inside the channel's tab panel.
    const panel = screen.getByRole('tabpanel');
    const items = within(within(panel).getByRole('list')).getAllByRole('listitem');
    expect(items).toHaveLength(3);
    expect(items[2]!.textContent).toContain('Gate 3 clear');
    expect(items[2]!.textContent).toContain('09:05');
    expect(screen.getByRole('tab', { name: /LOCAL/ }).textContent).toContain('03');
    expect(screen.getByRole('tab', { name: /CREW/ }).textContent).toContain('03');
    expect(field.value).toBe('');
    expect(click).toHaveBeenCalledTimes(2);
  });
});
