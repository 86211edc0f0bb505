// Shared steps of the cockpit tests: sign in as an operator of the sim with a chosen Skerrit
// selected, open the cockpit, and read what the Skerrit received.
import type { BrowserContext, Page } from 'playwright-core';
import type { ShellApp } from '../lib/shellApp';
import type { RunningSim } from '../lib/sim';
import { clickButton, signInInShell } from '../lib/shellSteps';
import { signInThroughSim } from '../session/fixtures';

export interface RecordedCommand {
  event: string;
  payload: Record<string, unknown>;
}

interface RecordAnswer {
  entries: { seq: number; event: string; payload: Record<string, unknown> }[];
}

/** The `profile_command` and `cockpit_command` messages the Skerrit received, in order. */
export async function driveRecord(
  sim: RunningSim,
  skerritId: string,
  after = 0,
): Promise<RecordedCommand[]> {
  const answer = await sim.control<RecordAnswer>(
    'GET',
    `/hub/skerrits/${skerritId}/record?after=${after}`,
  );
  return answer.entries
    .filter((e) => e.event === 'profile_command' || e.event === 'cockpit_command')
    .map((e) => ({ event: e.event, payload: e.payload }));
}

export async function lastRecordSeq(sim: RunningSim, skerritId: string): Promise<number> {
  const answer = await sim.control<RecordAnswer>('GET', `/hub/skerrits/${skerritId}/record`);
  return answer.entries.at(-1)?.seq ?? 0;
}

/** Signs in, opens SKERRIT CONTROL and picks the Skerrit in the roster selector. */
export async function openCockpit(
  context: BrowserContext,
  uiOrigin: string,
  operatorName: string,
  skerritId: string,
): Promise<Page> {
  const menu = await context.newPage();
  await menu.goto(uiOrigin);
  await menu.getByRole('button', { name: /AUTHENTICATE/ }).waitFor();
  const page = await signInThroughSim(context, menu, operatorName);
  await page.getByRole('button', { name: new RegExp(operatorName, 'i') }).waitFor();
  // Right after sign-in the Skerrit list may still be on its way, and until it is in, SKERRIT
  // CONTROL only warns: press it again until the cockpit opens.
  const controls = page.getByRole('region', { name: 'Skerrit controls' });
  const entry = page.getByRole('button', { name: /SKERRIT CONTROL/ });
  const deadline = Date.now() + 30_000;
  while (!(await controls.isVisible())) {
    if (await entry.isVisible()) await entry.click();
    try {
      await controls.waitFor({ timeout: 2_000 });
    } catch (error) {
      if (Date.now() > deadline) throw error;
    }
  }
  await chooseSkerrit(page, skerritId);
  return page;
}

/** Opens the roster list and chooses a Skerrit, unless it is already the open one. */
export async function chooseSkerrit(page: Page, skerritId: string): Promise<void> {
  const header = page.locator('.cockpit-header');
  if ((await header.locator('.roster-id').first().textContent()) === skerritId) return;
  await header.getByRole('button', { expanded: false }).first().click();
  await page
    .getByRole('listbox', { name: 'Available Skerrits' })
    .getByRole('option', { name: new RegExp(skerritId) })
    .click();
  await header.locator('.roster-id', { hasText: skerritId }).waitFor();
}

export const forward = (enabled: boolean, value?: number): RecordedCommand => ({
  event: 'profile_command',
  payload:
    value === undefined
      ? { profile_id: 'motion.forward', enabled }
      : { profile_id: 'motion.forward', enabled, value },
});

export const profile = (id: string, enabled?: boolean, value?: number): RecordedCommand => {
  const payload: Record<string, unknown> = { profile_id: id };
  if (enabled !== undefined) payload.enabled = enabled;
  if (value !== undefined) payload.value = value;
  return { event: 'profile_command', payload };
};

export const camera = (skerritId: string, event: string, payload: string): RecordedCommand => ({
  event: 'cockpit_command',
  payload: { skerrit_id: skerritId, event, payload },
});

export const allMotionOff = (): RecordedCommand[] =>
  ['motion.forward', 'motion.reverse', 'motion.left', 'motion.right'].map((id) =>
    profile(id, false),
  );

/**
 * In the real Shell: signs in as the operator through a callback link handed to a second launch,
 * waits for the Skerrit list, and opens SKERRIT CONTROL (the first Skerrit of the list).
 */
export async function openCockpitInShell(
  app: ShellApp,
  sim: RunningSim,
  subject: string,
): Promise<void> {
  // Signed in and the Skerrit list loaded: the cockpit has a Skerrit to open.
  await signInInShell(app, sim, subject);
  await app.page.waitFor(
    `(() => { if (!document.querySelector('.cockpit')) { ${clickButton('SKERRIT CONTROL')}; return undefined; } return true; })()`,
    20_000,
  );
}
