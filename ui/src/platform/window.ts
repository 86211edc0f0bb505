// Read-only queries about the Shell's window, and the refused destroy request of the exit path.

import { invokeShell } from './bridge';
import { FacilityUnavailableError, insideShell } from './shell';

export type WindowQuery =
  | 'title'
  | 'is_fullscreen'
  | 'is_focused'
  | 'is_visible'
  | 'is_maximized'
  | 'is_minimized'
  | 'inner_size'
  | 'outer_size'
  | 'scale_factor'
  | 'theme';

export async function queryWindow(query: WindowQuery): Promise<unknown> {
  if (!insideShell()) {
    throw new FacilityUnavailableError('Window queries need the Shell.');
  }
  return invokeShell(`window.${query}`);
}

/** Asks the Shell to destroy the window; the Shell's permission set refuses it. */
export async function destroyWindow(): Promise<void> {
  if (!insideShell()) {
    throw new FacilityUnavailableError('Destroying the window needs the Shell.');
  }
  await invokeShell('window.destroy');
}
