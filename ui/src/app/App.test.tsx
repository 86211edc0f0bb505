import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { bookingStore, type RentalAgreement, type TestDriveBooking } from '../rentals';
import { agreement } from '../rentals/rentalFixtures';
import type { Session, Skerrit } from '../session';
import { TavruneApiError } from '../session';
import { skerritRecord as skerrit } from '../session/testSkerrits';
import { serviceClock } from '../settings/clock';
import { soundManager } from '../settings/soundManager';
import { App } from './App';
import type { CockpitSlotProps } from './cockpitSlot';

let session: Session;
vi.mock('../session', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../session')>()),
  useSession: () => session,
  fetchTorquel: () => Promise.resolve(null),
}));

// The rental client answers from here; the cockpit shows which Skerrit it was opened on.
const rentals = vi.hoisted(() => ({
  fetchLeases: vi.fn(),
  healthPing: vi.fn(() => Promise.resolve()),
  fetchWeekSchedule: vi.fn(() => new Promise(() => undefined)),
  bookSlot: vi.fn(),
}));
vi.mock('../rentals/platformRentals', () => ({ rentalClient: rentals }));
vi.mock('./cockpitSlot', () => ({
  CockpitSlot: ({ skerrit: record, onBack }: CockpitSlotProps) => (
    <section aria-label="Cockpit">
      {record.id} {record.accessBasis}
      <button type="button" onClick={onBack}>
        LEAVE
      </button>
    </section>
  ),
}));

function signedIn(skerrits: Skerrit[], extra: Partial<Session> = {}): Session {
  return {
    ready: true,
    authToken: 'token',
    isAuthenticated: true,
    operatorName: 'VESSA TRANE',
    profile: { supertokens_id: 'op-1', name: 'VESSA TRANE' },
    skerrits,
    skerritsLoading: false,
    skerritsLoaded: true,
    toggleAuthentication: vi.fn(() => Promise.resolve()),
    rejectSession: vi.fn(),
    ...extra,
  };
}

let warning: ReturnType<typeof vi.spyOn>;
let click: ReturnType<typeof vi.spyOn>;
let close: ReturnType<typeof vi.fn<() => void>>;

beforeEach(() => {
  localStorage.clear();
  rentals.fetchLeases.mockImplementation(() => Promise.resolve({ serverTime: '', leases: [] }));
  vi.stubGlobal(
    'matchMedia',
    vi.fn(() => ({ matches: true, addEventListener: vi.fn(), removeEventListener: vi.fn() })),
  );
  warning = vi.spyOn(soundManager(), 'playWarning').mockImplementation(() => undefined);
  click = vi.spyOn(soundManager(), 'playClick').mockImplementation(() => undefined);
  vi.spyOn(soundManager(), 'playHover').mockImplementation(() => undefined);
  vi.spyOn(soundManager(), 'playUnhover').mockImplementation(() => undefined);
  close = vi.fn<() => void>();
  vi.spyOn(window, 'close').mockImplementation(close);
});

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  bookingStore.bindToken(null);
});

// Screens that load on first use may take a while on a busy machine.
const LAZY_SCREEN = { timeout: 15_000 };

const entry = (title: string) => screen.getByRole('button', { name: new RegExp(title) });

describe('application root', () => {
  it('moves a stored selection the account no longer holds to the first Skerrit', () => {
    localStorage.setItem('tavrune.activeSkerritId', 'gone');
    session = signedIn([skerrit('a'), skerrit('b')]);
    render(<App />);
    expect(localStorage.getItem('tavrune.activeSkerritId')).toBe('a');
  });

  it('keeps the stored selection until the list is loaded, and removes it for an empty list', () => {
    localStorage.setItem('tavrune.activeSkerritId', 'b');
    session = signedIn([], { skerritsLoaded: false, skerritsLoading: true });
    const { rerender } = render(<App />);
    expect(localStorage.getItem('tavrune.activeSkerritId')).toBe('b');
    session = signedIn([]);
    rerender(<App />);
    expect(localStorage.getItem('tavrune.activeSkerritId')).toBeNull();
  });

  it('writes the whole settings record at start', () => {
    session = signedIn([]);
    render(<App />);
    const stored = JSON.parse(localStorage.getItem('tavrune.systemSettings.v1')!) as object;
    expect(Object.keys(stored).sort()).toEqual(
      [
        'crtOverlay',
        'desktopMicrophoneId',
        'desktopMicrophoneLabel',
        'hubUrl',
        'musicEnabled',
        'musicVolume',
        'sfxEnabled',
        'sfxVolume',
      ].sort(),
    );
  });

  it.each([
    ['no Skerrits', [] as Skerrit[]],
    [
      'only an expired rental',
      [skerrit('r', { accessBasis: 'renter', expiresAt: '2000-01-01T00:00:00Z' })],
    ],
  ])('SKERRIT CONTROL with %s plays the warning cue and stays on the menu', (_, skerrits) => {
    session = signedIn(skerrits);
    render(<App />);
    fireEvent.click(entry('SKERRIT CONTROL'));
    expect(click).toHaveBeenCalledTimes(1);
    expect(warning).toHaveBeenCalledTimes(1);
    expect(screen.getByRole('navigation', { name: 'Helmbay navigation' })).toBeTruthy();
  });

  it('UPGRADE WORKSHOP without a Skerrit warns; with one it opens for the selected one', async () => {
    session = signedIn([]);
    const { rerender } = render(<App />);
    fireEvent.click(entry('UPGRADE WORKSHOP'));
    expect(warning).toHaveBeenCalledTimes(1);
    session = signedIn([skerrit('a'), skerrit('SKR-1851', { name: 'SANDCROWLER' })]);
    rerender(<App />);
    fireEvent.click(entry('UPGRADE WORKSHOP'));
    expect(
      await screen.findByRole('heading', { name: 'WORKSHOP PROFILE UNAVAILABLE' }, LAZY_SCREEN),
    ).toBeTruthy();
    expect(screen.getByText('a // A')).toBeTruthy();
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.getByRole('navigation', { name: 'Helmbay navigation' })).toBeTruthy();
    expect(close).not.toHaveBeenCalled();
  });

  it('UPGRADE WORKSHOP refuses an expired rental with the warning cue', () => {
    localStorage.setItem('tavrune.activeSkerritId', 'r');
    session = signedIn([
      skerrit('r', { accessBasis: 'renter', expiresAt: '2000-01-01T00:00:00Z' }),
    ]);
    render(<App />);
    fireEvent.click(entry('UPGRADE WORKSHOP'));
    expect(warning).toHaveBeenCalledTimes(1);
    expect(screen.getByRole('navigation', { name: 'Helmbay navigation' })).toBeTruthy();
  });

  it.each([
    ['not in the list', [skerrit('a')]],
    [
      'an expired rental',
      [skerrit('SKR-1851', { accessBasis: 'renter', expiresAt: '2000-01-01T00:00:00Z' })],
    ],
  ])('the map control button for a Skerrit %s warns and keeps the map', async (_, skerrits) => {
    session = signedIn(skerrits);
    render(<App />);
    fireEvent.click(entry('QUENMOR MAP'));
    const box = await screen.findByRole(
      'textbox',
      { name: 'Search structure or address' },
      LAZY_SCREEN,
    );
    fireEvent.change(box, { target: { value: 'BLD-M01' } });
    fireEvent.click(
      within(screen.getByRole('list', { name: 'Search results' })).getByRole('button', {
        name: /SKERRIT ATELIER/,
      }),
    );
    fireEvent.click(screen.getByRole('button', { name: /OPEN SKR-1851 CONTROL/ }));
    expect(warning).toHaveBeenCalledTimes(1);
    expect(screen.getByRole('application', { name: /Interactive technopark map/ })).toBeTruthy();
  });

  it('Escape on the settings screen returns to the menu; Escape on the menu exits', async () => {
    session = signedIn([]);
    render(<App />);
    fireEvent.click(entry('HELMBAY SETTINGS'));
    expect(screen.getByRole('heading', { name: 'SYSTEM SETTINGS' })).toBeTruthy();
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.getByRole('navigation', { name: 'Helmbay navigation' })).toBeTruthy();
    expect(close).not.toHaveBeenCalled();
    fireEvent.keyDown(window, { key: 'Escape', repeat: true });
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(warning).toHaveBeenCalledTimes(1);
    // Outside the Shell the exit routine ends by closing the page's window.
    await act(async () => {
      await vi.waitFor(() => {
        expect(close).toHaveBeenCalledTimes(1);
      });
    });
  });

  it('Escape with the account card open only closes the card', () => {
    session = signedIn([]);
    render(<App />);
    fireEvent.click(screen.getByRole('button', { name: /VESSA TRANE/ }));
    expect(screen.getByRole('dialog', { name: 'Citizen' })).toBeTruthy();
    fireEvent.keyDown(document.body, { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(warning).not.toHaveBeenCalled();
    expect(close).not.toHaveBeenCalled();
  });
});

describe('application root: test drives', () => {
  const HOUR = 3_600_000;
  function bookingAt(startOffset: number, length = HOUR): TestDriveBooking {
    const now = Date.now();
    return {
      leaseId: 'lease-td',
      slotId: 'slot-td',
      start: new Date(now + startOffset).toISOString(),
      end: new Date(now + startOffset + length).toISOString(),
      skerritId: 'SKR-9651',
      skerritName: 'Ratlab',
      image: null,
    };
  }
  const leasesOf = (leases: RentalAgreement[]) => {
    rentals.fetchLeases.mockImplementation(() => Promise.resolve({ serverTime: '', leases }));
  };
  const cockpit = () => screen.getByRole('region', { name: 'Cockpit' });
  const strip = () => screen.getByRole('button', { name: /FREE TEST DRIVE|TEST DRIVE/ });

  async function book(booking: TestDriveBooking) {
    await act(async () => {
      await vi.waitFor(() => {
        expect(rentals.fetchLeases).toHaveBeenCalled();
      });
    });
    act(() => {
      bookingStore.setBooking(booking, 'token');
    });
  }

  it('adds the Skerrit of a current lease to the list the cockpit opens from', async () => {
    const now = Date.now();
    leasesOf([
      agreement({
        deviceId: 'SKR-5120',
        deviceName: 'Lantern moth',
        mode: 'subscription',
        amountEur: '18.00',
        isFree: false,
        slotId: null,
        startedAt: new Date(now - HOUR).toISOString(),
        expiresAt: new Date(now + HOUR).toISOString(),
      }),
    ]);
    session = signedIn([]);
    render(<App />);
    await act(async () => {
      await vi.waitFor(() => {
        expect(rentals.fetchLeases).toHaveBeenCalledWith('token', expect.any(AbortSignal));
      });
    });
    fireEvent.click(entry('SKERRIT CONTROL'));
    expect(cockpit().textContent).toContain('SKR-5120 renter');
  });

  it('ends the session when the lease load is refused', async () => {
    rentals.fetchLeases.mockImplementation(() =>
      Promise.reject(new TavruneApiError('Rental service unavailable. Try again.', 403)),
    );
    session = signedIn([]);
    render(<App />);
    await act(async () => {
      await vi.waitFor(() => {
        expect(session.rejectSession).toHaveBeenCalledWith('token');
      });
    });
  });

  it('opens the booked Skerrit from SKERRIT CONTROL after the panel closed with a booking', async () => {
    session = signedIn([skerrit('a')]);
    render(<App />);
    await book(bookingAt(HOUR));
    fireEvent.click(strip());
    expect(screen.getByRole('dialog', { name: 'TEST DRIVE BOOKED' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'DONE' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    fireEvent.click(entry('SKERRIT CONTROL'));
    expect(cockpit().textContent).toContain('SKR-9651 renter');
    // The pending booking was used up: the next time the selection applies.
    fireEvent.click(screen.getByRole('button', { name: 'LEAVE' }));
    fireEvent.click(entry('SKERRIT CONTROL'));
    expect(cockpit().textContent).toContain('a operator');
  });

  it('drops a pending booking whose slot has ended', async () => {
    session = signedIn([skerrit('a')]);
    render(<App />);
    const booking = bookingAt(HOUR);
    await book(booking);
    fireEvent.click(strip());
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    // Service time moves past the slot's end.
    serviceClock.accept({ server: Date.now() + 3 * HOUR, mono: performance.now(), uncertainty: 0 });
    try {
      fireEvent.click(entry('SKERRIT CONTROL'));
      expect(cockpit().textContent).toContain('a operator');
    } finally {
      serviceClock.accept({ server: Date.now(), mono: performance.now(), uncertainty: 0 });
    }
  });

  it('enters control from the strip while the slot is live', async () => {
    session = signedIn([skerrit('a')]);
    render(<App />);
    await book(bookingAt(-1_000));
    expect(strip().textContent).toContain('ACCESS OPEN');
    fireEvent.click(strip());
    expect(cockpit().textContent).toContain('SKR-9651 renter');
    fireEvent.click(screen.getByRole('button', { name: 'LEAVE' }));
    expect(screen.getByRole('navigation', { name: 'Helmbay navigation' })).toBeTruthy();
  });

  it('clears the booking before signing out', async () => {
    const order: string[] = [];
    session = signedIn([], {
      toggleAuthentication: vi.fn(() => {
        order.push(`toggle with booking ${String(bookingStore.getBooking('token') !== null)}`);
        return Promise.resolve();
      }),
    });
    render(<App />);
    await book(bookingAt(HOUR));
    fireEvent.click(screen.getByRole('button', { name: /VESSA TRANE/ }));
    fireEvent.click(screen.getByRole('button', { name: /SIGN OUT/ }));
    expect(order).toEqual(['toggle with booking false']);
  });

  it('Escape with the panel open closes the panel only; the next Escape exits', async () => {
    session = signedIn([]);
    render(<App />);
    fireEvent.click(strip());
    expect(screen.getByRole('dialog', { name: 'FREE TEST DRIVE' })).toBeTruthy();
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(warning).not.toHaveBeenCalled();
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(warning).toHaveBeenCalledTimes(1);
    await act(async () => {
      await vi.waitFor(() => {
        expect(close).toHaveBeenCalledTimes(1);
      });
    });
  });
});
