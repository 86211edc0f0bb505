// Deep links of the product's URL scheme, delivered by the Shell. A plain browser has none.

import { isStringArray } from '../shared/json';
import { invokeShell } from './bridge';
import { listenShellEvent } from './events';
import { ShellCommandError, insideShell } from './shell';

export const DEEP_LINK_EVENT = 'deep-link://new-url';

/** The links with which the program was started, or null (always null outside the Shell). */
export async function getCurrentDeepLinks(): Promise<string[] | null> {
  if (!insideShell()) return null;
  const answer = await invokeShell('deep_link.get_current');
  if (answer === null) return null;
  if (!isStringArray(answer)) {
    throw new ShellCommandError(
      'The Shell answered deep links that are not a list of texts.',
      'deep_link.get_current',
    );
  }
  return answer;
}

/**
 * Calls the handler with the list of links of each later delivery. Resolves with the function
 * that ends the subscription; rejects when the Shell bridge cannot be reached.
 */
export function onDeepLink(handler: (urls: string[]) => void): Promise<() => void> {
  return listenShellEvent(DEEP_LINK_EVENT, (payload) => {
    if (!isStringArray(payload)) {
      console.warn('[PLATFORM] Dropped a deep-link delivery that is not a list of texts.');
      return;
    }
    handler(payload);
  });
}
