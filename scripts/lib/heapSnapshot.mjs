// A page's script heap split by what holds the memory, from a DevTools heap snapshot: the
// script's own data (objects, arrays, closures, strings), the engine's compiled code and its
// metadata (hidden classes, dependent-code lists), and the page's native objects. The script heap
// figure of Runtime.getHeapUsage counts the first three together, so a rise in it can be the
// page's data or the optimising compiler keeping more machine code; the split tells which.

/** Node types that are the script's own data. */
const SCRIPT_DATA = new Set([
  'object',
  'array',
  'closure',
  'string',
  'concatenated string',
  'sliced string',
  'number',
  'regexp',
  'symbol',
  'bigint',
]);

/** The category of a snapshot node type. */
export function heapCategory(type) {
  if (SCRIPT_DATA.has(type)) return 'scriptData';
  if (type === 'code') return 'code';
  if (type === 'hidden' || type === 'object shape') return 'engineData';
  if (type === 'native') return 'native';
  return 'other';
}

/**
 * Reads a parsed snapshot (the JSON of HeapProfiler.takeHeapSnapshot): bytes per category and,
 * for the script's own data, count and bytes per constructor ("object:Foo", "closure:onTick").
 */
export function summariseSnapshot(snapshot) {
  const fields = snapshot.snapshot.meta.node_fields;
  const types = snapshot.snapshot.meta.node_types[0];
  const width = fields.length;
  const typeAt = fields.indexOf('type');
  const nameAt = fields.indexOf('name');
  const sizeAt = fields.indexOf('self_size');
  const { nodes, strings } = snapshot;
  const bytes = { scriptData: 0, code: 0, engineData: 0, native: 0, other: 0 };
  const constructors = new Map();
  for (let i = 0; i < nodes.length; i += width) {
    const type = types[nodes[i + typeAt]];
    const size = nodes[i + sizeAt];
    const category = heapCategory(type);
    bytes[category] += size;
    if (category !== 'scriptData') continue;
    // Strings and numbers are named by their content: one entry each.
    const name = type === 'object' || type === 'closure' ? strings[nodes[i + nameAt]] : '';
    const key = `${type}:${name}`;
    const entry = constructors.get(key) ?? { count: 0, bytes: 0 };
    entry.count += 1;
    entry.bytes += size;
    constructors.set(key, entry);
  }
  return { bytes, constructors };
}

/** Takes a snapshot through a DevTools page client (`send`, `on` returning a remover). */
export async function takeHeapSummary(page) {
  const chunks = [];
  const off = page.on('HeapProfiler.addHeapSnapshotChunk', (params) => {
    chunks.push(params.chunk);
  });
  try {
    await page.send('HeapProfiler.collectGarbage');
    await page.send('HeapProfiler.takeHeapSnapshot', { reportProgress: false });
  } finally {
    off();
  }
  return summariseSnapshot(JSON.parse(chunks.join('')));
}

/** Constructors of the script's data whose bytes changed most from `first` to `last`. */
export function constructorGrowth(first, last, limit = 5) {
  const rows = [];
  for (const key of new Set([...first.constructors.keys(), ...last.constructors.keys()])) {
    const a = first.constructors.get(key) ?? { count: 0, bytes: 0 };
    const b = last.constructors.get(key) ?? { count: 0, bytes: 0 };
    if (a.bytes !== b.bytes || a.count !== b.count) {
      rows.push({ key, count: b.count - a.count, bytes: b.bytes - a.bytes });
    }
  }
  rows.sort((x, y) => Math.abs(y.bytes) - Math.abs(x.bytes));
  return rows.slice(0, limit);
}
