// The cockpit is loaded when it is first opened, so the main menu starts without its code. A
// cockpit that fails to load or to start leaves the operator a way back to the menu.

import { Component, lazy, Suspense, type ReactNode } from 'react';
import type { CockpitScreenProps } from '../cockpit/CockpitScreen';
import { interfaceCues } from '../settings/soundManager';
import { PlaceholderScreen } from './Placeholder';

/** What the application root hands the cockpit (the slot adds the interface cues). */
export type CockpitSlotProps = Omit<CockpitScreenProps, 'cues' | 'deps'>;

const LazyCockpit = lazy(async () => {
  const module = await import('../cockpit/CockpitScreen');
  return { default: module.CockpitScreen };
});

function CockpitPlaceholder({ props, note }: { props: CockpitSlotProps; note: string }) {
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

export function CockpitSlot(props: CockpitSlotProps) {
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
        <LazyCockpit {...props} cues={interfaceCues} />
      </Suspense>
    </CockpitBoundary>
  );
}
