import type { ReactElement } from 'react';

import { ProximityConsole } from '../../lanyx/ProximityConsole';
import { useCockpit, useCockpitSession } from '../useCockpit';

/** The Lanyx proximity console in the cockpit's right column, fed by the cockpit session. */
export function ProximityScanner(): ReactElement {
  const session = useCockpitSession();
  const lanyx = useCockpit((s) => s.lanyx);
  const canScan = useCockpit((s) => s.canScanLanyx);
  const skerritId = useCockpit((s) => s.skerrit.id);
  const skerritName = useCockpit((s) => s.skerrit.name);
  const online = useCockpit((s) => s.link.isSkerritOnline);
  const beacon = useCockpit((s) => s.telemetry.readings.beaconAdvertising);
  return (
    <ProximityConsole
      snapshot={lanyx}
      canScan={canScan}
      skerritId={skerritId}
      skerritName={skerritName}
      online={online}
      beaconAdvertising={beacon}
      onScan={() => {
        session.scanLanyx();
      }}
    />
  );
}
