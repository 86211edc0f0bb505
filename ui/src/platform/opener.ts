// Opening addresses with the system's default handler (the system browser for web pages).

import { invokeShell } from './bridge';
import { insideShell } from './shell';

// The same rule as the Shell's opener: a known scheme followed by a letter, digit or underscore.
const OPENABLE = /^(?:mailto:|tel:|https?:\/\/)\w/;

export function isOpenableUrl(url: string): boolean {
  return OPENABLE.test(url);
}

export type OpenedBy = 'shell' | 'browser';

/**
 * Opens the address in the system's default handler through the Shell; when that is not possible
 * (outside the Shell, or the Shell refuses) it opens a new browsing context instead. Addresses of
 * any other kind are refused before anything is opened.
 */
export async function openUrl(url: string): Promise<OpenedBy> {
  if (!isOpenableUrl(url)) {
    throw new Error('Refused to open an address that is not a web, mail or telephone address.');
  }
  if (insideShell()) {
    try {
      await invokeShell('opener.open_url', { url });
      return 'shell';
    } catch (error) {
      console.warn('[PLATFORM] The system opener failed; opening a browser window instead.', error);
    }
  }
  window.open(url, '_blank', 'noopener,noreferrer');
  return 'browser';
}
