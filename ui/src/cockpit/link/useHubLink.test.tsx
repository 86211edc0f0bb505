import { act, renderHook } from '@testing-library/react';
import { describe, expect, it } from 'vitest';

import { ServiceClock } from '../../settings/clock/serviceClock';
import { FakeHubSocket } from '../../hub/fakeHubSocket';
import type { HubLinkCockpit } from './hubLink';
import { useHubLink } from './useHubLink';

function cockpit(): HubLinkCockpit {
  return {
    exitingRef: { current: false },
    feedPausedRef: { current: false },
    leaseOpenRef: { current: true },
    setupReadyRef: { current: true },
    p4AvailableRef: { current: false },
    profileBindingsRef: { current: {} },
    controlEnabledRef: { current: false },
  };
}

describe('useHubLink', () => {
  it('opens one link per Skerrit, token and hub URL, and closes it when they change', () => {
    const sockets: FakeHubSocket[] = [];
    const deps = {
      clock: new ServiceClock(),
      environment: { isHidden: () => false, watch: () => () => undefined },
      createSocket: () => {
        const s = new FakeHubSocket();
        sockets.push(s);
        return s;
      },
    };
    const k = cockpit();
    const initialProps: { robotId: string; authToken: string | null } = {
      robotId: 'SK-1',
      authToken: 'tok',
    };
    const { result, rerender, unmount } = renderHook(
      (props: { robotId: string; authToken: string | null }) =>
        useHubLink({ hubUrl: 'http://127.0.0.1:9', cockpit: k, deps, ...props }),
      { initialProps },
    );
    expect(sockets).toHaveLength(1);
    act(() => {
      sockets[0]!.acceptConnection();
    });
    expect(result.current.state.isConnected).toBe(true);
    expect(result.current.state.lastLog).toMatch(/CONTROL LINK \/\/ HUB CHANNEL ESTABLISHED$/);

    rerender({ robotId: 'SK-2', authToken: 'tok' });
    expect(sockets).toHaveLength(2);
    expect(sockets[0]!.disconnectCalls).toBe(1);
    expect(result.current.state.isConnected).toBe(false);

    rerender({ robotId: 'SK-2', authToken: null });
    expect(sockets[1]!.disconnectCalls).toBe(1);
    expect(sockets).toHaveLength(2);

    rerender({ robotId: 'SK-2', authToken: 'tok2' });
    unmount();
    expect(sockets[2]!.disconnectCalls).toBe(1);
  });
});
