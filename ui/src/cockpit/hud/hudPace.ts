// The HUD's figures change on one beat. Telemetry arrives ten times a second at its own moments,
// the video at thirty, the charging pulse steps eight times a second on the clock: drawn as they
// came, the readouts alone made the engine lay out, paint and composite a frame of the page some
// twenty times a second besides the video's own. The link and power readouts therefore show what
// the cockpit knows at the next beat, four a second on the service clock, on every other step of
// the pulse and on the HUD clock's seconds and half seconds, so the HUD's changes of one beat land
// in one frame; four a second is also as fast as a figure can be read. A change of tone or alert
// is no figure to wait for: it is shown at once.

import { serviceClock } from '../../settings/clock/serviceClock';
import { Listeners, type Readable, type Unsubscribe } from '../../shared/store';
import { CELL_PULSE_STEP_MS } from './cellPulse';
import { hudFrames } from './hudFrames';
import { linkView, powerView, type HudInputs } from './hudView';

/** The beat of the HUD's readouts: every other step of the charging pulse. */
export const HUD_BEAT_MS = 2 * CELL_PULSE_STEP_MS;

/** From `now`, the wait of at least `ms` that ends on a beat (a multiple of the beat on the clock). */
export function untilBeat(now: number, ms: number): number {
  const end = now + Math.max(0, ms);
  return Math.ceil(end / HUD_BEAT_MS) * HUD_BEAT_MS - now;
}

export interface PacePorts {
  /** Service time in ms (the beats are aligned to it, as the pulse and the HUD clock are). */
  readonly now: () => number;
  readonly setTimeout: (callback: () => void, ms: number) => unknown;
  readonly clearTimeout: (handle: unknown) => void;
}

export const browserPacePorts: PacePorts = {
  now: () => serviceClock.now(),
  // Beats land in the video's frames while it streams (./hudFrames.ts).
  setTimeout: (callback, ms) => hudFrames.timers.setTimeout(callback, ms),
  clearTimeout: (handle) => {
    hudFrames.timers.clearTimeout(handle);
  },
};

/**
 * A view of `source` that passes its snapshots on at the next step of the HUD's grid, several
 * changes within a step as one; a change for which `urgent(shown, next)` holds is passed on at
 * once. It follows the source only while someone listens to it.
 */
export class PacedView<S> implements Readable<S> {
  private shown: S;
  private pending: unknown = null;
  private readonly listeners = new Listeners();
  private detach: Unsubscribe | null = null;

  constructor(
    private readonly source: Readable<S>,
    private readonly urgent: (shown: S, next: S) => boolean,
    private readonly ports: PacePorts,
  ) {
    this.shown = source.getSnapshot();
  }

  readonly getSnapshot = (): S => (this.detach ? this.shown : this.source.getSnapshot());

  readonly subscribe = (listener: () => void): Unsubscribe => {
    if (!this.detach) {
      this.shown = this.source.getSnapshot();
      this.detach = this.source.subscribe(this.onSource);
    }
    const remove = this.listeners.add(listener);
    return () => {
      remove();
      if (this.listeners.size > 0 || !this.detach) return;
      this.detach();
      this.detach = null;
      this.cancel();
    };
  };

  private readonly onSource = (): void => {
    const next = this.source.getSnapshot();
    if (Object.is(next, this.shown)) {
      this.cancel();
      return;
    }
    if (this.urgent(this.shown, next)) {
      this.publish();
      return;
    }
    if (this.pending !== null) return;
    // The next beat after now: a change right on a beat waits for the following one, since the
    // frame of this beat may already be on its way.
    this.pending = this.ports.setTimeout(this.publish, untilBeat(this.ports.now(), 1));
  };

  private readonly publish = (): void => {
    this.cancel();
    const next = this.source.getSnapshot();
    if (Object.is(next, this.shown)) return;
    this.shown = next;
    this.listeners.notify();
  };

  private cancel(): void {
    if (this.pending !== null) this.ports.clearTimeout(this.pending);
    this.pending = null;
  }
}

/** Whether the link or power instrument would show `next` in another tone or alert state. */
export function hudTonesDiffer(shown: HudInputs, next: HudInputs): boolean {
  const [a, b] = [linkView(shown), linkView(next)];
  if (a.tone !== b.tone || a.frameRateTone !== b.frameRateTone) return true;
  const [p, q] = [powerView(shown), powerView(next)];
  return p.currentTone !== q.currentTone || p.batteryTone !== q.batteryTone || p.alert !== q.alert;
}
