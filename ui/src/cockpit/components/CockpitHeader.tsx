import type { ReactElement, ReactNode } from 'react';

import type { LinkTone } from '../access/access';
import { hoverCues, useCues } from '../../shared/cues';
import type { CockpitSkerrit } from '../types';
import { RosterSelector } from './RosterSelector';

export interface CockpitHeaderProps {
  readonly skerrit: CockpitSkerrit;
  readonly roster: readonly CockpitSkerrit[];
  readonly statusText: string;
  readonly statusTone: LinkTone;
  readonly connecting: boolean;
  readonly exiting: boolean;
  /** Link down or Skerrit offline: RELINK is the thing to press. */
  readonly relinkCalls: boolean;
  readonly timer: ReactNode;
  readonly operatorName: string | null;
  readonly badge: ReactNode;
  readonly onSelect: (id: string) => void;
  readonly onRosterOpenChange: (open: boolean) => void;
  readonly onRelink: () => void;
  readonly onDeviceSetup: () => void;
  readonly onMenu: () => void;
}

export function CockpitHeader(props: CockpitHeaderProps): ReactElement {
  const cues = useCues();
  const relinkBusy = props.connecting;
  return (
    <header className="cockpit-header">
      <div className="header-left">
        <img className="header-logo" src="/assets/logo.svg" alt="Tavrune" />
        <RosterSelector
          skerrit={props.skerrit}
          roster={props.roster}
          statusText={props.statusText}
          statusTone={props.statusTone}
          onSelect={props.onSelect}
          onOpenChange={props.onRosterOpenChange}
        />
        <button
          type="button"
          className={`header-key${props.relinkCalls && !props.connecting && !props.exiting ? ' is-call' : ''}`}
          aria-label={relinkBusy ? 'Linking' : 'Relink'}
          disabled={props.connecting || props.exiting}
          onClick={props.onRelink}
          {...hoverCues(cues)}
        >
          <span className={`relink-icon${relinkBusy ? ' is-spinning' : ''}`} aria-hidden="true">
            ⟳
          </span>
          {relinkBusy ? 'LINKING' : 'RELINK'}
        </button>
        <button
          type="button"
          className="header-key"
          aria-label="Device setup"
          onClick={props.onDeviceSetup}
          {...hoverCues(cues)}
        >
          DEVICE SETUP
        </button>
      </div>
      <div className="header-centre">{props.timer}</div>
      <div className="header-right">
        <div className="operator" aria-label={`Signed in as ${props.operatorName ?? 'unknown'}`}>
          <span className="operator-name">{props.operatorName ?? '--'}</span>
          {props.badge}
        </div>
        <button
          type="button"
          className="header-key menu-key"
          aria-label="Menu (Esc)"
          onClick={props.onMenu}
          {...hoverCues(cues)}
        >
          MENU <kbd>ESC</kbd>
        </button>
      </div>
    </header>
  );
}
