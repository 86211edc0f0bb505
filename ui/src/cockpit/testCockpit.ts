// A cockpit session for unit tests: every hub connection is a FakeHubSocket, the clock and the
// timers are the page's (tests fake them with vi.useFakeTimers), animation frames never come and
// the window stays visible and focused. The session is started before it is handed back.

import { FakeHubSocket } from '../hub/fakeHubSocket';
import { ServiceClock } from '../settings/clock/serviceClock';
import { mockCues } from '../shared/testing/mockCues';
import { browserTimers } from '../shared/timers';
import { CockpitSession, type CockpitSessionDeps } from './cockpitSession';

export const TEST_HUB_URL = 'http://127.0.0.1:47800';

export interface OpenedSocket {
  readonly socket: FakeHubSocket;
  readonly url: string;
  readonly token: string;
}

export type TestCockpitDeps = Pick<CockpitSessionDeps, 'skerrit' | 'setupClient' | 'storage'> &
  Partial<CockpitSessionDeps>;

export function testCockpit(deps: TestCockpitDeps) {
  const sockets: OpenedSocket[] = [];
  const cues = mockCues();
  const session = new CockpitSession({
    hubUrl: TEST_HUB_URL,
    authToken: 'tok',
    clock: new ServiceClock(
      () => Date.now(),
      () => Date.now(),
    ),
    timers: browserTimers,
    createSocket: (url, token) => {
      const socket = new FakeHubSocket();
      sockets.push({ socket, url, token });
      return socket;
    },
    cues,
    decodeFrame: () => Promise.resolve({ width: 480, height: 320 }),
    environment: { isHidden: () => false, watch: () => () => undefined },
    frames: {
      request: () => 0,
      cancel: () => undefined,
      wait: () => 0,
      cancelWait: () => undefined,
      now: () => Date.now(),
    },
    reducedMotion: () => true,
    ...deps,
  });
  session.start();
  /** The socket of the newest hub connection. */
  const socket = (): FakeHubSocket => {
    const last = sockets.at(-1);
    if (!last) throw new Error('the cockpit has opened no hub connection');
    return last.socket;
  };
  return { session, sockets, socket, cues };
}
