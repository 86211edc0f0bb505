// Restarting the program (after an installed update).

import { invokeShell } from './bridge';
import { FacilityUnavailableError, insideShell } from './shell';

/** Asks the Shell to restart the program; on success it does not come back. */
export async function restartApp(): Promise<void> {
  if (!insideShell()) {
    throw new FacilityUnavailableError('Restarting the program needs the Shell.');
  }
  await invokeShell('process.restart');
}
