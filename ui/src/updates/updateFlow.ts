// The update panel's model: the installed version, the update check, the standby verification
// that guards an installation (every Skerrit of the account in STANDBY, before and after the
// download) and the install procedure. No React: the panel renders the snapshot and forwards
// the operator's presses; time and I/O come in as dependencies.

import type { AvailableUpdate, DownloadEvent } from '../platform/updater';
import { Store } from '../shared/store';

export type UpdateState =
  | 'idle'
  | 'checking'
  | 'current'
  | 'available'
  | 'verifying'
  | 'downloading'
  | 'installing'
  | 'restart'
  | 'error';

export interface StandbyDevice {
  readonly id: string;
  readonly name: string;
}

export type StandbyVerification =
  | { readonly kind: 'checking' }
  | { readonly kind: 'unavailable'; readonly reason: string }
  | {
      readonly kind: 'blocked';
      readonly devices: readonly StandbyDevice[];
      readonly blockers: readonly StandbyDevice[];
    }
  | { readonly kind: 'ready'; readonly deviceCount: number };

export interface UpdatePanelState {
  readonly installedVersion: string;
  readonly updateState: UpdateState;
  readonly update: AvailableUpdate | null;
  /** 0 to 100, or null when there is nothing to show. */
  readonly progress: number | null;
  readonly message: string;
  readonly verification: StandbyVerification;
}

export interface UpdateFlowDeps {
  insideShell: () => boolean;
  appVersion: () => Promise<string>;
  check: (timeoutMs: number) => Promise<AvailableUpdate | null>;
  download: (update: AvailableUpdate, onEvent: (event: DownloadEvent) => void) => Promise<void>;
  install: (update: AvailableUpdate) => Promise<void>;
  restart: () => Promise<void>;
  /** The account's Skerrits (with their status probes, without rental additions). */
  fetchSkerrits: (token: string) => Promise<readonly StandbyDevice[]>;
  /** Whether the stored control settings of a Skerrit say it is in standby. */
  isInStandby: (skerritId: string) => boolean;
}

const CONTROL_SETTINGS_PREFIX = 'tavrune.skerritControlSettings.v1.';

/** A storage change that can change a standby: a control-settings key, or the whole storage. */
export function touchesStandby(key: string | null): boolean {
  return key === null || key.startsWith(CONTROL_SETTINGS_PREFIX);
}

export const CHECK_TIMEOUT_MS = 30_000;

export const TEXT = {
  devBuild: 'Development build',
  unknownVersion: 'Unknown',
  pendingVersion: '—',
  signIn: 'Sign in to verify all devices before installing an update.',
  listFailed: 'Could not verify the device list. Check your connection and try again.',
  shellOnly: 'Updates are available in installed builds only.',
  checkFailed: 'Could not check for updates.',
  installFailed: 'Update could not be installed.',
} as const;

const BUSY: ReadonlySet<UpdateState> = new Set([
  'checking',
  'verifying',
  'downloading',
  'installing',
  'restart',
]);

export function isBusy(state: UpdateState): boolean {
  return BUSY.has(state);
}

/** The status line for a state. */
export function statusText(state: UpdatePanelState): string {
  switch (state.updateState) {
    case 'checking':
      return 'Checking for updates…';
    case 'current':
      return 'You are up to date.';
    case 'available':
      return `Version ${state.update?.version ?? ''} is available.`;
    case 'verifying':
      return 'Verifying that all devices are in STANDBY…';
    case 'downloading':
      return 'Downloading signed update…';
    case 'installing':
      return 'Installing update…';
    case 'restart':
      return 'Restarting HELMBAY…';
    case 'error':
      return state.message;
    case 'idle':
      return 'Check for the latest release.';
  }
}

/** The standby line for a verification. */
export function standbyText(verification: StandbyVerification): string {
  switch (verification.kind) {
    case 'checking':
      return 'Checking device STANDBY status…';
    case 'unavailable':
      return verification.reason;
    case 'ready':
      return verification.deviceCount === 0
        ? 'No devices assigned. Update installation is available.'
        : `All ${verification.deviceCount} devices are in STANDBY. Update installation is available.`;
    case 'blocked': {
      const names = verification.blockers.map((d) => (d.name ? d.name : d.id)).join(', ');
      return `Set all devices to STANDBY first (${verification.blockers.length} of ${verification.devices.length} remaining): ${names}.`;
    }
  }
}

function messageOf(error: unknown, fallback: string): string {
  return error instanceof Error ? error.message : fallback;
}

export class UpdateFlow {
  readonly store = new Store<UpdatePanelState>({
    installedVersion: TEXT.pendingVersion,
    updateState: 'idle',
    update: null,
    progress: null,
    message: '',
    verification: { kind: 'checking' },
  });
  private counter = 0;
  private closed = false;
  private token: string | null = null;
  private profile: unknown = undefined;
  private sessionKnown = false;

  /** Read after every await: closing the panel drops what was still on its way. */
  private isOpen(): boolean {
    return !this.closed;
  }

  constructor(private readonly deps: UpdateFlowDeps) {}

  /**
   * The session as the panel sees it. The first call only records it; a later change of the
   * token or the profile runs a verification.
   */
  setSession(token: string | null, profile: unknown): void {
    const changed = this.sessionKnown && (token !== this.token || profile !== this.profile);
    this.token = token;
    this.profile = profile;
    this.sessionKnown = true;
    if (changed && !this.closed) void this.verifyStandby();
  }

  get state(): UpdatePanelState {
    return this.store.getSnapshot();
  }

  /** The panel opened: the installed version, a verification and, inside the Shell, a check. */
  open(): void {
    this.closed = false;
    if (!this.deps.insideShell()) {
      this.store.update({ installedVersion: TEXT.devBuild });
    } else {
      this.deps.appVersion().then(
        (version) => {
          if (this.isOpen()) this.store.update({ installedVersion: version });
        },
        () => {
          if (this.isOpen()) this.store.update({ installedVersion: TEXT.unknownVersion });
        },
      );
    }
    void this.verifyStandby();
    if (this.deps.insideShell()) void this.checkForUpdates();
  }

  /** The panel closed: answers still on their way no longer count. */
  close(): void {
    this.closed = true;
    this.counter += 1;
  }

  /**
   * Verifies that every Skerrit of the account is in standby; true when installation may go on.
   * Only the newest run's answer is applied.
   */
  readonly verifyStandby = async (): Promise<boolean> => {
    this.counter += 1;
    const run = this.counter;
    this.store.update({ verification: { kind: 'checking' } });
    const token = this.token;
    if (!token) {
      this.store.update({ verification: { kind: 'unavailable', reason: TEXT.signIn } });
      return false;
    }
    let devices: readonly StandbyDevice[];
    try {
      devices = await this.deps.fetchSkerrits(token);
    } catch {
      if (run === this.counter) {
        this.store.update({ verification: { kind: 'unavailable', reason: TEXT.listFailed } });
      }
      return false;
    }
    if (run !== this.counter) return false;
    const blockers = devices.filter((device) => !this.deps.isInStandby(device.id));
    if (blockers.length > 0) {
      this.store.update({ verification: { kind: 'blocked', devices, blockers } });
      return false;
    }
    this.store.update({ verification: { kind: 'ready', deviceCount: devices.length } });
    return true;
  };

  readonly checkForUpdates = async (): Promise<void> => {
    if (!this.deps.insideShell()) {
      this.store.update({ updateState: 'error', message: TEXT.shellOnly });
      return;
    }
    this.store.update({ updateState: 'checking', message: '', update: null, progress: null });
    try {
      const update = await this.deps.check(CHECK_TIMEOUT_MS);
      if (!this.isOpen()) return;
      this.store.update(
        update ? { updateState: 'available', update } : { updateState: 'current', update: null },
      );
    } catch (error) {
      if (!this.isOpen()) return;
      this.store.update({ updateState: 'error', message: messageOf(error, TEXT.checkFailed) });
    }
  };

  /** INSTALL AND RESTART. */
  readonly install = async (): Promise<void> => {
    const { update, updateState, verification } = this.state;
    if (!update || updateState !== 'available' || verification.kind !== 'ready') return;
    this.store.update({ updateState: 'verifying', message: '' });
    if (!(await this.verifyStandby())) {
      if (this.isOpen()) this.store.update({ updateState: 'available' });
      return;
    }
    try {
      this.store.update({ updateState: 'downloading' });
      let total: number | null = null;
      let received = 0;
      await this.deps.download(update, (event) => {
        if (!this.isOpen()) return;
        if (event.event === 'Started') {
          total = event.contentLength;
          received = 0;
          this.store.update({ progress: total !== null ? 0 : null });
        } else if (event.event === 'Progress') {
          received += event.chunkLength;
          if (total !== null && total > 0) {
            this.store.update({ progress: Math.min(100, Math.round((received * 100) / total)) });
          }
        } else {
          this.store.update({ progress: 100 });
        }
      });
      if (!this.isOpen()) return;
      this.store.update({ updateState: 'verifying' });
      if (!(await this.verifyStandby())) {
        // Nothing is installed; a later install downloads again.
        if (this.isOpen()) this.store.update({ progress: null, updateState: 'available' });
        return;
      }
      this.store.update({ updateState: 'installing' });
      await this.deps.install(update);
      this.store.update({ updateState: 'restart' });
      await this.deps.restart();
    } catch (error) {
      if (!this.isOpen()) return;
      this.store.update({ updateState: 'error', message: messageOf(error, TEXT.installFailed) });
    }
  };
}
