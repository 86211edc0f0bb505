// The operator's secrets in the operating system's protected credential storage.
// Outside the Shell there is no such storage: secrets live in this page's memory only, so a
// development page forgets them on reload and nothing is written to plain web storage.

import { invokeShell } from './bridge';
import { ShellCommandError, insideShell } from './shell';

const pageMemory = new Map<string, string>();

/** The stored secret, or null when nothing is stored (or no secret service runs). */
export async function readCredential(name: string): Promise<string | null> {
  if (!insideShell()) return pageMemory.get(name) ?? null;
  const answer = await invokeShell('credentials.get', { name });
  if (answer === null || typeof answer === 'string') return answer;
  throw new ShellCommandError(
    'The credential store answered something that is not text.',
    'credentials.get',
  );
}

export async function writeCredential(name: string, value: string): Promise<void> {
  if (!insideShell()) {
    pageMemory.set(name, value);
    return;
  }
  await invokeShell('credentials.set', { name, value });
}

export async function deleteCredential(name: string): Promise<void> {
  if (!insideShell()) {
    pageMemory.delete(name);
    return;
  }
  await invokeShell('credentials.delete', { name });
}

/** Forgets the page-memory secrets (tests). */
export function clearPageCredentials(): void {
  pageMemory.clear();
}
