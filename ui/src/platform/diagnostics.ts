// Sign-in diagnostics for the Shell's log. Fire and forget: nothing waits, nothing fails.

import { invokeShell } from './bridge';
import { insideShell } from './shell';

export const AUTH_DIAGNOSTIC_EVENTS = [
  'browser_opening',
  'browser_launched',
  'browser_launch_failed',
  'deep_link_listener_ready',
  'deep_link_listener_failed',
  'callback_received',
  'callback_invalid_url',
  'callback_invalid_credential',
  'callback_unmatched_attempt',
  'callback_duplicate',
  'callback_accepted',
  'profile_request',
  'profile_loaded',
  'profile_rejected',
  'profile_failed',
  'roster_request',
  'roster_loaded',
  'roster_rejected',
  'roster_failed',
  'session_cleared',
] as const;

export type AuthDiagnosticEvent = (typeof AUTH_DIAGNOSTIC_EVENTS)[number];

/** The status sent with a diagnostic: an integer HTTP status from 100 to 599, otherwise null. */
export function diagnosticStatus(status: unknown): number | null {
  return typeof status === 'number' && Number.isInteger(status) && status >= 100 && status <= 599
    ? status
    : null;
}

/** Sends one sign-in diagnostic to the Shell. Outside the Shell nothing is sent. */
export function sendAuthDiagnostic(event: AuthDiagnosticEvent, status?: number | null): void {
  if (!insideShell()) return;
  invokeShell('record_auth_diagnostic', { event, status: diagnosticStatus(status) }).catch(
    () => undefined,
  );
}
