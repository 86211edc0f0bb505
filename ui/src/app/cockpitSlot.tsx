// The cockpit screen comes from ui/src/cockpit/CockpitScreen.tsx (exported as `CockpitScreen`)
// once that screen is in the tree; until then a placeholder stands in. The glob keeps the build
// working either way.

import { Component, lazy, Suspense, type ComponentType, type ReactNode } from 'react';
import { TorquelBadgeCanvas, type Skerrit, type TorquelBadge } from '../session';
import { interfaceCues } from '../settings/soundManager';
import { PlaceholderScreen } from './Placeholder';

/** What the application root hands the cockpit. */
export interface CockpitScreenProps {
  skerrit: Skerrit;
  /** The roster selector's list: the merged list, with the active Skerrit appended if missing. */
  roster: Skerrit[];
  hubUrl: string;
  crtOverlay: boolean;
  desktopMicrophoneLabel: string;
  operatorName: string | null;
  badge: TorquelBadge | null;
  authToken: string | null;
  onBack: () => void;
  onSelectSkerrit: (id: string) => void;
}

/**
 * The props as the cockpit module receives them: the contract above, plus the same values under
 * the cockpit's own names (`session`, `onLeave`, `onSelect`, `cues`, `badge` as a drawn node).
 */
export interface CockpitModuleProps extends Omit<CockpitScreenProps, 'badge'> {
  badge: ReactNode;
  torquelBadge: TorquelBadge | null;
  session: { authToken: string | null; operatorName: string | null };
  onLeave: () => void;
  onSelect: (id: string) => void;
  cues: typeof interfaceCues;
}

const modules = import.meta.glob<{ CockpitScreen?: ComponentType<CockpitModuleProps> }>(
  '../cockpit/CockpitScreen.tsx',
);
const loadCockpit = modules['../cockpit/CockpitScreen.tsx'];

const LazyCockpit = loadCockpit
  ? lazy(async () => {
      const module = await loadCockpit();
      if (!module.CockpitScreen) throw new Error('The cockpit module exports no CockpitScreen.');
      return { default: module.CockpitScreen };
    })
  : null;

function CockpitPlaceholder({ props, note }: { props: CockpitScreenProps; note: string }) {
  return (
    <PlaceholderScreen
      kicker={`SKERRIT CONTROL / ${props.skerrit.name}`}
      title="COCKPIT"
      note={note}
      onBack={props.onBack}
      handlesEscape
    />
  );
}

/** A cockpit that fails to start leaves the operator a way back instead of a blank window. */
class CockpitBoundary extends Component<
  { fallback: (error: Error) => ReactNode; children: ReactNode },
  { error: Error | null }
> {
  override state: { error: Error | null } = { error: null };

  static getDerivedStateFromError(error: Error) {
    return { error };
  }

  override componentDidCatch(error: Error) {
    console.error('[APP] The cockpit failed:', error);
  }

  override render() {
    return this.state.error ? this.props.fallback(this.state.error) : this.props.children;
  }
}

export function CockpitSlot(props: CockpitScreenProps) {
  if (!LazyCockpit) {
    return (
      <CockpitPlaceholder
        props={props}
        note="The live cockpit is not part of this build yet. Live video, drive controls and telemetry arrive with a later release."
      />
    );
  }
  const moduleProps: CockpitModuleProps = {
    ...props,
    badge: props.badge ? (
      <TorquelBadgeCanvas badge={props.badge} className="access-badge" label="Torquel badge" />
    ) : null,
    torquelBadge: props.badge,
    session: { authToken: props.authToken, operatorName: props.operatorName },
    onLeave: props.onBack,
    onSelect: props.onSelectSkerrit,
    cues: interfaceCues,
  };
  return (
    <CockpitBoundary
      fallback={() => (
        <CockpitPlaceholder
          props={props}
          note="COCKPIT // FAILED TO START. Return to the main menu and try again."
        />
      )}
    >
      <Suspense fallback={<div className="screen-loading">CONTROL LINK // LOADING COCKPIT</div>}>
        <LazyCockpit {...moduleProps} />
      </Suspense>
    </CockpitBoundary>
  );
}
