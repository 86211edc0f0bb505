// The entry of an input item: what a key may add to the typed text and when the text may be sent.
// The input spec comes from the device's cloud menu unchecked, so every member is read leniently.

import { isRecord } from '../shared/json';
import type { CloudMenuItem } from './protocol';

export const DEFAULT_MAX_LENGTH = 18;
const STEP_TOLERANCE = 1e-8;
const NUMBER_DRAFT = /^-?\d*(?:\.\d*)?$/;
const NUMBER_CHARACTERS = /^[0-9.-]$/;

export interface InputSpec {
  readonly mode: string;
  readonly prompt: readonly string[];
  readonly minValue?: number;
  readonly maxValue?: number;
  readonly step?: number;
  readonly minLength?: number;
  /** Always at least 1. */
  readonly maxLength: number;
  readonly allowedPattern?: string;
}

function finite(value: unknown): number | undefined {
  return typeof value === 'number' && Number.isFinite(value) ? value : undefined;
}

/** The input spec of an `input` item, or null when it has none. */
export function inputSpecOf(item: CloudMenuItem | null | undefined): InputSpec | null {
  const raw = item?.interaction?.input;
  if (!isRecord(raw)) return null;
  const maxLength = finite(raw.maxLength);
  const spec: {
    -readonly [K in keyof InputSpec]: InputSpec[K];
  } = {
    mode: typeof raw.mode === 'string' ? raw.mode : '',
    prompt: Array.isArray(raw.prompt)
      ? raw.prompt.filter((line): line is string => typeof line === 'string')
      : [],
    maxLength: maxLength === undefined ? DEFAULT_MAX_LENGTH : Math.max(1, Math.floor(maxLength)),
  };
  const minValue = finite(raw.minValue);
  const maxValue = finite(raw.maxValue);
  const step = finite(raw.step);
  const minLength = finite(raw.minLength);
  if (minValue !== undefined) spec.minValue = minValue;
  if (maxValue !== undefined) spec.maxValue = maxValue;
  if (step !== undefined) spec.step = step;
  if (minLength !== undefined) spec.minLength = minLength;
  if (typeof raw.allowedPattern === 'string') spec.allowedPattern = raw.allowedPattern;
  return spec;
}

/** Characters, counting a symbol outside the basic plane as one. */
function characters(text: string): string[] {
  return Array.from(text);
}

export type TypeOutcome = 'taken' | 'refused' | 'ignored';

/**
 * One typed character against the draft. In number mode only digits, the decimal point and the
 * minus sign count, and a character that would break the number's form or length is refused;
 * in text mode any character is taken until the draft is full.
 */
export function typeCharacter(
  spec: InputSpec,
  draft: string,
  character: string,
): { draft: string; outcome: TypeOutcome } {
  if (spec.mode === 'number') {
    if (!NUMBER_CHARACTERS.test(character)) return { draft, outcome: 'ignored' };
    const next = draft + character;
    if (next.length <= spec.maxLength && NUMBER_DRAFT.test(next)) {
      return { draft: next, outcome: 'taken' };
    }
    return { draft, outcome: 'refused' };
  }
  if (spec.mode === 'text') {
    // A key may bring several code points (a letter with a combining mark): it is taken only
    // whole and only when it fits, so the text never grows past the maximum.
    if (characters(draft).length + characters(character).length > spec.maxLength) {
      return { draft, outcome: 'ignored' };
    }
    return { draft: draft + character, outcome: 'taken' };
  }
  return { draft, outcome: 'ignored' };
}

/** The draft without its last character (unchanged when empty). */
export function eraseCharacter(draft: string): string {
  const list = characters(draft);
  list.pop();
  return list.join('');
}

const patternCache = new Map<string, RegExp | null>();

function compilePattern(source: string): RegExp | null {
  if (!patternCache.has(source)) {
    let compiled: RegExp | null;
    try {
      compiled = new RegExp(source);
    } catch {
      compiled = null;
    }
    patternCache.set(source, compiled);
  }
  return patternCache.get(source) ?? null;
}

function isValidNumber(spec: InputSpec, draft: string): boolean {
  if (draft === '') return false;
  const value = Number(draft);
  if (!Number.isFinite(value)) return false;
  if (spec.minValue !== undefined && value < spec.minValue) return false;
  if (spec.maxValue !== undefined && value > spec.maxValue) return false;
  if (spec.step !== undefined && spec.step > 0) {
    const steps = (value - (spec.minValue ?? 0)) / spec.step;
    if (Math.abs(steps - Math.round(steps)) > STEP_TOLERANCE) return false;
  }
  return true;
}

function isValidText(spec: InputSpec, draft: string): boolean {
  const needed = Math.max(1, spec.minLength ?? 1);
  if (characters(draft.trim()).length < needed) return false;
  if (characters(draft).length > spec.maxLength) return false;
  if (spec.allowedPattern !== undefined) {
    const pattern = compilePattern(spec.allowedPattern);
    if (pattern === null || !pattern.test(draft)) return false;
  }
  return true;
}

/** Whether the typed text may be sent. */
export function isValidDraft(spec: InputSpec | null, draft: string): boolean {
  if (spec === null) return false;
  if (spec.mode === 'number') return isValidNumber(spec, draft);
  if (spec.mode === 'text') return isValidText(spec, draft);
  return false;
}

/** The value sent for a valid draft: a number in number mode, else the text itself. */
export function draftValue(spec: InputSpec, draft: string): number | string {
  return spec.mode === 'number' ? Number(draft) : draft;
}
