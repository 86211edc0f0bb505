// Shell events (pushed by the Shell through the bridge). Outside the Shell there are none.

import { shellBridge } from './bridge';
import { insideShell } from './shell';

/**
 * Subscribes to a Shell event. Resolves with the function that ends the subscription once the
 * bridge is connected; rejects when the bridge cannot be reached. Outside the Shell it resolves
 * at once with a function that does nothing.
 */
export async function listenShellEvent(
  name: string,
  handler: (payload: unknown) => void,
): Promise<() => void> {
  if (!insideShell()) return () => undefined;
  const bridge = await shellBridge();
  return bridge.listen(name, handler);
}
