// Interface cues as Vitest mock functions, for tests that count the cues a screen played.

import { vi } from 'vitest';

export function mockCues() {
  return { playClick: vi.fn(), playHover: vi.fn(), playUnhover: vi.fn(), playWarning: vi.fn() };
}
