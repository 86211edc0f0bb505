import fc from 'fast-check';
import { describe, expect, it } from 'vitest';

import {
  BINDING_IDS,
  deckSetupToWire,
  KEY_ALPHABET,
  LEGACY_BINDING_NAMES,
  MAX_LABEL_LENGTH,
  MAX_SHORTCUTS,
  parseDeckSetup,
  sameDeckSetup,
} from './deckSetup';

// A deck setup read from the setup service, written back in the wire form and read again is the
// same setup, and its wire form no longer changes: saving what was loaded never drifts or fails.

const profileId = fc.oneof(
  fc.string({ minLength: 1, maxLength: 130 }),
  fc.constantFrom('', 'drive.fwd', 'horn.short'),
);
const anyText = fc.string({ unit: 'binary', maxLength: 60 });

const shortcut = fc.record(
  {
    id: fc.oneof(fc.stringMatching(/^[A-Za-z0-9][A-Za-z0-9_-]{0,66}$/), fc.string()),
    key: fc.oneof(fc.constantFrom(...KEY_ALPHABET.split('')), fc.string({ maxLength: 2 })),
    behavior: fc.constantFrom('trigger', 'hold', 'toggle', 'latch', 3),
    profile_id: profileId,
    off_profile_id: profileId,
    label: fc.oneof(anyText, fc.constant(' \u0007 Horn\u007f  ')),
  },
  { requiredKeys: ['id', 'key'] },
);

const bindingNames = [...BINDING_IDS, ...LEGACY_BINDING_NAMES.map(([old]) => old)];
const rawSetup = fc.record(
  {
    revision: fc.oneof(fc.nat(), fc.double(), fc.constant(-1)),
    widgets: fc.record({ servo: fc.constantFrom('native', 'servo-slider', 'dial') }),
    bindings: fc.dictionary(fc.constantFrom(...bindingNames), fc.oneof(profileId, fc.integer())),
    shortcuts: fc.array(fc.oneof(shortcut, fc.anything()), { maxLength: 40 }),
    control_keys: fc.anything(),
  },
  { requiredKeys: [] },
);

describe('deck setup wire form', () => {
  it('reads back what it writes, and writes it unchanged', { timeout: 60_000 }, () => {
    fc.assert(
      fc.property(fc.oneof(rawSetup, fc.anything()), (raw) => {
        const setup = parseDeckSetup(raw);
        if (setup === null) return;
        expect(setup.shortcuts.length).toBeLessThanOrEqual(MAX_SHORTCUTS);
        const wire = deckSetupToWire(setup);
        const again = parseDeckSetup(JSON.parse(JSON.stringify(wire)));
        expect(again).not.toBeNull();
        expect(sameDeckSetup(setup, again!)).toBe(true);
        expect(deckSetupToWire(again!)).toEqual(wire);
        expect(wire).not.toHaveProperty('revision');
      }),
      { numRuns: 500 },
    );
  });

  it(
    'keeps every shortcut key and id unique and labels printable and short',
    { timeout: 60_000 },
    () => {
      fc.assert(
        fc.property(rawSetup, (raw) => {
          const wire = deckSetupToWire(parseDeckSetup(raw)!);
          const keys = wire.shortcuts.map((s) => s.key);
          const ids = wire.shortcuts.map((s) => s.id);
          expect(new Set(keys).size).toBe(keys.length);
          expect(new Set(ids).size).toBe(ids.length);
          for (const s of wire.shortcuts) {
            expect(KEY_ALPHABET).toContain(s.key);
            expect(s.label.length).toBeLessThanOrEqual(MAX_LABEL_LENGTH);
            const codes = Array.from({ length: s.label.length }, (_, i) => s.label.charCodeAt(i));
            expect(codes.some((code) => code < 32 || code === 127)).toBe(false);
            expect(s.label).toBe(s.label.trim());
          }
        }),
        { numRuns: 300 },
      );
    },
  );
});
