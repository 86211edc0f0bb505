// Waits until a window titled HELMBAY is mapped on $DISPLAY, then a moment for the first paint.
import { execFileSync } from 'node:child_process';
const limit = Number(process.argv[2] ?? 15000);
const start = Date.now();
while (Date.now() - start < limit) {
  try {
    const out = execFileSync('xwininfo', ['-root', '-tree'], { encoding: 'utf8' });
    if (out.includes('"HELMBAY"')) {
      await new Promise((r) => setTimeout(r, 2500));
      process.exit(0);
    }
  } catch {
    /* display not ready yet */
  }
  await new Promise((r) => setTimeout(r, 200));
}
process.exit(1);
