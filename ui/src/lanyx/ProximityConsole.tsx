import { useEffect, useRef, type ReactElement } from 'react';

import { LanyxPanelView } from './LanyxPanelView';
import type { LanyxSnapshot } from './panel';
import { ScanView } from './ScanView';
import './lanyx.css';

export interface ProximityConsoleProps {
  snapshot: LanyxSnapshot;
  /** A scan can start now (the Skerrit is available for control and not in standby). */
  canScan: boolean;
  skerritId: string;
  skerritName: string;
  online: boolean;
  /** The Skerrit's Lanyx beacon advertises; null while it has not said. */
  beaconAdvertising: boolean | null;
  onScan: () => void;
}

function StandbyView(props: {
  skerritId: string;
  skerritName: string;
  online: boolean;
  beaconAdvertising: boolean | null;
  canScan: boolean;
}): ReactElement {
  const air = props.online && props.beaconAdvertising !== null ? props.beaconAdvertising : null;
  return (
    <div className="lanyx-screen lanyx-standby" role="group" aria-label="Lanyx standby">
      <div className="lanyx-heading">LANYX NETWORK</div>
      <div className="lanyx-body">
        <div className="lanyx-entry-row">
          <span className="lanyx-row-main">
            <strong>{props.skerritName || props.skerritId}</strong>
            <small>{props.skerritId}</small>
          </span>
          {air !== null && (
            <span className={`lanyx-air${air ? ' is-on' : ''}`}>{air ? 'ON AIR' : 'OFF AIR'}</span>
          )}
        </div>
        <div className="lanyx-status-row">
          <span>STATUS</span>
          <span className={props.online ? 'is-online' : 'is-offline'}>
            {props.online ? 'ONLINE' : 'OFFLINE'}
          </span>
        </div>
      </div>
      <div className="lanyx-softkeys">
        <span className={`lanyx-softkey${props.canScan ? '' : ' is-dim'}`}>SCAN</span>
      </div>
    </div>
  );
}

/**
 * The proximity console in the cockpit's right column: a small terminal showing the Lanyx panel,
 * the scan window or the standby view, with the physical scan key beside it.
 */
export function ProximityConsole(props: ProximityConsoleProps): ReactElement {
  const { snapshot } = props;
  const scanKeyRef = useRef<HTMLButtonElement | null>(null);
  const panelRef = useRef<HTMLDivElement | null>(null);
  const shown = snapshot.showBleDevices;
  const scanning = snapshot.isLanyxScanning;

  // The panel takes the focus whenever it opens, without the page scrolling for it.
  useEffect(() => {
    if (shown) panelRef.current?.focus({ preventScroll: true });
  }, [shown]);

  const focusSeq = snapshot.focusRequest?.seq ?? 0;
  const focusTarget = snapshot.focusRequest?.target;
  useEffect(() => {
    if (focusSeq === 0) return;
    const target = focusTarget === 'panel' ? panelRef.current : scanKeyRef.current;
    target?.focus({ preventScroll: true });
  }, [focusSeq, focusTarget]);

  let screen: ReactElement;
  if (shown) screen = <LanyxPanelView ref={panelRef} snapshot={snapshot} />;
  else if (scanning) screen = <ScanView />;
  else {
    screen = (
      <StandbyView
        skerritId={props.skerritId}
        skerritName={props.skerritName}
        online={props.online}
        beaconAdvertising={props.beaconAdvertising}
        canScan={props.canScan}
      />
    );
  }

  return (
    <section
      className={`lanyx-console${shown || scanning ? ' is-lit' : ''}`}
      aria-label="BLE proximity scanner"
    >
      <div className="lanyx-bezel">{screen}</div>
      <button
        ref={scanKeyRef}
        type="button"
        className="lanyx-scan-key"
        disabled={!props.canScan || scanning}
        aria-label={
          scanning ? 'Bluetooth local device scan active' : 'Scan nearby Bluetooth devices'
        }
        onClick={props.onScan}
      >
        <span className="lanyx-scan-key-cap" aria-hidden="true">
          <svg viewBox="0 0 16 16">
            <path d="M5 4.5 11 10 8 12.5V3.5L11 6 5 11.5" />
          </svg>
        </span>
        <span className="lanyx-scan-key-label" aria-hidden="true">
          SCAN
        </span>
      </button>
    </section>
  );
}
