#!/usr/bin/env node
// The cockpit's input and video costs in a real browser against tavrune-sim:
//   1. key down in the page to the `profile_command` the Skerrit received (median, p99) over
//      --presses presses of W, beside a baseline: a bare `fetch` round trip from the page to the
//      sim's control endpoint (what any message to the service costs on this machine);
//   2. at 30 and 15 fps and each frame size the cockpit offers, over --seconds seconds each: the
//      CPU of the page's renderer process (utime + stime from /proc, as % of one core) and of all
//      of chromium, the time from the camera's capture stamp (carried in the JPEG's comment) to the
//      frame drawn on the canvas, and frames the hub sent, skipped for backlog, the page received,
//      drew and dropped, how often React committed a render of the page, and the state of the HUD's
//      animations (the battery cells pulse while the pack charges, the thermal gauge glides while
//      the temperature moves). The baseline is the same cockpit with the camera off, measured
//      before and after the streaming windows of the same run;
//   3. streaming 480 × 320 at 30 fps: the cockpit's renderer CPU (and its browser's), frames drawn
//      and React commits a second beside a bare page in the same engine that draws the same JPEG
//      frames from the same hub and does nothing else, and the cockpit with the camera off, in
//      --pairs rounds of alternating windows, medians. Both pages carry the same instrumentation
//      (the hub link's frame stamps and the drawn-frame watch). With --before, the cockpit of an
//      earlier build of the UI (its ui-dist directory, e.g. from `git worktree` + scripts/build.sh)
//      runs in the same rounds on a Skerrit of its own, so a change is measured before and after
//      under the same load.
//
//   With --frames <dir>, the video table and the rounds make way for a trace of each page
//   streaming alone for --seconds, saved in <dir>, whose main frames are counted one by one: how
//   many a second, how many show a video frame, and what each of the others showed (a HUD canvas
//   drawn, a React commit, a change of the document; marked in the trace by the page itself).
//
//   node scripts/bench-cockpit.mjs [--presses 300] [--seconds 4] [--pairs 3] [--before <ui-dist>]
//                                  [--frames <dir>]
//
// Needs the built UI ($HELMBAY_BUILD_DIR/ui-dist) and tavrune-sim ($HELMBAY_BUILD_DIR/sim), and
// Debian's chromium; Linux only (/proc). The simulator, the UI server and the browsers come from
// the end-to-end starters; everything runs on loopback and is stopped at the end.
import { execFileSync } from 'node:child_process';
import {
  existsSync,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  rmSync,
  writeFileSync,
} from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import path from 'node:path';
import process from 'node:process';
import { watchJpegStamps } from './lib/jpegStamps.mjs';
import { signInFromMenu } from './lib/signIn.mjs';
import { importE2eStarters, importTypeScript } from './lib/typescript.mjs';

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const i = args.indexOf(`--${name}`);
  return i >= 0 ? Number(args[i + 1]) : fallback;
};
const PRESSES = option('presses', 300);
const SECONDS = option('seconds', 4);
const PAIRS = option('pairs', 3);
// --frames <dir>: instead of the CPU rounds, a trace of each page streaming alone (--seconds
// long), written to <dir>/<page>.json and counted frame by frame (see countFrames below).
const FRAMES_DIR = (() => {
  const i = args.indexOf('--frames');
  return i >= 0 ? path.resolve(args[i + 1] ?? '') : null;
})();
// --layers: instead of the CPU rounds, each page's composited layers while it streams, with the
// engine's reasons for compositing each one (DevTools' layer tree).
const LAYERS = args.includes('--layers');
// --shots <dir> with --layers: a screenshot of each cockpit as it streams.
const SHOTS_DIR = (() => {
  const i = args.indexOf('--shots');
  return i >= 0 ? path.resolve(args[i + 1] ?? '') : null;
})();
// --before-style <css file>: a style sheet added to the earlier cockpit's page, to measure what a
// part of the page costs (e.g. `--before <this build's ui-dist> --before-style hide-hud.css`).
const BEFORE_STYLE = (() => {
  const i = args.indexOf('--before-style');
  return i >= 0 ? readFileSync(path.resolve(args[i + 1] ?? ''), 'utf8') : null;
})();
const BEFORE_DIR = (() => {
  const i = args.indexOf('--before');
  return i >= 0 ? path.resolve(args[i + 1] ?? '') : null;
})();
const {
  startSim,
  simAvailable,
  simExecutable,
  startUiServer,
  uiBuilt,
  uiDistDir,
  launchPlainBrowser,
  chromiumAvailable,
  CHROMIUM_PATH,
} = await importE2eStarters();
const { serveSocketIoPage } = await importTypeScript('bench-socket-io-page', {
  'e2e/lib/socketIoPage': ['serveSocketIoPage'],
});
for (const [ok, needed] of [
  [simAvailable(), simExecutable()],
  [uiBuilt(), path.join(uiDistDir(), 'index.html')],
  [chromiumAvailable(), CHROMIUM_PATH],
  ...(BEFORE_DIR
    ? [[existsSync(path.join(BEFORE_DIR, 'index.html')), path.join(BEFORE_DIR, 'index.html')]]
    : []),
]) {
  if (!ok) {
    console.error(`bench-cockpit: ${needed} is missing`);
    process.exit(2);
  }
}

const SKERRIT = 'SKR-B001';
// The bare page's own Skerrit: the same camera, so that both pages get the same frames while
// neither takes the other's control.
const BARE_SKERRIT = 'SKR-B002';
// The earlier build's cockpit (--before): another operator's only Skerrit, so that its menu opens
// it directly.
const BEFORE_SKERRIT = 'SKR-B003';
const skerrit = (id, name, operator = 'op-bench') => ({
  id,
  name,
  boardPreset: 'skerrit_s3_cam',
  presence: 'online',
  access: [{ operator, roles: ['operator'] }],
  profiles: [
    { id: 'motion.forward', mode: 'axis' },
    { id: 'motion.brake', mode: 'axis' },
  ],
  setup: {
    revision: 1,
    config: {
      widgets: { servo: 'native' },
      bindings: { 'motion.forward': 'motion.forward', 'motion.brake': 'motion.brake' },
      shortcuts: [],
    },
  },
});
const scenario = {
  operators: [
    { subject: 'op-bench', name: 'Bench Operator', email: 'bench@quenmor.example' },
    { subject: 'op-before', name: 'Before Operator', email: 'before@quenmor.example' },
  ],
  skerrits: [
    skerrit(SKERRIT, 'Bench'),
    skerrit(BARE_SKERRIT, 'Bare'),
    skerrit(BEFORE_SKERRIT, 'Before', 'op-before'),
  ],
};
const dir = mkdtempSync(path.join(tmpdir(), 'bench-cockpit-'));
const scenarioFile = path.join(dir, 'scenario.json');
writeFileSync(scenarioFile, JSON.stringify(scenario));

const sim = await startSim({ scenario: scenarioFile });
const simOrigin = sim.origin;
const control = (method, route, body) => sim.control(method, route, body);
// The built UI with the sim's origin injected, on a free loopback port.
const ui = await startUiServer({ serviceOrigin: simOrigin });
const uiOrigin = ui.origin;
const barePage = await serveSocketIoPage();
// The cockpit and the bare page each run in a browser of their own, so that "every chromium
// process" of one is not charged with the other's work.
const browser = await launchPlainBrowser();
const browserRoot = newChromiumRoot([]);
const bareBrowser = await launchPlainBrowser();
const bareRoot = newChromiumRoot([browserRoot]);
const beforeUi = BEFORE_DIR
  ? await startUiServer({ serviceOrigin: simOrigin, root: BEFORE_DIR })
  : null;
const beforeBrowser = BEFORE_DIR ? await launchPlainBrowser() : null;
const beforeRoot = beforeBrowser ? newChromiumRoot([browserRoot, bareRoot]) : null;

const percentile = (values, p) => {
  if (values.length === 0) return NaN;
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
};
const fmt = (v) => (Number.isFinite(v) ? v.toFixed(1).padStart(7) : '      -');
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// CPU time from /proc: utime + stime, in clock ticks.
const TICKS_PER_SECOND = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' })) || 100;
function statFields(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  // After "pid (comm) ": state is field 3, ppid 4, utime 14, stime 15.
  return stat.slice(stat.lastIndexOf(')') + 2).split(' ');
}
function cpuTicks(pid) {
  try {
    const f = statFields(pid);
    return Number(f[11]) + Number(f[12]);
  } catch {
    return 0; // ended since it was listed
  }
}
function childrenByParent() {
  const children = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const ppid = Number(statFields(name)[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(name));
    } catch {
      // ended while listing
    }
  }
  return children;
}
// Chromium rewrites its command line into one text, so spaces and NULs both separate.
function commandOf(pid) {
  try {
    return readFileSync(`/proc/${pid}/cmdline`, 'utf8').replaceAll('\0', ' ');
  } catch {
    return '';
  }
}
/** The chromium started last by this process: its child that is none of `known`. */
function newChromiumRoot(known) {
  const root = (childrenByParent().get(process.pid) ?? []).find(
    (pid) => !known.includes(pid) && commandOf(pid).split(' ')[0].includes('chromium'),
  );
  if (!root) throw new Error('could not find the browser that was just started');
  return root;
}
/** The processes of one browser: its root and every process below it. */
function chromiumProcesses(root) {
  const children = childrenByParent();
  const found = [];
  const pending = [root];
  while (pending.length > 0) {
    const pid = pending.pop();
    pending.push(...(children.get(pid) ?? []));
    const command = commandOf(pid);
    if (command) found.push({ pid, renderer: command.includes(' --type=renderer ') });
  }
  return found;
}
/**
 * Starts a CPU window over one browser; the function it returns ends it. Each browser shows one
 * page, so its renderer processes are that page's (with at most an idle spare).
 */
function cpuWindow(root) {
  const start = new Map(chromiumProcesses(root).map((p) => [p.pid, cpuTicks(p.pid)]));
  const rendererPids = () => chromiumProcesses(root).filter((p) => p.renderer && start.has(p.pid));
  const threads0 = rendererThreadTicks(rendererPids().map((p) => p.pid));
  const t0 = Date.now();
  return () => {
    const t1 = Date.now();
    let renderers = 0;
    let all = 0;
    for (const p of chromiumProcesses(root)) {
      if (!start.has(p.pid)) continue;
      const ticks = cpuTicks(p.pid) - start.get(p.pid);
      all += ticks;
      if (p.renderer) renderers += ticks;
    }
    const percent = (ticks) => (100 * ticks) / TICKS_PER_SECOND / ((t1 - t0) / 1000);
    const threads = {};
    for (const [kind, ticks] of rendererThreadTicks(rendererPids().map((p) => p.pid))) {
      threads[kind] = percent(ticks - (threads0.get(kind) ?? 0));
    }
    return { renderer: percent(renderers), chromium: percent(all), threads, t0, t1 };
  };
}

/** The renderer's threads by kind: the page's main thread, its compositor, raster and decoding
 * workers, the audio output and media threads (the console's music), and the rest. */
const THREAD_KINDS = [
  ['main', /^chromium$|^CrRendererMain$/],
  ['compositor', /^Compositor$/],
  ['workers', /^ThreadPool/],
  ['audio', /^AudioOutputDevi|^Media|^AudioThread/],
];
function rendererThreadTicks(pids) {
  const byKind = new Map();
  for (const pid of pids) {
    let tids = [];
    try {
      tids = readdirSync(`/proc/${pid}/task`);
    } catch {
      continue; // ended since it was listed
    }
    for (const tid of tids) {
      try {
        const stat = readFileSync(`/proc/${pid}/task/${tid}/stat`, 'utf8');
        const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
        const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
        const kind = THREAD_KINDS.find(([, re]) => re.test(name))?.[0] ?? 'other';
        byKind.set(kind, (byKind.get(kind) ?? 0) + Number(f[11]) + Number(f[12]));
      } catch {
        // ended while listing
      }
    }
  }
  return byKind;
}

/**
 * What every measured page carries, the cockpits and the bare page alike: the hub link's WebSocket
 * (the capture stamp of every frame received, and a way to send camera commands as the cockpit)
 * and the capture stamp of each decoded frame matched to the moment it is drawn on a canvas.
 * Frames are known by their stamp, so each one counts as drawn or dropped in the window it was
 * captured in.
 */
async function instrumentPage(context) {
  await context.addInitScript(() => {
    const w = window;
    w.__frames = { received: [] };
    w.__hubSockets = [];
    const NativeWebSocket = window.WebSocket;
    window.WebSocket = class extends NativeWebSocket {
      constructor(url, protocols) {
        super(url, protocols);
        if (!String(url).includes('/socket.io/')) return;
        w.__hubSockets.push(this);
        // A `deck:video` event: its metadata comes as text, the JPEG as the binary message after.
        this.addEventListener('message', (e) => {
          if (typeof e.data !== 'string' || !e.data.startsWith('451-["deck:video"')) return;
          const m = /"captured_at":"([^"]+)"/.exec(e.data);
          if (m) w.__frames.received.push(Date.parse(m[1]));
        });
      }
    };
  });
  await context.addInitScript(watchJpegStamps);
  if (FRAMES_DIR) await context.addInitScript(markFrameCauses);
}

/**
 * For --frames: marks in the trace (console.timeStamp) what each task changed on the screen: a
 * video frame drawn, a small canvas redrawn (by its label or class), a React commit, a change of
 * the document (by the changed element's class), so that every frame can be put down to a cause.
 */
function markFrameCauses() {
  const mark = (what) => console.timeStamp(what);
  const nameOf = (el) => {
    if (!el || el.nodeType !== 1) return nameOf(el?.parentElement);
    const label = el.getAttribute('aria-label');
    if (label) return label.replace(/[-+]?[0-9][0-9.:,]*/g, '#');
    return String(el.className?.baseVal ?? el.className ?? el.tagName).split(' ')[0] || el.tagName;
  };
  const draw = CanvasRenderingContext2D.prototype.drawImage;
  CanvasRenderingContext2D.prototype.drawImage = function (image, ...rest) {
    if (image && image.width >= 320) mark('video');
    return draw.call(this, image, ...rest);
  };
  const clear = CanvasRenderingContext2D.prototype.clearRect;
  CanvasRenderingContext2D.prototype.clearRect = function (...rest) {
    mark(`canvas ${nameOf(this.canvas)}`);
    return clear.apply(this, rest);
  };
  const hook = window.__REACT_DEVTOOLS_GLOBAL_HOOK__;
  if (hook) {
    const commit = hook.onCommitFiberRoot;
    hook.onCommitFiberRoot = (...rest) => {
      mark('commit');
      return commit(...rest);
    };
  }
  const watch = () => {
    new MutationObserver((records) => {
      for (const name of new Set(records.map((r) => nameOf(r.target)))) mark(`dom ${name}`);
    }).observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
  };
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', watch);
  else watch();
}

/**
 * A cockpit's page: also key-down times, and React's commits, counted through the hook its
 * developer tools attach to, which React calls after every commit (production builds too).
 */
async function openBenchCockpit(chromium, origin, operator, style = null) {
  const context = await chromium.newContext({ viewport: { width: 1280, height: 800 } });
  if (style !== null) {
    await context.addInitScript((css) => {
      const add = () => {
        const sheet = document.createElement('style');
        sheet.textContent = css;
        document.head.append(sheet);
      };
      if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', add);
      else add();
    }, style);
  }
  await context.addInitScript(() => {
    const w = window;
    w.__commits = 0;
    w.__REACT_DEVTOOLS_GLOBAL_HOOK__ = {
      supportsFiber: true,
      renderers: new Map(),
      inject: () => 1,
      onScheduleFiberRoot: () => undefined,
      onCommitFiberRoot: () => {
        w.__commits += 1;
      },
      onPostCommitFiberRoot: () => undefined,
      onCommitFiberUnmount: () => undefined,
      checkDCE: () => undefined,
    };
    w.__keyDowns = [];
    window.addEventListener(
      'keydown',
      (e) => {
        if (e.code === 'KeyW' && !e.repeat) w.__keyDowns.push(Date.now());
      },
      true,
    );
  });
  await instrumentPage(context);
  // Only the cockpit's page is left running, so its renderer does nothing else.
  const cockpit = await signInFromMenu(context, origin, operator);
  // Right after sign-in the Skerrit list may still be loading, and SKERRIT CONTROL then only gives
  // the warning cue: press it again until the cockpit opens, as an operator would.
  const control = cockpit.getByRole('button', { name: /SKERRIT CONTROL/ });
  const opened = Date.now();
  for (;;) {
    // Once the menu has gone the cockpit is on its way: wait for it instead of pressing again.
    await control.click({ timeout: 2_000 }).catch(() => undefined);
    const open = await cockpit
      .locator('.cockpit')
      .waitFor({ timeout: 2_000 })
      .then(() => true)
      .catch(() => false);
    if (open) break;
    if (Date.now() - opened > 60_000) throw new Error('SKERRIT CONTROL never opened the cockpit');
  }
  await cockpit
    .waitForFunction(
      () => {
        const b = [...document.querySelectorAll('button')].find(
          (x) => x.getAttribute('aria-label') === 'Move up',
        );
        return b && !b.disabled;
      },
      undefined,
      { timeout: 60_000 },
    )
    .catch(async (error) => {
      const shows = await cockpit
        .evaluate(() => document.querySelector('.cockpit')?.textContent?.slice(0, 400) ?? '')
        .catch(() => '');
      throw new Error(`the cockpit's drive keys stayed disabled; it shows: ${shows}`, {
        cause: error,
      });
    });
  return cockpit;
}

/**
 * Camera commands on a cockpit's own hub link, framed as the cockpit frames them: the Skerrit
 * takes them only from the cockpit that holds it, and the console itself always asks for 30 fps,
 * so this is how the 15 fps rows and the camera-off baselines are reached.
 */
const cameraCommandOf = (cockpit, skerritId) => async (event, payload) => {
  const sent = await cockpit.evaluate(
    (command) => {
      const open = window.__hubSockets.filter((s) => s.readyState === WebSocket.OPEN);
      const socket = open[open.length - 1];
      if (!socket) return false;
      socket.send(`42${JSON.stringify(['cockpit_command', command])}`);
      return true;
    },
    { skerrit_id: skerritId, event, payload },
  );
  if (!sent) throw new Error('no open hub link in the page');
};

/**
 * W pressed --presses times. The presses drive the Skerrit off its charging dock; the earlier
 * build's cockpit gets the same, so that both packs are in the same state (a charging pack
 * pulses on the HUD).
 */
async function pressForward(cockpit) {
  for (let i = 0; i < PRESSES; i += 1) {
    await cockpit.keyboard.down('w');
    await cockpit.waitForTimeout(15);
    await cockpit.keyboard.up('w');
    await cockpit.waitForTimeout(15);
  }
}

/**
 * The page's frames in a trace (--frames), one by one: each main frame of the page's renderer
 * is put down to the marks (markFrameCauses) of the tasks since the frame before it, so a frame
 * that shows a video frame is told from one that shows only a HUD step, and those from frames
 * that change nothing visible (an animation frame asked for, a timer).
 */
function countFrames(events) {
  const threadNames = new Map(
    events.filter((e) => e.name === 'thread_name').map((e) => [`${e.pid}:${e.tid}`, e.args.name]),
  );
  const marksByPid = new Map();
  for (const e of events) {
    if (e.name === 'TimeStamp') marksByPid.set(e.pid, (marksByPid.get(e.pid) ?? 0) + 1);
  }
  const pid = [...marksByPid].sort((a, b) => b[1] - a[1])[0]?.[0];
  const main = events
    .filter(
      (e) =>
        e.pid === pid && e.ph !== 'M' && threadNames.get(`${e.pid}:${e.tid}`) === 'CrRendererMain',
    )
    .sort((a, b) => a.ts - b.ts);
  if (main.length === 0) return null;
  const seconds = (main[main.length - 1].ts - main[0].ts) / 1e6;
  const frames = main.filter((e) => e.name === 'ProxyMain::BeginMainFrame' && e.ph === 'X');
  const kinds = new Map();
  const causes = new Map();
  const add = (map, key) => map.set(key, (map.get(key) ?? 0) + 1);
  let i = 0;
  for (const frame of frames) {
    const end = frame.ts + frame.dur;
    const marks = new Set();
    const seen = new Set();
    for (; i < main.length && main[i].ts <= end; i += 1) {
      const e = main[i];
      if (e.name === 'TimeStamp') marks.add(e.args.data.message);
      else if (e.name === 'TimerFire') seen.add('timer');
      else if (e.name === 'FireAnimationFrame') seen.add('animation frame');
      else if (e.name === 'UpdateLayoutTree' && e.ts >= frame.ts) seen.add('style');
      else if (e.name === 'Paint' && e.ts >= frame.ts) seen.add('paint');
    }
    const video = marks.delete('video');
    add(
      kinds,
      video
        ? marks.size
          ? 'video + HUD'
          : 'video alone'
        : marks.size
          ? 'HUD alone'
          : 'nothing marked',
    );
    if (marks.size > 0 || !video) {
      add(
        causes,
        `${[...marks].sort().join(' | ') || '-'}${[...seen].map((w) => ` [${w}]`).join('')}${video ? ' (with video)' : ''}`,
      );
    }
  }
  const drawn = events.filter((e) => e.pid === pid && e.name === 'DrawFrame').length;
  const per = (n) => n / seconds;
  return {
    seconds,
    mainFrames: per(frames.length),
    compositorFrames: per(drawn),
    kinds: [...kinds].map(([k, n]) => [k, per(n)]),
    causes: [...causes].sort((a, b) => b[1] - a[1]).map(([k, n]) => [k, per(n)]),
  };
}

function printFrames(label, count, file) {
  if (!count) {
    console.log(`${label}: no frames found in ${file}`);
    return;
  }
  console.log(
    `\n${label} (${count.seconds.toFixed(1)} s traced, ${file}): main frames ${count.mainFrames.toFixed(1)}/s, compositor frames ${count.compositorFrames.toFixed(1)}/s`,
  );
  for (const [kind, n] of count.kinds) console.log(`  ${kind.padEnd(16)} ${n.toFixed(2)}/s`);
  if (count.causes.length > 0)
    console.log('  what the frames other than a lone video frame showed, per second:');
  for (const [cause, n] of count.causes.slice(0, 20))
    console.log(`  ${n.toFixed(2).padStart(6)}  ${cause}`);
}

/**
 * The composited layers of `page` (--layers): each layer's size, the element it stands for and
 * the engine's reasons for giving it a layer of its own.
 */
async function layersOf(page) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('DOM.enable');
  await cdp.send('DOM.getDocument', { depth: -1 });
  const tree = new Promise((resolve) => {
    cdp.on('LayerTree.layerTreeDidChange', (e) => {
      if (e.layers) resolve(e.layers);
    });
  });
  await cdp.send('LayerTree.enable');
  const layers = await tree;
  const rows = [];
  for (const layer of layers) {
    const { compositingReasonIds = [] } = await cdp
      .send('LayerTree.compositingReasons', { layerId: layer.layerId })
      .catch(() => ({}));
    let owner = '';
    if (layer.backendNodeId) {
      const { node } = await cdp
        .send('DOM.describeNode', { backendNodeId: layer.backendNodeId })
        .catch(() => ({ node: null }));
      if (node) {
        const attrs = node.attributes ?? [];
        const attr = (name) => {
          const i = attrs.indexOf(name);
          return i >= 0 ? attrs[i + 1] : '';
        };
        const cls = attr('class').split(' ')[0];
        owner = `${node.nodeName.toLowerCase()}${cls ? `.${cls}` : ''}${attr('aria-label') ? ` "${attr('aria-label')}"` : ''}`;
      }
    }
    if (!owner && layer.width > 0 && layer.height > 0) {
      // The element at the layer's middle (layers of the whole-page kind name no element).
      owner = await page.evaluate(
        ([x, y]) => {
          const el = document.elementFromPoint(x, y);
          if (!el) return '';
          const cls = String(el.className?.baseVal ?? el.className ?? '').split(' ')[0];
          return `at ${el.tagName.toLowerCase()}${cls ? `.${cls}` : ''}`;
        },
        [layer.offsetX + layer.width / 2, layer.offsetY + layer.height / 2],
      );
    }
    rows.push({
      size: `${Math.round(layer.width)}×${Math.round(layer.height)}+${Math.round(layer.offsetX)}+${Math.round(layer.offsetY)}`,
      draws: layer.drawsContent,
      owner,
      reasons: compositingReasonIds.join(', '),
    });
  }
  await cdp.send('LayerTree.disable');
  await cdp.detach();
  return rows;
}

/** Elements with a property that can give them a layer or make a layer of what follows. */
function layerSuspects() {
  const out = [];
  for (const el of document.querySelectorAll('*')) {
    const s = getComputedStyle(el);
    const why = [];
    if (s.willChange !== 'auto') why.push(`will-change: ${s.willChange}`);
    if (s.transform !== 'none') why.push(`transform: ${s.transform}`);
    if (s.animationName !== 'none')
      why.push(`animation: ${s.animationName} ${s.animationPlayState}`);
    if (s.filter !== 'none') why.push(`filter: ${s.filter.slice(0, 40)}`);
    if (s.backdropFilter !== 'none') why.push(`backdrop-filter: ${s.backdropFilter}`);
    if (s.mixBlendMode !== 'normal') why.push(`blend: ${s.mixBlendMode}`);
    if (s.position === 'fixed') why.push('fixed');
    if (s.isolation === 'isolate') why.push('isolate');
    if (Number(s.opacity) < 1) why.push(`opacity ${s.opacity}`);
    if (why.length === 0) continue;
    const r = el.getBoundingClientRect();
    const cls = String(el.className?.baseVal ?? el.className ?? '').split(' ')[0];
    out.push(
      `    ${el.tagName.toLowerCase()}${cls ? `.${cls}` : ''} ${Math.round(r.width)}×${Math.round(r.height)}+${Math.round(r.left)}+${Math.round(r.top)}: ${why.join('; ')}`,
    );
  }
  const animations = document.getAnimations().map((a) => {
    const t = a.effect?.target;
    return `    animation ${a.animationName ?? a.id} on ${t?.tagName?.toLowerCase()}.${String(t?.className?.baseVal ?? t?.className ?? '').split(' ')[0]} ${a.playState}`;
  });
  return [...out, ...animations].join('\n');
}

function printLayers(label, rows) {
  const drawing = rows.filter((r) => r.draws).length;
  console.log(`\n${label}: ${rows.length} layers, ${drawing} drawing content`);
  for (const r of rows) {
    console.log(
      `  ${r.draws ? '*' : ' '} ${r.size.padEnd(18)} ${r.owner.padEnd(40)} ${r.reasons || '-'}`,
    );
  }
}

/** A trace of `page` over `ms`: the frames, the tasks and what ran in them. */
async function traceOf(page, ms) {
  const cdp = await page.context().newCDPSession(page);
  const events = [];
  cdp.on('Tracing.dataCollected', (e) => events.push(...e.value));
  const complete = new Promise((resolve) => cdp.once('Tracing.tracingComplete', resolve));
  await cdp.send('Tracing.start', {
    transferMode: 'ReportEvents',
    traceConfig: {
      includedCategories: [
        'devtools.timeline',
        'disabled-by-default-devtools.timeline',
        'disabled-by-default-devtools.timeline.frame',
        'toplevel',
        'cc',
        'viz',
        '__metadata',
      ],
    },
  });
  await sleep(ms);
  await cdp.send('Tracing.end');
  await complete;
  await cdp.detach();
  return events;
}

try {
  const page = await openBenchCockpit(browser, uiOrigin, /Bench Operator/);

  // ---- 1. Key to command ----
  const baseline = await page.evaluate(
    async ({ origin, n }) => {
      const times = [];
      for (let i = 0; i < n; i += 1) {
        const t0 = performance.now();
        await fetch(`${origin}/_sim/state`);
        times.push(performance.now() - t0);
      }
      return times;
    },
    { origin: simOrigin, n: Math.min(PRESSES, 200) },
  );
  await control('DELETE', `/hub/skerrits/${SKERRIT}/record`);
  await page.evaluate(() => {
    window.__keyDowns = [];
  });
  await pressForward(page);
  await page.waitForTimeout(500);
  const downs = await page.evaluate(() => window.__keyDowns);
  const record = await control('GET', `/hub/skerrits/${SKERRIT}/record`);
  const received = record.entries
    .filter((e) => e.event === 'profile_command' && e.payload?.enabled === true)
    .map((e) => e.received_at_ms);
  const latencies = downs.slice(0, received.length).map((t, i) => received[i] - t);
  console.log(
    `key down → profile_command received (${latencies.length} of ${downs.length} presses, ms)`,
  );
  console.log('                         median      p99      max');
  console.log(
    `cockpit key press      ${fmt(percentile(latencies, 50))}  ${fmt(percentile(latencies, 99))}  ${fmt(Math.max(...latencies))}`,
  );
  console.log(
    `baseline fetch RTT     ${fmt(percentile(baseline, 50))}  ${fmt(percentile(baseline, 99))}  ${fmt(Math.max(...baseline))}`,
  );

  // ---- 2. Video: capture to canvas, frames, and the renderer's CPU ----
  const cameraCommand = cameraCommandOf(page, SKERRIT);
  const untilCamera = async (want, id = SKERRIT) => {
    const deadline = Date.now() + 5000;
    for (;;) {
      const { camera } = (await control('GET', `/hub/skerrits/${id}`)).skerrit ?? {};
      if (Object.entries(want).every(([k, v]) => camera?.[k] === v)) return;
      if (Date.now() > deadline) {
        throw new Error(`camera is ${JSON.stringify(camera)}, wanted ${JSON.stringify(want)}`);
      }
      await sleep(50);
    }
  };

  if (!FRAMES_DIR && !LAYERS) await videoTable();
  async function videoTable() {
    const measureWindow = async () => {
      const hub0 = await control('GET', '/hub/stats');
      const commits0 = await page.evaluate(() => window.__commits);
      const pack0 = (await control('GET', `/hub/skerrits/${SKERRIT}`)).skerrit ?? {};
      const cpu = cpuWindow(browserRoot);
      await sleep(SECONDS * 1000);
      const { renderer, chromium, t0, t1 } = cpu();
      const commits1 = await page.evaluate(() => window.__commits);
      const hub1 = await control('GET', '/hub/stats');
      const pack1 = (await control('GET', `/hub/skerrits/${SKERRIT}`)).skerrit ?? {};
      // Frames captured in the window that are still on their way get time to arrive or be dropped.
      await sleep(500);
      const frames = await page.evaluate(() => ({
        received: window.__frames.received,
        drawn: window.__jpegStamps.drawn,
      }));
      const inWindow = (stamp) => stamp >= t0 && stamp < t1;
      const drawn = frames.drawn.filter(([stamp]) => inWindow(stamp));
      return {
        renderer,
        chromium,
        latency: drawn.map(([stamp, drawnAt]) => drawnAt - stamp),
        sent: hub1.frames_sent - hub0.frames_sent,
        skipped: hub1.frames_skipped_backlog - hub0.frames_skipped_backlog,
        received: frames.received.filter(inWindow).length,
        drawn: drawn.length,
        commits: (commits1 - commits0) / ((t1 - t0) / 1000),
        // The HUD animates while the pack charges and while the temperature moves.
        charging: pack0.charging === true || pack1.charging === true,
        warming: (pack1.temperature_c ?? NaN) - (pack0.temperature_c ?? NaN),
      };
    };

    const SIZES = [
      [5, '320×240'],
      [7, '480×320'],
      [8, '640×480'],
    ];
    const rows = [];
    const cameraOff = async (label) => {
      await cameraCommand('camera:stream', '0');
      await untilCamera({ streaming: false });
      await sleep(1000);
      rows.push({ label, ...(await measureWindow()) });
    };
    await cameraOff('camera off');
    await cameraCommand('camera:stream', '1');
    for (const fps of [30, 15]) {
      await cameraCommand('camera:fps', String(fps));
      for (const [code, size] of SIZES) {
        await page.getByRole('radio', { name: `Video resolution ${size}` }).click();
        await untilCamera({ streaming: true, fps, framesize: code });
        await sleep(1500);
        rows.push({ label: `${String(fps).padStart(2)} fps ${size}`, ...(await measureWindow()) });
      }
    }
    await cameraOff('camera off again');

    const [load1] = loadavg();
    const int = (v, width) => String(v).padStart(width);
    console.log(
      `\nvideo over ${SECONDS} s windows: CPU in % of one core (the page's renderer; every chromium` +
        ` process), capture stamp → frame drawn (ms), frames, React commits per second, whether the` +
        ` Skerrit's pack was charging and its temperature change (°C) (load average ${load1.toFixed(1)})`,
    );
    console.log(
      '                   renderer  chromium   median      p99    sent  hub skip  received   drawn  dropped  commits/s  charging   temp Δ',
    );
    for (const r of rows) {
      console.log(
        `${r.label.padEnd(17)} ${fmt(r.renderer)}   ${fmt(r.chromium)}  ${fmt(percentile(r.latency, 50))}  ${fmt(percentile(r.latency, 99))}` +
          `  ${int(r.sent, 6)}  ${int(r.skipped, 8)}  ${int(r.received, 8)}  ${int(r.drawn, 6)}  ${int(r.received - r.drawn, 7)}` +
          `  ${fmt(r.commits)}    ${(r.charging ? 'yes' : 'no').padStart(6)}  ${fmt(r.warming)}`,
      );
    }
  }

  // ---- 3. The cockpit against a bare page drawing the same frames ----
  // The bare page runs in the other browser: the socket.io client the console uses, connected
  // to the same hub as a cockpit of its own Skerrit with the same camera; it decodes each JPEG
  // with createImageBitmap and draws it on a canvas of the cockpit's frame size shown in the
  // cockpit's box, and does nothing else. Windows alternate between the pages, only one camera
  // streaming at a time; the cockpits also get windows with every camera off.
  // The cockpit's video box, which follows the shape of the frames it last drew.
  const videoBox = async () => {
    const found = await page.evaluate(() => {
      const canvas = [...document.querySelectorAll('canvas')].sort(
        (a, b) => b.clientWidth * b.clientHeight - a.clientWidth * a.clientHeight,
      )[0];
      const r = canvas?.getBoundingClientRect();
      return r ? { left: r.left, top: r.top, width: r.width, height: r.height } : null;
    });
    if (!found) throw new Error('no video canvas in the cockpit');
    return found;
  };
  const box = await videoBox();
  const bareContext = await bareBrowser.newContext({ viewport: { width: 1280, height: 800 } });
  await instrumentPage(bareContext);
  const bare = await bareContext.newPage();
  await bare.goto(barePage.origin);
  await bare.evaluate(
    async ({ hub, accessToken, skerritId, box: place }) => {
      const canvas = document.createElement('canvas');
      const placeCanvas = (at) =>
        Object.assign(canvas.style, {
          position: 'fixed',
          left: `${at.left}px`,
          top: `${at.top}px`,
          width: `${at.width}px`,
          height: `${at.height}px`,
        });
      placeCanvas(place);
      document.body.append(canvas);
      const context = canvas.getContext('2d');
      const socket = window.io(hub, { transports: ['websocket'], auth: { accessToken } });
      socket.on('deck:video', (jpeg) => {
        void createImageBitmap(new Blob([jpeg], { type: 'image/jpeg' })).then((frame) => {
          if (canvas.width !== frame.width || canvas.height !== frame.height) {
            canvas.width = frame.width;
            canvas.height = frame.height;
          }
          context.drawImage(frame, 0, 0);
          frame.close();
        });
      });
      const granted = new Promise((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error('the bare page got no control')), 15000);
        socket.on('lease_state', (lease) => {
          if (lease.canControl) {
            clearTimeout(timer);
            resolve();
          }
        });
      });
      await new Promise((resolve) => socket.once('connect', resolve));
      socket.emit('auth_cockpit', { skerrit_id: skerritId });
      await granted;
      const camera = (event, payload) =>
        socket.emit('cockpit_command', { skerrit_id: skerritId, event, payload });
      window.__bare = { camera, place: placeCanvas };
    },
    { hub: simOrigin, accessToken: await sim.token('op-bench'), skerritId: BARE_SKERRIT, box },
  );
  const bareCamera = (event, payload) =>
    bare.evaluate(([e, p]) => window.__bare.camera(e, p), [event, payload]);
  await bareCamera('camera:framesize', '7');
  await bareCamera('camera:fps', '30');

  const subjects = [
    { label: 'cockpit', page, root: browserRoot, skerritId: SKERRIT, camera: cameraCommand },
    { label: 'bare page', page: bare, root: bareRoot, skerritId: BARE_SKERRIT, camera: bareCamera },
  ];
  if (beforeBrowser && beforeUi) {
    const earlier = await openBenchCockpit(
      beforeBrowser,
      beforeUi.origin,
      /Before Operator/,
      BEFORE_STYLE,
    );
    await pressForward(earlier);
    subjects.push({
      label: 'earlier cockpit',
      page: earlier,
      root: beforeRoot,
      skerritId: BEFORE_SKERRIT,
      camera: cameraCommandOf(earlier, BEFORE_SKERRIT),
    });
  }
  const cockpits = subjects.filter((x) => x.page !== bare);
  for (const c of cockpits) {
    await c.camera('camera:fps', '30');
    await c.page.getByRole('radio', { name: 'Video resolution 480×320' }).click();
  }
  // Streams only `which` (null: no camera at all), and waits until every camera is as asked. The
  // bare page's canvas is first put in the cockpit's video box as it stands once the cockpit has
  // drawn 480 × 320 frames (before, the box had the shape of the frames of the resolution table).
  let barePlaced = false;
  const streamOnly = async (which) => {
    if (which?.page === bare && !barePlaced) {
      await streamOnly(subjects[0]);
      const at = await videoBox();
      await bare.evaluate((place) => window.__bare.place(place), at);
      console.log(
        `the bare page draws in the cockpit's video box: ${Math.round(at.width)} × ${Math.round(at.height)} px`,
      );
      barePlaced = true;
    }
    for (const x of subjects) await x.camera('camera:stream', x === which ? '1' : '0');
    for (const x of subjects) {
      await untilCamera(
        x === which ? { streaming: true, fps: 30, framesize: 7 } : { streaming: false },
        x.skerritId,
      );
    }
    await sleep(1500);
  };
  if (FRAMES_DIR) {
    mkdirSync(FRAMES_DIR, { recursive: true });
    for (const x of subjects) {
      await streamOnly(x);
      const events = await traceOf(x.page, SECONDS * 1000);
      const file = path.join(FRAMES_DIR, `${x.label.replaceAll(' ', '-')}.json`);
      writeFileSync(file, JSON.stringify({ traceEvents: events }));
      printFrames(x.label, countFrames(events), file);
    }
    await streamOnly(null);
  } else if (LAYERS) {
    for (const x of subjects) {
      await streamOnly(x);
      printLayers(x.label, await layersOf(x.page));
      if (SHOTS_DIR && x.page !== bare) {
        mkdirSync(SHOTS_DIR, { recursive: true });
        const file = path.join(SHOTS_DIR, `${x.label.replaceAll(' ', '-')}.png`);
        await x.page.screenshot({ path: file });
        console.log(`  the page: ${file}`);
      }
      console.log(await x.page.evaluate(layerSuspects));
    }
    await streamOnly(null);
  } else {
    await cpuRounds();
  }
  async function cpuRounds() {
    const charging = async (x) =>
      (await control('GET', `/hub/skerrits/${x.skerritId}`)).skerrit?.charging === true;
    const measure = async (x) => {
      const charging0 = await charging(x);
      const commits0 = await x.page.evaluate(() => window.__commits ?? 0);
      const cpu = cpuWindow(x.root);
      await sleep(SECONDS * 1000);
      const figures = cpu();
      const seconds = (figures.t1 - figures.t0) / 1000;
      const commits1 = await x.page.evaluate(() => window.__commits ?? 0);
      // Frames captured in the window that are still on their way get time to arrive.
      await sleep(500);
      const drawn = (await x.page.evaluate(() => window.__jpegStamps.drawn)).filter(
        ([stamp]) => stamp >= figures.t0 && stamp < figures.t1,
      ).length;
      return {
        ...figures,
        fps: drawn / seconds,
        commits: (commits1 - commits0) / seconds,
        charging: charging0 || (await charging(x)) ? 1 : 0,
      };
    };
    const streaming = new Map(subjects.map((x) => [x, []]));
    const cameraOffRows = new Map(cockpits.map((x) => [x, []]));
    const loads = [];
    for (let i = 0; i < PAIRS; i++) {
      const order = i % 2 === 0 ? subjects : [...subjects].reverse();
      for (const x of order) {
        await streamOnly(x);
        streaming.get(x).push(await measure(x));
      }
      await streamOnly(null);
      for (const x of i % 2 === 0 ? cockpits : [...cockpits].reverse()) {
        cameraOffRows.get(x).push(await measure(x));
      }
      loads.push(loadavg()[0]);
    }
    await streamOnly(null);
    const med = (rows, key) =>
      percentile(
        rows.map((r) => r[key]),
        50,
      );
    console.log(
      `\nstreaming 480×320 at 30 fps, ${PAIRS} rounds of alternating ${SECONDS} s windows, medians` +
        ` (CPU in % of one core; load average ${loads.map((l) => l.toFixed(1)).join(', ')})`,
    );
    console.log(
      '                              renderer (spread)     chromium (spread)     drawn/s  commits/s  charging',
    );
    const spread = (rows, key) => {
      const values = rows.map((r) => r[key]);
      return `${fmt(med(rows, key))} (${Math.min(...values).toFixed(1)}–${Math.max(...values).toFixed(1)})`.padEnd(
        21,
      );
    };
    const row = (label, rows) =>
      console.log(
        `${label.padEnd(28)} ${spread(rows, 'renderer')} ${spread(rows, 'chromium')} ${fmt(med(rows, 'fps'))}    ${fmt(med(rows, 'commits'))}` +
          `  ${`${rows.filter((r) => r.charging).length} of ${rows.length}`.padStart(8)}`,
      );
    for (const x of subjects) row(x.label, streaming.get(x));
    for (const x of cockpits) row(`${x.label}, camera off`, cameraOffRows.get(x));
    console.log('\nthe renderer by thread while streaming, medians (% of one core)');
    console.log(
      `${''.padEnd(28)}${[...THREAD_KINDS.map(([k]) => k), 'other'].map((k) => k.padStart(11)).join('')}`,
    );
    for (const x of subjects) {
      const rows = streaming.get(x);
      const cell = (kind) =>
        fmt(
          percentile(
            rows.map((r) => r.threads[kind] ?? 0),
            50,
          ),
        ).padStart(11);
      console.log(
        `${x.label.padEnd(28)}${[...THREAD_KINDS.map(([k]) => k), 'other'].map(cell).join('')}`,
      );
    }
    const bareRows = streaming.get(subjects[1]);
    for (const x of cockpits) {
      const rows = streaming.get(x);
      console.log(
        `${`${x.label} / bare page`.padEnd(28)} ${(med(rows, 'renderer') / med(bareRows, 'renderer')).toFixed(2).padStart(7)} ×` +
          `             ${(med(rows, 'chromium') / med(bareRows, 'chromium')).toFixed(2).padStart(7)} ×  (goal: renderer ≤ 1.25 ×)`,
      );
    }
  }
} finally {
  await beforeBrowser?.close();
  await beforeUi?.close();
  await bareBrowser.close();
  await browser.close();
  await barePage.close();
  await ui.close();
  await sim.stop();
  rmSync(dir, { recursive: true, force: true });
}
