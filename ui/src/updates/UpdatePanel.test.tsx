import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { AvailableUpdate, DownloadEvent } from '../platform/updater';
import { UpdatePanel } from './UpdatePanel';
import type { StandbyDevice, UpdateFlowDeps } from './updateFlow';

afterEach(cleanup);

const UPDATE: AvailableUpdate = {
  rid: 1,
  version: '0.1.36',
  currentVersion: '0.1.35',
  date: '2026-12-01T08:00:00Z',
  body: 'Sharper brakes.\nQuieter fans.',
};

function deps(devices: StandbyDevice[], standby: Set<string>, inside = true): UpdateFlowDeps {
  return {
    insideShell: () => inside,
    appVersion: () => Promise.resolve('0.1.35'),
    check: vi.fn(() => Promise.resolve(UPDATE)),
    download: vi.fn(() => Promise.resolve()),
    install: vi.fn(() => Promise.resolve()),
    restart: vi.fn(() => Promise.resolve()),
    fetchSkerrits: vi.fn(() => Promise.resolve(devices)),
    isInStandby: (id) => standby.has(id),
  };
}

async function settle() {
  await act(async () => {
    await new Promise((resolve) => setTimeout(resolve, 0));
  });
}

const installButton = () =>
  screen.getByRole<HTMLButtonElement>('button', { name: 'INSTALL AND RESTART' });

describe('UpdatePanel', () => {
  it('offers the update with its notes when every Skerrit is in standby', async () => {
    const fake = deps([{ id: 'SKR-2041', name: 'Ironwake' }], new Set(['SKR-2041']));
    render(<UpdatePanel token="t" profile={null} deps={fake} />);
    await settle();
    expect(screen.getByRole('heading', { name: 'APPLICATION UPDATE' })).toBeTruthy();
    expect(screen.getByText('MODULE 04')).toBeTruthy();
    expect(screen.getByText('0.1.35')).toBeTruthy();
    expect(screen.getByText('Version 0.1.36 is available.')).toBeTruthy();
    expect(
      screen.getByText('All 1 devices are in STANDBY. Update installation is available.'),
    ).toBeTruthy();
    expect(screen.getByText(/Sharper brakes\./).textContent).toBe(UPDATE.body);
    expect(installButton().disabled).toBe(false);
    fireEvent.click(installButton());
    await settle();
    expect(fake.install).toHaveBeenCalledWith(UPDATE);
    expect(fake.restart).toHaveBeenCalled();
    expect(screen.getByText('Restarting HELMBAY…')).toBeTruthy();
  });

  it('names the Skerrit that is not in standby and keeps INSTALL AND RESTART disabled', async () => {
    const standby = new Set(['SKR-2041']);
    const fake = deps(
      [
        { id: 'SKR-2041', name: 'Ironwake' },
        { id: 'SKR-3307', name: 'Glasshound' },
      ],
      standby,
    );
    render(<UpdatePanel token="t" profile={null} deps={fake} />);
    await settle();
    const line = screen.getByText(
      'Set all devices to STANDBY first (1 of 2 remaining): Glasshound.',
    );
    expect(line.className).toContain('update-standby--blocked');
    expect(installButton().disabled).toBe(true);

    // Standby engaged in a cockpit window: the storage change runs the verification again.
    standby.add('SKR-3307');
    await act(async () => {
      window.dispatchEvent(
        new StorageEvent('storage', { key: 'tavrune.skerritControlSettings.v1.SKR-3307' }),
      );
      await Promise.resolve();
    });
    await settle();
    expect(
      screen.getByText('All 2 devices are in STANDBY. Update installation is available.').className,
    ).toContain('update-standby--ready');
    expect(installButton().disabled).toBe(false);
  });

  it.each([
    ['window focus', () => window.dispatchEvent(new Event('focus'))],
    ['a cleared storage', () => window.dispatchEvent(new StorageEvent('storage', { key: null }))],
    [
      'CHECK DEVICE STATUS',
      () => fireEvent.click(screen.getByRole('button', { name: 'CHECK DEVICE STATUS' })),
    ],
  ])('verifies again on %s, and not on unrelated storage', async (_what, trigger) => {
    const fake = deps([], new Set());
    render(<UpdatePanel token="t" profile={null} deps={fake} />);
    await settle();
    const before = vi.mocked(fake.fetchSkerrits).mock.calls.length;
    act(() => {
      window.dispatchEvent(new StorageEvent('storage', { key: 'tavrune.systemSettings.v1' }));
    });
    expect(vi.mocked(fake.fetchSkerrits).mock.calls.length).toBe(before);
    act(() => {
      trigger();
    });
    await settle();
    expect(vi.mocked(fake.fetchSkerrits).mock.calls.length).toBe(before + 1);
    expect(screen.getByText('No devices assigned. Update installation is available.')).toBeTruthy();
  });

  it('outside the Shell reads Development build and explains on CHECK FOR UPDATES', async () => {
    const fake = deps([], new Set(), false);
    render(<UpdatePanel token={null} profile={null} deps={fake} />);
    await settle();
    expect(screen.getByText('Development build')).toBeTruthy();
    expect(screen.getByText('Check for the latest release.')).toBeTruthy();
    expect(
      screen.getByText('Sign in to verify all devices before installing an update.'),
    ).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'CHECK FOR UPDATES' }));
    await settle();
    expect(screen.getByText('Updates are available in installed builds only.')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'INSTALL AND RESTART' })).toBeNull();
  });

  it('shows the progress bar only while a download has a known size', async () => {
    const fake = deps([], new Set());
    let finish!: () => void;
    fake.download = vi.fn((_u: AvailableUpdate, onEvent: (e: DownloadEvent) => void) => {
      onEvent({ event: 'Started', contentLength: 200 });
      onEvent({ event: 'Progress', chunkLength: 50 });
      return new Promise<void>((resolve) => {
        finish = () => {
          resolve();
        };
      });
    });
    render(<UpdatePanel token="t" profile={null} deps={fake} />);
    await settle();
    fireEvent.click(installButton());
    await settle();
    const bar = screen.getByRole('progressbar', { name: 'Update download progress' });
    expect(bar.getAttribute('value')).toBe('25');
    expect(screen.getByText('Downloading signed update…')).toBeTruthy();
    for (const name of ['CHECK FOR UPDATES', 'CHECK DEVICE STATUS']) {
      expect(screen.getByRole<HTMLButtonElement>('button', { name }).disabled).toBe(true);
    }
    await act(async () => {
      finish();
      await Promise.resolve();
    });
    await settle();
    expect(screen.queryByRole('progressbar')).toBeNull();
  });

  it('stops listening when it closes', async () => {
    const fake = deps([], new Set());
    const { unmount } = render(<UpdatePanel token="t" profile={null} deps={fake} />);
    await settle();
    unmount();
    const before = vi.mocked(fake.fetchSkerrits).mock.calls.length;
    window.dispatchEvent(new Event('focus'));
    window.dispatchEvent(new StorageEvent('storage', { key: null }));
    expect(vi.mocked(fake.fetchSkerrits).mock.calls.length).toBe(before);
  });
});
