// Synchronises the service clock over the hub: three `time:sync` exchanges at once, the answer
// with the least uncertainty wins. Answers that arrive after the run lost its meaning (link
// closed, socket down, new epoch) teach the clock nothing.

import { isRecord } from '../../shared/json';
import type { HubSocket } from '../../hub/hubSocket';
import { OUTBOUND } from '../../hub/messages';

export interface ClockSampleLike {
  readonly uncertainty: number;
}

/** What the synchronisation needs of the service clock. */
export interface SyncClock<S extends ClockSampleLike = ClockSampleLike> {
  monotonic(): number;
  sample(receivedAt: unknown, sentAt: unknown, t0: number, t1: number): S | null;
  accept(sample: S): void;
}

export const TIME_SYNC_REQUESTS = 3;
export const TIME_SYNC_ANSWER_LIMIT_MS = 2000;

function askOnce<S extends ClockSampleLike>(
  socket: HubSocket,
  clock: SyncClock<S>,
  stillValid: () => boolean,
): Promise<S | null> {
  return new Promise((resolve) => {
    const t0 = clock.monotonic();
    const onAnswer = (err: unknown, answer: unknown): void => {
      const t1 = clock.monotonic();
      if (err || !stillValid() || !isRecord(answer) || answer.protocolVersion !== 1) {
        resolve(null);
        return;
      }
      const { serverReceivedAt, serverSentAt } = answer;
      if (typeof serverReceivedAt !== 'string' || typeof serverSentAt !== 'string') {
        resolve(null);
        return;
      }
      resolve(clock.sample(serverReceivedAt, serverSentAt, t0, t1));
    };
    if (!stillValid()) {
      resolve(null);
      return;
    }
    try {
      socket.timeout(TIME_SYNC_ANSWER_LIMIT_MS).emit(OUTBOUND.timeSync.name, {}, onAnswer);
    } catch {
      resolve(null);
    }
  });
}

/**
 * One synchronisation run. Resolves true when the clock accepted a sample; `stillValid` is asked
 * for every answer and once more before accepting.
 */
export async function synchroniseClock<S extends ClockSampleLike>(
  socket: HubSocket,
  clock: SyncClock<S>,
  stillValid: () => boolean,
): Promise<boolean> {
  const asks: Promise<S | null>[] = [];
  for (let i = 0; i < TIME_SYNC_REQUESTS; i += 1) asks.push(askOnce(socket, clock, stillValid));
  const samples = await Promise.all(asks);
  let best: S | null = null;
  for (const s of samples) {
    if (s && (best === null || s.uncertainty < best.uncertainty)) best = s;
  }
  if (best === null || !stillValid()) return false;
  clock.accept(best);
  return true;
}
