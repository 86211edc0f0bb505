import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { OperatorAccess, copyText, type MenuCues } from './AccountCard';

const SUBJECT = '3f2504e0-4f89-41d3-9a0c-0305e82c3301';

function cues(): MenuCues & Record<string, ReturnType<typeof vi.fn>> {
  return { playClick: vi.fn(), playHover: vi.fn(), playUnhover: vi.fn(), playWarning: vi.fn() };
}

function renderAccess(overrides: Partial<Parameters<typeof OperatorAccess>[0]> = {}) {
  const c = cues();
  const onSignInOperation = vi.fn();
  const copy = vi.fn(() => Promise.resolve(true));
  const view = render(
    <OperatorAccess
      isAuthenticated
      operatorName="VESSA TRANE"
      subject={SUBJECT}
      badge={null}
      signInUrl="http://127.0.0.1:1/signin"
      onSignInOperation={onSignInOperation}
      cues={c}
      copy={copy}
      {...overrides}
    />,
  );
  return { ...view, cues: c, onSignInOperation, copy };
}

function openCard() {
  fireEvent.click(screen.getByRole('button', { name: /VESSA TRANE/ }));
  return screen.getByRole('dialog', { name: 'Citizen' });
}

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('operator access button', () => {
  it('signed out: AUTHENTICATE plays the click cue and runs the sign-in operation', () => {
    const { cues: c, onSignInOperation } = renderAccess({ isAuthenticated: false });
    const button = screen.getByRole('button', { name: 'AUTHENTICATE' });
    fireEvent.mouseEnter(button);
    fireEvent.mouseLeave(button);
    fireEvent.click(button);
    expect(c.playHover).toHaveBeenCalledTimes(1);
    expect(c.playUnhover).toHaveBeenCalledTimes(1);
    expect(c.playClick).toHaveBeenCalledTimes(1);
    expect(onSignInOperation).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('signed in without a name reads ONLINE and announces its dialog', () => {
    renderAccess({ operatorName: null });
    const button = screen.getByRole('button', { name: /ONLINE/ });
    expect(button.getAttribute('aria-haspopup')).toBe('dialog');
    expect(button.getAttribute('aria-expanded')).toBe('false');
    fireEvent.click(button);
    expect(button.getAttribute('aria-expanded')).toBe('true');
  });
});

describe('account card', () => {
  it('shows the shortened subject and copies the whole of it', async () => {
    vi.useFakeTimers();
    const { copy, cues: c } = renderAccess();
    const card = openCard();
    expect(card.textContent).toContain('3f2504e0…e82c3301');
    fireEvent.click(screen.getByRole('button', { name: 'Copy Quenmor ID' }));
    await act(async () => {
      await Promise.resolve();
    });
    expect(copy).toHaveBeenCalledExactlyOnceWith(SUBJECT);
    expect(c.playClick).toHaveBeenCalledTimes(2);
    expect(card.textContent).toContain('COPIED');
    act(() => {
      vi.advanceTimersByTime(1599);
    });
    expect(card.textContent).toContain('COPIED');
    act(() => {
      vi.advanceTimersByTime(1);
    });
    expect(card.textContent).not.toContain('COPIED');
    expect(card.textContent).toContain('QUENMOR ID');
  });

  it('plays the warning cue when copying fails, and disables copying without a subject', async () => {
    const { cues: c, unmount } = renderAccess({ copy: () => Promise.resolve(false) });
    openCard();
    fireEvent.click(screen.getByRole('button', { name: 'Copy Quenmor ID' }));
    await act(async () => {
      await Promise.resolve();
    });
    expect(c.playWarning).toHaveBeenCalledTimes(1);
    expect(screen.queryByText('COPIED')).toBeNull();
    unmount();
    renderAccess({ subject: null });
    const card = openCard();
    expect(card.textContent).toContain('--');
    expect(
      screen.getByRole<HTMLButtonElement>('button', { name: 'Copy Quenmor ID' }).disabled,
    ).toBe(true);
  });

  it('Escape closes only the card and gives the focus back to the access button', () => {
    const outer = vi.fn();
    window.addEventListener('keydown', outer);
    try {
      renderAccess();
      openCard();
      screen.getByRole('button', { name: 'SIGN OUT' }).focus();
      fireEvent.keyDown(screen.getByRole('button', { name: 'SIGN OUT' }), { key: 'Escape' });
      expect(screen.queryByRole('dialog')).toBeNull();
      expect(document.activeElement).toBe(screen.getByRole('button', { name: /VESSA TRANE/ }));
      expect(outer).not.toHaveBeenCalled();
      // With the card closed, Escape reaches the window's own handling again.
      fireEvent.keyDown(document.body, { key: 'Escape' });
      expect(outer).toHaveBeenCalledTimes(1);
    } finally {
      window.removeEventListener('keydown', outer);
    }
  });

  it('closes on a pointer press outside the button and card, not inside', () => {
    renderAccess();
    const card = openCard();
    fireEvent.pointerDown(card);
    expect(screen.queryByRole('dialog')).not.toBeNull();
    fireEvent.pointerDown(document.body);
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('SIGN OUT closes the card and runs the sign-in operation', () => {
    const { onSignInOperation, cues: c } = renderAccess();
    openCard();
    fireEvent.click(screen.getByRole('button', { name: 'SIGN OUT' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(onSignInOperation).toHaveBeenCalledTimes(1);
    expect(c.playClick).toHaveBeenCalledTimes(2);
  });

  it('TAVRUNE AUTH opens the sign-in site in a new browsing context outside the Shell', async () => {
    const open = vi.fn(() => null);
    vi.stubGlobal('open', open);
    try {
      renderAccess();
      openCard();
      fireEvent.click(screen.getByRole('button', { name: 'TAVRUNE AUTH' }));
      expect(screen.queryByRole('dialog')).toBeNull();
      await vi.waitFor(() => {
        expect(open).toHaveBeenCalledWith(
          'http://127.0.0.1:1/signin',
          '_blank',
          'noopener,noreferrer',
        );
      });
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it('is closed while signed out and stays closed at the next sign-in', () => {
    const { rerender, onSignInOperation, cues: c, copy } = renderAccess();
    openCard();
    const access = (signedIn: boolean) => (
      <OperatorAccess
        isAuthenticated={signedIn}
        operatorName={signedIn ? 'VESSA TRANE' : null}
        subject={signedIn ? SUBJECT : null}
        badge={null}
        signInUrl="x"
        onSignInOperation={onSignInOperation}
        cues={c}
        copy={copy}
      />
    );
    // The session ends by itself (a rejected token) while the card is open.
    rerender(access(false));
    expect(screen.queryByRole('dialog')).toBeNull();
    rerender(access(true));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(screen.getByRole('button', { name: /VESSA TRANE/ }).getAttribute('aria-expanded')).toBe(
      'false',
    );
    expect(openCard()).toBeTruthy();
  });
});

describe('copying text', () => {
  let execCommand: ReturnType<typeof vi.fn>;
  beforeEach(() => {
    execCommand = vi.fn(() => true);
    Object.defineProperty(document, 'execCommand', { value: execCommand, configurable: true });
  });

  it('uses the clipboard when it accepts the text', async () => {
    const writeText = vi.fn(() => Promise.resolve());
    vi.spyOn(navigator, 'clipboard', 'get').mockReturnValue({ writeText } as unknown as Clipboard);
    await expect(copyText(SUBJECT)).resolves.toBe(true);
    expect(writeText).toHaveBeenCalledWith(SUBJECT);
    expect(execCommand).not.toHaveBeenCalled();
  });

  it('falls back to a hidden read-only field and the copy command, and removes the field', async () => {
    vi.spyOn(navigator, 'clipboard', 'get').mockReturnValue({
      writeText: () => Promise.reject(new Error('denied')),
    } as unknown as Clipboard);
    let selected = '';
    execCommand.mockImplementation(() => {
      const field = document.querySelector('textarea');
      selected = field?.readOnly ? field.value : '';
      return true;
    });
    await expect(copyText(SUBJECT)).resolves.toBe(true);
    expect(execCommand).toHaveBeenCalledWith('copy');
    expect(selected).toBe(SUBJECT);
    expect(document.querySelector('textarea')).toBeNull();
    execCommand.mockReturnValue(false);
    await expect(copyText(SUBJECT)).resolves.toBe(false);
  });
});
