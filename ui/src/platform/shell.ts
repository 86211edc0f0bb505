// Whether the Deck UI runs inside the Shell. The Shell's start script sets the marker before any
// page script runs; a plain browser (development, browser tests) never has it.

interface ShellMarkers {
  __HELMBAY_SHELL__?: unknown;
}

export function insideShell(): boolean {
  return typeof window !== 'undefined' && (window as ShellMarkers).__HELMBAY_SHELL__ === true;
}

/** Failure raised when a Shell facility cannot be reached (outside the Shell, or no bridge). */
export class FacilityUnavailableError extends Error {
  override readonly name = 'FacilityUnavailableError';
}

/** A Shell command or facility answered with an error; `message` is the Shell's plain text. */
export class ShellCommandError extends Error {
  override readonly name = 'ShellCommandError';
  constructor(
    message: string,
    readonly command: string,
  ) {
    super(message);
  }
}

export function isFacilityUnavailable(error: unknown): error is FacilityUnavailableError {
  return error instanceof FacilityUnavailableError;
}
