// MODULE 04, APPLICATION UPDATE: the update panel of the system settings screen. It renders the
// update flow's snapshot, forwards the buttons and runs the standby verification when the panel
// opens, when the session changes, when the window gains focus and when a Skerrit's stored
// control settings change (also from another window).

import { useEffect, useId, useState } from 'react';
import { appVersion, insideShell } from '../platform/app';
import { restartApp } from '../platform/process';
import { checkForUpdate, downloadUpdate, installUpdate } from '../platform/updater';
import { fetchSkerrits } from '../session';
import { isInStandby } from '../setup/controlSettings';
import { hoverCues, useCues } from '../shared/cues';
import { useStore } from '../shared/useStore';
import {
  UpdateFlow,
  isBusy,
  standbyText,
  statusText,
  touchesStandby,
  type UpdateFlowDeps,
} from './updateFlow';
import './updates.css';

export interface UpdatePanelProps {
  /** The session token, or null when signed out. */
  token: string | null;
  /** The operator's profile; a new one runs the verification again. */
  profile: unknown;
  /** Stand-ins for the Shell and the account API (tests). */
  deps?: UpdateFlowDeps;
}

const platformDeps: UpdateFlowDeps = {
  insideShell,
  appVersion,
  check: checkForUpdate,
  download: downloadUpdate,
  install: installUpdate,
  restart: restartApp,
  fetchSkerrits: (token) => fetchSkerrits(token),
  isInStandby: (id) => isInStandby(id),
};

function PanelButton({
  label,
  disabled,
  install = false,
  onPress,
}: {
  label: string;
  disabled: boolean;
  install?: boolean;
  onPress: () => Promise<unknown>;
}) {
  const cues = useCues();
  return (
    <button
      type="button"
      className={install ? 'update-button update-button--install' : 'update-button'}
      disabled={disabled}
      {...hoverCues(cues)}
      onClick={() => {
        cues.playClick();
        void onPress();
      }}
    >
      {label}
    </button>
  );
}

export function UpdatePanel({ token, profile, deps }: UpdatePanelProps) {
  const [flow] = useState(() => new UpdateFlow(deps ?? platformDeps));
  const state = useStore(flow.store);
  const headingId = useId();

  useEffect(() => {
    flow.setSession(token, profile);
  }, [flow, token, profile]);

  useEffect(() => {
    flow.open();
    const onFocus = () => {
      void flow.verifyStandby();
    };
    const onStorage = (event: StorageEvent) => {
      if (touchesStandby(event.key)) void flow.verifyStandby();
    };
    window.addEventListener('focus', onFocus);
    window.addEventListener('storage', onStorage);
    return () => {
      window.removeEventListener('focus', onFocus);
      window.removeEventListener('storage', onStorage);
      flow.close();
    };
  }, [flow]);

  const busy = isBusy(state.updateState);
  const verification = state.verification;
  const progress =
    state.updateState === 'downloading' || state.updateState === 'installing'
      ? state.progress
      : null;
  const notes = state.updateState === 'available' ? (state.update?.body ?? '') : '';

  return (
    <section className="module module--update" aria-labelledby={headingId}>
      <header className="module-head">
        <div>
          <span className="module-index">MODULE 04</span>
          <h2 id={headingId} className="module-title">
            APPLICATION UPDATE
          </h2>
        </div>
      </header>

      <div className="update-version">
        <span className="module-label">INSTALLED VERSION</span>
        <span className="update-version-value">{state.installedVersion}</span>
      </div>

      <p className={`update-status update-status--${state.updateState}`} aria-live="polite">
        {statusText(state)}
      </p>
      <p
        className={
          verification.kind === 'ready'
            ? 'update-standby update-standby--ready'
            : 'update-standby update-standby--blocked'
        }
        aria-live="polite"
      >
        <span className="update-standby-lamp" aria-hidden="true" />
        {standbyText(verification)}
      </p>

      {notes ? <p className="update-notes">{notes}</p> : null}

      {progress !== null ? (
        <progress
          className="update-progress"
          max={100}
          value={progress}
          aria-label="Update download progress"
        />
      ) : null}

      <div className="update-actions">
        <PanelButton label="CHECK FOR UPDATES" disabled={busy} onPress={flow.checkForUpdates} />
        <PanelButton
          label="CHECK DEVICE STATUS"
          disabled={busy || verification.kind === 'checking'}
          onPress={flow.verifyStandby}
        />
        {state.updateState === 'available' ? (
          <PanelButton
            label="INSTALL AND RESTART"
            install
            disabled={verification.kind !== 'ready'}
            onPress={flow.install}
          />
        ) : null}
      </div>
    </section>
  );
}
