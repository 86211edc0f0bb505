// Drives the Deck UI's hub link and control lease from Node against a running tavrune-sim: a
// cockpit stand-in that records what the link tells it, a window whose focus the test moves,
// and helpers for the sim's hub calls.

import type { FocusEnvironment } from '../../ui/src/cockpit/link/controlLease';
import { HubLink, type LinkHost } from '../../ui/src/cockpit/link/hubLink';
import { createHubSocket, type LinkSocket } from '../../ui/src/hub/hubSocket';
import { ServiceClock } from '../../ui/src/settings/clock/serviceClock';
import type { RunningSim } from '../lib/sim';

export const SKERRIT = 'SKR-2041';
export const OPERATOR = 'op-vessa-trane';

/** The deck setup bindings of SKR-2041 in the demo scenario. */
export const BINDINGS = {
  'motion.forward': 'motion.forward',
  'motion.reverse': 'motion.reverse',
  'motion.left': 'motion.left',
  'motion.right': 'motion.right',
  'motion.brake': 'motion.brake',
  'headlight_1.100': 'light.low.100',
  'headlight_1.off': 'light.low.off',
};

export interface RecordEntry {
  seq: number;
  received_at_ms: number;
  cockpit: string;
  event: string;
  payload: unknown;
  result?: string;
}

export async function waitFor(
  condition: () => boolean | Promise<boolean>,
  what: string,
  timeoutMs = 15_000,
): Promise<void> {
  const deadline = Date.now() + timeoutMs;
  while (!(await condition())) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 20));
  }
}

export function focusableWindow(): FocusEnvironment & { refocus(): void } {
  let listener: (() => void) | null = null;
  return {
    isHidden: () => false,
    watch(onChange) {
      listener = onChange;
      return () => {
        listener = null;
      };
    },
    refocus() {
      listener?.();
    },
  };
}

export interface CockpitProbe {
  host: LinkHost;
  events: string[];
}

export function cockpitProbe(): CockpitProbe {
  const events: string[] = [];
  const note = (name: string) => () => {
    events.push(name);
  };
  const host: LinkHost = {
    driveConditionsMet: () => true,
    setupReady: () => true,
    bindings: () => BINDINGS,
    // The WebRTC path keeps the camera commands out of the stop sequence; these tests look at
    // the drive frames.
    webrtcInUse: () => true,
    setDriveInput: () => undefined,
    clearLocalMovement: note('clearLocalMovement'),
    clearTelemetry: note('clearTelemetry'),
    applyTelemetry: note('applyTelemetry'),
    adoptLinkBoard: note('adoptLinkBoard'),
    applyHardwareProfiles: note('applyHardwareProfiles'),
    reloadSetupOnGrant: note('reloadSetupOnGrant'),
  };
  return { host, events };
}

export interface OpenedLink {
  link: HubLink;
  clock: ServiceClock;
  focus: ReturnType<typeof focusableWindow>;
  probe: CockpitProbe;
  /** The socket of the link's current connection. */
  socket(): LinkSocket;
}

export function openLink(sim: RunningSim, token: string, skerritId = SKERRIT): OpenedLink {
  const clock = new ServiceClock();
  const focus = focusableWindow();
  const probe = cockpitProbe();
  const sockets: LinkSocket[] = [];
  const link = new HubLink(probe.host, {
    clock,
    environment: focus,
    createSocket: (url, accessToken) => {
      const socket = createHubSocket(url, accessToken);
      sockets.push(socket);
      return socket;
    },
  });
  link.open({ hubUrl: sim.origin, authToken: token, skerritId });
  const socket = (): LinkSocket => {
    const last = sockets.at(-1);
    if (!last) throw new Error('the link has no socket');
    return last;
  };
  return { link, clock, focus, probe, socket };
}

export async function hubFaults(sim: RunningSim, faults: Record<string, string>): Promise<void> {
  await sim.control('POST', '/hub/faults', faults);
}

export async function recordOf(
  sim: RunningSim,
  skerritId = SKERRIT,
  after = 0,
): Promise<RecordEntry[]> {
  const answer = await sim.control<{ entries: RecordEntry[] }>(
    'GET',
    `/hub/skerrits/${skerritId}/record?after=${String(after)}`,
  );
  return answer.entries;
}

/** Whether this build of the sim has a hub (its control calls answer). */
export async function hubPresent(sim: RunningSim): Promise<boolean> {
  try {
    await sim.control('GET', '/hub');
    return true;
  } catch {
    return false;
  }
}
