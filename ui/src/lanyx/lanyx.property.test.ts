import fc from 'fast-check';
import { describe, expect, it } from 'vitest';

import {
  draftValue,
  eraseCharacter,
  inputSpecOf,
  isValidDraft,
  typeCharacter,
  type InputSpec,
} from './input';
import { MAX_MENU_DEPTH, parseCloudMenu, type CloudMenuItem } from './protocol';

// Cloud menus come from nearby devices through the hub, unchecked; what the operator types into
// an input item is sent back to the device. Both are checked here for any input.

const TARGET = 'LX-7';

const interaction = fc.oneof(
  fc.record({ kind: fc.constantFrom('action', 'info', 'payment', 'request') }),
  fc.record({ kind: fc.constant('toggle'), currentValue: fc.boolean() }),
  fc.record({
    kind: fc.constant('input'),
    input: fc.record({ mode: fc.constantFrom('number', 'text'), maxLength: fc.nat(30) }),
  }),
);

/** Valid items down to a given depth (the top level is 0). */
function items(depth: number): fc.Arbitrary<CloudMenuItem[]> {
  const item: fc.Arbitrary<CloudMenuItem> = fc.record(
    {
      id: fc.string({ minLength: 1, maxLength: 8 }),
      label: fc.string({ maxLength: 12 }),
      rowLabel: fc.constantFrom('EXECUTION', 'TOGGLE', 'PAYMENT', 'INFO', 'REQUEST', null),
      interaction,
      details: fc.string({ maxLength: 20 }),
      children: fc.constant([]),
    },
    { requiredKeys: ['id', 'label'] },
  ) as fc.Arbitrary<CloudMenuItem>;
  if (depth >= MAX_MENU_DEPTH) return fc.array(item, { maxLength: 2 });
  const withChildren = fc
    .tuple(item, fc.option(items(depth + 1), { nil: undefined, freq: 2 }))
    .map(([i, children]) => (children === undefined ? i : { ...i, children }));
  return fc.array(withChildren, { maxLength: depth === 0 ? 4 : 2 });
}

const menu = items(0).map((list) => ({
  protocolVersion: 1,
  menuVersion: 'm-1',
  device: { id: TARGET, name: 'Tower' },
  items: list,
}));

/** Every item of a tree, with its depth. */
function walk(list: readonly CloudMenuItem[], depth = 0): [CloudMenuItem, number][] {
  return list.flatMap((i) => [
    [i, depth] as [CloudMenuItem, number],
    ...walk(i.children ?? [], depth + 1),
  ]);
}

/** One member of one item replaced by a value that breaks its rule. */
const breakage = fc.constantFrom<[string, unknown]>(
  ['id', ''],
  ['id', 5],
  ['label', null],
  ['rowLabel', 'EXECUTE'],
  ['interaction', { kind: 'launch' }],
  ['interaction', 'action'],
  ['children', {}],
  ['details', 3],
);

function deepest(list: CloudMenuItem[]): CloudMenuItem {
  let item = list[0]!;
  while (item.children && item.children.length > 0) item = item.children[0]!;
  return item;
}

describe('cloud menu validation', () => {
  it('takes a valid menu as it is, at any depth up to the limit', () => {
    fc.assert(
      fc.property(menu, (m) => {
        const parsed = parseCloudMenu(m, TARGET);
        expect(parsed).toEqual(m);
        for (const [, depth] of walk(parsed!.items)) expect(depth).toBeLessThanOrEqual(8);
      }),
      { numRuns: 300 },
    );
  });

  it('refuses the whole menu for one bad member anywhere in the tree', () => {
    fc.assert(
      fc.property(
        menu.filter((m) => m.items.length > 0),
        breakage,
        fc.boolean(),
        (m, [member, bad], deep) => {
          const copy = structuredClone(m);
          const target = deep ? deepest(copy.items) : copy.items[copy.items.length - 1]!;
          (target as unknown as Record<string, unknown>)[member] = bad;
          expect(parseCloudMenu(copy, TARGET)).toBeNull();
        },
      ),
      { numRuns: 500 },
    );
  });

  it('refuses a menu one level deeper than the limit, for another device, or of another version', () => {
    let tree: CloudMenuItem[] = [{ id: 'leaf', label: 'leaf' }];
    for (let depth = MAX_MENU_DEPTH; depth > 0; depth -= 1) {
      tree = [{ id: `d${String(depth)}`, label: '', children: tree }];
    }
    const limit = { protocolVersion: 1, menuVersion: 'm', device: { id: TARGET, name: 'T' } };
    expect(parseCloudMenu({ ...limit, items: tree }, TARGET)).not.toBeNull();
    expect(
      parseCloudMenu({ ...limit, items: [{ id: 'top', label: '', children: tree }] }, TARGET),
    ).toBeNull();
    fc.assert(
      fc.property(
        menu,
        fc.constantFrom<[string, unknown]>(
          ['protocolVersion', '1'],
          ['protocolVersion', 2],
          ['menuVersion', 1],
          ['device', { id: 'LX-8', name: 'Tower' }],
          ['device', { id: TARGET }],
          ['items', {}],
        ),
        (m, [member, bad]) => {
          expect(parseCloudMenu({ ...m, [member]: bad }, TARGET)).toBeNull();
        },
      ),
    );
  });

  it('never throws, and keeps only the members it knows', () => {
    fc.assert(
      fc.property(
        fc.oneof(
          fc.anything(),
          menu.chain((m) =>
            fc
              .dictionary(fc.string({ maxLength: 6 }), fc.anything({ maxDepth: 1 }), {
                maxKeys: 3,
              })
              .map((extra) => ({ ...m, items: m.items.map((i) => ({ ...extra, ...i })) })),
          ),
        ),
        (value) => {
          const parsed = parseCloudMenu(value, TARGET);
          if (parsed === null) return;
          for (const [item] of walk(parsed.items)) {
            for (const key of Object.keys(item)) {
              expect(['id', 'label', 'rowLabel', 'interaction', 'children', 'details']).toContain(
                key,
              );
            }
            expect(typeof item.id).toBe('string');
            expect(item.id).not.toBe('');
          }
        },
      ),
      { numRuns: 1000 },
    );
  });
});

const numberSpec = fc
  .record(
    {
      minValue: fc.integer({ min: -100, max: 100 }),
      maxValue: fc.integer({ min: -100, max: 200 }),
      step: fc.constantFrom(1, 0.5, 0.25, 5, 0.1, 0, -1),
      maxLength: fc.integer({ min: 1, max: 8 }),
    },
    { requiredKeys: ['maxLength'] },
  )
  .map((raw) =>
    inputSpecOf({
      id: 'i',
      label: '',
      interaction: { kind: 'input', input: { mode: 'number', ...raw } },
    })!,
  );

const textSpec = fc
  .record(
    {
      minLength: fc.integer({ min: -2, max: 6 }),
      maxLength: fc.oneof(fc.integer({ min: -3, max: 12 }), fc.double()),
      allowedPattern: fc.constantFrom('^[A-Z0-9 ]*$', '^\\d+$', '(', '^.{2,}$'),
    },
    { requiredKeys: [] },
  )
  .map((raw) =>
    inputSpecOf({
      id: 'i',
      label: '',
      interaction: { kind: 'input', input: { mode: 'text', ...raw } },
    })!,
  );

const keys = fc.array(
  fc.oneof(
    fc.constantFrom('0', '1', '5', '9', '.', '-', 'e', '+', ' ', 'A', 'x'),
    fc.string({ minLength: 1, maxLength: 1, unit: 'grapheme' }),
    fc.constant('BACKSPACE'),
  ),
  { maxLength: 24 },
);

/** Types a run of keys; answers the draft after each one. */
function typeAll(spec: InputSpec, run: readonly string[]): string[] {
  let draft = '';
  const drafts: string[] = [];
  for (const key of run) {
    if (key === 'BACKSPACE') {
      draft = eraseCharacter(draft);
    } else {
      const before = draft;
      const result = typeCharacter(spec, draft, key);
      expect(result.outcome === 'taken').toBe(result.draft !== before);
      if (result.outcome === 'taken') expect(result.draft).toBe(before + key);
      draft = result.draft;
    }
    drafts.push(draft);
  }
  return drafts;
}

describe('Lanyx input rules', () => {
  it('a number draft always has the form and length of a number, and a valid one is in range and on step', () => {
    let valid = 0;
    fc.assert(
      fc.property(numberSpec, keys, (spec, run) => {
        for (const draft of typeAll(spec, run)) {
          expect(draft).toMatch(/^-?\d*(?:\.\d*)?$/);
          expect(draft.length).toBeLessThanOrEqual(spec.maxLength);
          if (!isValidDraft(spec, draft)) continue;
          valid += 1;
          const value = draftValue(spec, draft);
          expect(typeof value).toBe('number');
          expect(Number.isFinite(value)).toBe(true);
          if (spec.minValue !== undefined) expect(value).toBeGreaterThanOrEqual(spec.minValue);
          if (spec.maxValue !== undefined) expect(value).toBeLessThanOrEqual(spec.maxValue);
          if (spec.step !== undefined && spec.step > 0) {
            const steps = ((value as number) - (spec.minValue ?? 0)) / spec.step;
            expect(Math.abs(steps - Math.round(steps))).toBeLessThan(1e-6);
          }
        }
      }),
      { numRuns: 2000 },
    );
    expect(valid).toBeGreaterThan(0);
  });

  it('a text draft never grows past its length, and a valid one meets every rule', () => {
    let valid = 0;
    fc.assert(
      fc.property(textSpec, keys, (spec, run) => {
        expect(spec.maxLength).toBeGreaterThanOrEqual(1);
        for (const draft of typeAll(spec, run)) {
          expect(Array.from(draft).length).toBeLessThanOrEqual(spec.maxLength);
          if (!isValidDraft(spec, draft)) continue;
          valid += 1;
          expect(draftValue(spec, draft)).toBe(draft);
          expect(Array.from(draft.trim()).length).toBeGreaterThanOrEqual(
            Math.max(1, spec.minLength ?? 1),
          );
          expect(spec.allowedPattern).not.toBe('(');
          if (spec.allowedPattern !== undefined)
            expect(new RegExp(spec.allowedPattern).test(draft)).toBe(true);
        }
      }),
      { numRuns: 2000 },
    );
    expect(valid).toBeGreaterThan(0);
  });

  it('erasing takes back exactly the last character typed', () => {
    fc.assert(
      fc.property(
        fc.string({ maxLength: 10, unit: 'grapheme' }),
        fc.string({ minLength: 1, maxLength: 1, unit: 'binary' }),
        (draft, character) => {
          expect(eraseCharacter(draft + character)).toBe(draft);
        },
      ),
    );
  });
});
