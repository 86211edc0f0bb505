// Steps that full-application tests take inside the real Shell through the DevTools page: pressing
// a button and signing in as an operator the way the system browser's callback would.
import type { ShellApp } from './shellApp';
import type { RunningSim } from './sim';

/**
 * A page expression that clicks the button whose accessible label or text is `label` (else the
 * first whose text contains it); true once clicked, undefined while there is none or it is
 * disabled, so that `page.waitFor` waits for it.
 */
export const clickButton = (label: string): string => `(() => {
  const buttons = [...document.querySelectorAll('button')];
  const b = buttons.find((x) => x.getAttribute('aria-label') === ${JSON.stringify(label)} || (x.textContent || '').trim() === ${JSON.stringify(label)})
    ?? buttons.find((x) => (x.textContent || '').includes(${JSON.stringify(label)}));
  if (!b || b.disabled) return undefined;
  b.click();
  return true;
})()`;

/**
 * Signs in as `subject`: AUTHENTICATE on the main menu, then the sign-in callback link with the
 * sim's token and the pending nonce handed to a second launch. Resolves once `signedIn` (a page
 * expression) holds: by default once the Skerrit list is stored, which an operator without
 * Skerrits never gets.
 */
export async function signInInShell(
  app: ShellApp,
  sim: RunningSim,
  subject: string,
  signedIn = `localStorage.getItem('tavrune.operator_skerrits_cache.v3') || undefined`,
): Promise<void> {
  await app.page.waitFor(clickButton('AUTHENTICATE'), 20_000);
  const nonce = await app.page.waitFor<string>(
    `localStorage.getItem('tavrune.auth_attempt.v1') || undefined`,
    10_000,
  );
  const token = await sim.token(subject);
  await app.secondLaunch([`tavrune-cockpit://auth?token=${token}&state=${nonce}`]);
  await app.page.waitFor(signedIn, 20_000);
}
