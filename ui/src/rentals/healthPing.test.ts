import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { browserTimers } from '../shared/timers';
import { startHealthPing } from './healthPing';
import { fakeFocus } from './pageFixtures';
import { deferred } from '../shared/testing/deferred';

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

function setup() {
  const pings: { signal: AbortSignal; answer: ReturnType<typeof deferred<unknown>> }[] = [];
  const focus = fakeFocus();
  const stop = startHealthPing({
    ping: (signal) => {
      const answer = deferred<unknown>();
      pings.push({ signal, answer });
      return answer.promise;
    },
    timers: browserTimers,
    focus,
  });
  const answerAll = async () => {
    for (const p of pings) p.answer.resolve(null);
    await vi.advanceTimersByTimeAsync(0);
  };
  return { pings, focus, stop, answerAll };
}

describe('healthPing', () => {
  it('pings at start and every 30 s, never two at once', async () => {
    const { pings, answerAll } = setup();
    expect(pings).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(pings).toHaveLength(1);
    await answerAll();
    await vi.advanceTimersByTimeAsync(29_999);
    expect(pings).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(pings).toHaveLength(2);
  });

  it('pings on focus and when the page shows, not while it is hidden; a failure changes nothing', async () => {
    const { pings, focus, answerAll } = setup();
    pings[0]?.answer.reject(new TypeError('Failed to fetch'));
    await vi.advanceTimersByTimeAsync(0);
    focus.focusWindow();
    expect(pings).toHaveLength(2);
    await answerAll();
    focus.hide();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(pings).toHaveLength(2);
    focus.show();
    expect(pings).toHaveLength(3);
  });

  it('stops its timer and listeners and aborts the running ping', async () => {
    const { pings, focus, stop } = setup();
    stop();
    expect(pings[0]?.signal.aborted).toBe(true);
    focus.focusWindow();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(pings).toHaveLength(1);
    expect(focus.watchers()).toBe(0);
  });
});
