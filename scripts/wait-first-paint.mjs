// Waits until the console's page has painted its first content, through the DevTools endpoint
// that helmbay opens when QTWEBENGINE_REMOTE_DEBUGGING=127.0.0.1:PORT is set; then waits a little
// longer for fonts and pictures to settle. Exits 0 once painted, 1 on time-out.
//
// Usage: node scripts/wait-first-paint.mjs PORT [timeout-ms] [settle-ms]
import process from 'node:process';
import WebSocket from 'ws';

const port = Number(process.argv[2]);
const limit = Number(process.argv[3] ?? 30000);
const settle = Number(process.argv[4] ?? 2000);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

if (!Number.isInteger(port) || port <= 0) {
  console.error('usage: wait-first-paint.mjs PORT [timeout-ms] [settle-ms]');
  process.exit(2);
}

async function paintedOnce() {
  const targets = await (await fetch(`http://127.0.0.1:${port}/json/list`)).json();
  const page = targets.find((t) => t.type === 'page');
  if (!page) return false;
  const ws = new WebSocket(page.webSocketDebuggerUrl);
  try {
    await new Promise((resolve, reject) => {
      ws.once('open', resolve);
      ws.once('error', reject);
    });
    const answer = await new Promise((resolve, reject) => {
      ws.on('message', (data) => {
        const message = JSON.parse(data.toString());
        if (message.id === 1) resolve(message);
      });
      ws.once('close', () => reject(new Error('closed')));
      ws.send(
        JSON.stringify({
          id: 1,
          method: 'Runtime.evaluate',
          params: {
            expression: `document.readyState === 'complete' && performance.getEntriesByType('paint').some((e) => e.name === 'first-contentful-paint')`,
            returnByValue: true,
          },
        }),
      );
    });
    return answer.result?.result?.value === true;
  } finally {
    ws.close();
  }
}

const start = Date.now();
while (Date.now() - start < limit) {
  try {
    if (await paintedOnce()) {
      await sleep(settle);
      process.exit(0);
    }
  } catch {
    /* not up yet */
  }
  await sleep(200);
}
console.error(`wait-first-paint: no first paint within ${limit} ms`);
process.exit(1);
