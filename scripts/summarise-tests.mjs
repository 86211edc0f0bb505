// Adds up the C++, UI and end-to-end results into one closing line.
import { readFileSync, existsSync } from 'node:fs';
import { join } from 'node:path';

const dir = process.argv[2];
let passed = 0;
let failed = 0;
let skipped = 0;

const ctest = join(dir, 'ctest.txt');
if (existsSync(ctest)) {
  const m = /(\d+)% tests passed, (\d+) tests failed out of (\d+)/.exec(
    readFileSync(ctest, 'utf8'),
  );
  if (m) {
    failed += Number(m[2]);
    passed += Number(m[3]) - Number(m[2]);
  }
}
for (const name of ['ui.json', 'e2e.json']) {
  const file = join(dir, name);
  if (!existsSync(file)) continue;
  const r = JSON.parse(readFileSync(file, 'utf8'));
  passed += r.numPassedTests ?? 0;
  failed += r.numFailedTests ?? 0;
  skipped += (r.numPendingTests ?? 0) + (r.numTodoTests ?? 0);
}
console.log(`tests: ${passed} passed, ${failed} failed, ${skipped} skipped`);
process.exit(failed > 0 ? 1 : 0);
