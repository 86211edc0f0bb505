// Application information and the exit routine.

import { version } from '../../../package.json';
import { invokeShell } from './bridge';
import { insideShell } from './shell';
import { destroyWindow } from './window';

/** The Deck UI's own version text (the main menu footer shows it; the Shell is built with the same). */
export const DECK_VERSION: string = version;

/** The version the Shell reports; outside the Shell, the Deck UI's own. */
export async function appVersion(): Promise<string> {
  if (!insideShell()) return DECK_VERSION;
  const answer = await invokeShell('app.version');
  return typeof answer === 'string' ? answer : DECK_VERSION;
}

/**
 * Leaves the program: `exit_app`; if that fails, destroy the window; if that fails too, close the
 * page's window. Never reports a failure.
 */
export async function exitApp(): Promise<void> {
  try {
    await invokeShell('exit_app');
    return;
  } catch {
    // Next way out.
  }
  try {
    await destroyWindow();
    return;
  } catch {
    // Last way out.
  }
  try {
    window.close();
  } catch {
    // Nothing else to try.
  }
}

export { insideShell };
