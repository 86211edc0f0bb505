// Every request to the service travels through the Shell's HTTP facility; when that facility
// cannot be loaded the web view's own fetch carries the request instead.

export type FetchLike = (url: string, init: RequestInit) => Promise<Response>;

export interface ServiceFetchDeps {
  insideShell: () => boolean;
  /** Loads the Shell's HTTP fetch; may reject or answer something that is not a function. */
  loadShellFetch: () => Promise<unknown>;
  webFetch: FetchLike;
  warn: (message: string) => void;
  /** Recognises the error the Shell's fetch throws when its facility is not there at all. */
  isFacilityUnavailable?: (error: unknown) => boolean;
}

export const SHELL_HTTP_FALLBACK_WARNING =
  '[HTTP] The Shell HTTP facility is unavailable; using the web view fetch instead.';

/** A fetch that prefers the Shell's facility, loaded once per run and retried after a failure. */
export function createServiceFetch(deps: ServiceFetchDeps): FetchLike {
  let loading: Promise<FetchLike | null> | null = null;
  let warned = false;

  const fallBack = () => {
    loading = null;
    if (!warned) {
      warned = true;
      deps.warn(SHELL_HTTP_FALLBACK_WARNING);
    }
  };

  const load = (): Promise<FetchLike | null> => {
    loading ??= deps.loadShellFetch().then(
      (candidate) => (typeof candidate === 'function' ? (candidate as FetchLike) : null),
      () => null,
    );
    return loading;
  };

  return async (url, init) => {
    if (!deps.insideShell()) return deps.webFetch(url, init);
    const shellFetch = await load();
    if (!shellFetch) {
      fallBack();
      return deps.webFetch(url, init);
    }
    try {
      return await shellFetch(url, init);
    } catch (error) {
      if (deps.isFacilityUnavailable?.(error) && !init.signal?.aborted) {
        fallBack();
        return deps.webFetch(url, init);
      }
      throw error;
    }
  };
}
