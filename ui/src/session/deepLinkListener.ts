// Sign-in callbacks arrive as deep links of the product's URL scheme, inside the Shell only.
import type { AuthDiagnosticEvent } from '../platform/diagnostics';

export interface DeepLinkFacility {
  /** Resolves with the function that ends the subscription. */
  onDeepLink(handler: (urls: string[]) => void): Promise<() => void>;
  /** The links that started the program. */
  getCurrentDeepLinks(): Promise<string[] | null>;
}

/**
 * Subscribes to new links, then handles the links that started the program. Set up once for the
 * whole run; there is no retry when the facility fails. Returns the function that disposes it.
 */
export function startDeepLinkListener(
  facility: DeepLinkFacility,
  handle: (url: string) => void,
  diagnostic: (event: AuthDiagnosticEvent) => void,
  warn: (message: string, error: unknown) => void,
): () => void {
  let disposed = false;
  const isDisposed = () => disposed;
  let unlisten: (() => void) | null = null;

  const run = async () => {
    try {
      const stop = await facility.onDeepLink((urls) => {
        for (const url of urls) {
          if (isDisposed()) return;
          handle(url);
        }
      });
      if (disposed) {
        stop();
        return;
      }
      unlisten = stop;
      diagnostic('deep_link_listener_ready');
      const current = await facility.getCurrentDeepLinks();
      for (const url of current ?? []) {
        if (isDisposed()) return;
        handle(url);
      }
    } catch (error) {
      diagnostic('deep_link_listener_failed');
      warn(
        '[AUTH] The deep-link listener could not be set up; sign-in callbacks cannot arrive in this run.',
        error,
      );
    }
  };
  void run();

  return () => {
    disposed = true;
    unlisten?.();
    unlisten = null;
  };
}
