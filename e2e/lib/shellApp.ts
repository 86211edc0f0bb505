// Starts the real helmbay executable for full-application tests: a private Xvfb display (free
// display number), private HOME and XDG directories, the DevTools endpoint on a free loopback
// port, and optionally a window manager and a secret service. stop() ends everything it started.
import { spawn, execFile, type ChildProcess } from 'node:child_process';
import {
  mkdtempSync,
  mkdirSync,
  readdirSync,
  readFileSync,
  readlinkSync,
  rmSync,
  writeFileSync,
  existsSync,
  realpathSync,
} from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { CdpPage, waitForPageTarget, waitUntil, sleep, type KeySpec } from './cdp';

const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

/** The build directory that holds shell/helmbay (HELMBAY_BUILD_DIR, default build/). */
export function buildDir(): string {
  return path.resolve(process.env.HELMBAY_BUILD_DIR ?? path.join(repoRoot, 'build'));
}

export function helmbayPath(): string {
  return path.join(buildDir(), 'shell', 'helmbay');
}

export function helmbayBuilt(): boolean {
  return existsSync(helmbayPath());
}

/** A free TCP port on 127.0.0.1. */
export async function freePort(host = '127.0.0.1'): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, host, () => {
      const address = server.address();
      const port = typeof address === 'object' && address ? address.port : 0;
      server.close(() => {
        resolve(port);
      });
    });
  });
}

function run(file: string, args: string[], env: NodeJS.ProcessEnv): Promise<string> {
  return new Promise((resolve, reject) => {
    execFile(file, args, { env, encoding: 'utf8', timeout: 10_000 }, (error, stdout) => {
      if (error) reject(new Error(`${file} failed: ${error.message}`));
      else resolve(stdout);
    });
  });
}

async function stopProcess(child: ChildProcess | undefined, graceMs = 5000): Promise<void> {
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  const exited = new Promise<void>((resolve) =>
    child.once('exit', () => {
      resolve();
    }),
  );
  child.kill('SIGTERM');
  const timer = setTimeout(() => child.kill('SIGKILL'), graceMs);
  await exited;
  clearTimeout(timer);
}

export interface ShellAppOptions {
  /** Extra environment for helmbay (e.g. HELMBAY_SERVICE_ORIGIN). */
  env?: Record<string, string>;
  /** Command-line arguments of the first launch (e.g. a tavrune-cockpit: link). */
  args?: string[];
  /** Run openbox so that fullscreen, title bars and leaving fullscreen behave as on a desktop. */
  windowManager?: boolean;
  /** Run a session bus with an unlocked gnome-keyring secret service. */
  secretService?: boolean;
  /** Screen size of the Xvfb display. */
  screen?: { width: number; height: number };
  /**
   * A directory where Xvfb keeps the screen as a file (XWD, `-fbdir`), so that a benchmark can read
   * what the display shows without asking the X server.
   */
  framebufferDir?: string;
  /** Wait for the Deck UI's window.__HELMBAY_SHELL__ before start() returns (default true). */
  waitForShell?: boolean;
  /**
   * Arguments of a second launch made as soon as the first instance listens for hand-overs,
   * while its page is still starting (see `startHandover`).
   */
  handOverAtStart?: string[];
  /**
   * Runs once before the first launch with helmbay's environment (private HOME) and returns the
   * program to start instead of the build's (e.g. an installed copy). Launches, second launches
   * and restarts then use it.
   */
  program?: (environment: NodeJS.ProcessEnv) => string | Promise<string>;
}

export interface LaunchResult {
  code: number | null;
  stdout: string;
  stderr: string;
}

export interface WindowGeometry {
  width: number;
  height: number;
  x: number;
  y: number;
}

export class ShellApp {
  private cdp?: CdpPage;

  /** The DevTools connection to the app's page. */
  get page(): CdpPage {
    if (!this.cdp) throw new Error('helmbay has not been started');
    return this.cdp;
  }

  display = '';
  debugPort = 0;
  /** Wall-clock time (epoch ms) just before the last launch of helmbay (start-up benchmarks). */
  launchedAt = 0;
  stdout = '';
  stderr = '';
  /** Resolves with the exit code (null when killed by a signal) once helmbay ends. */
  exited!: Promise<number | null>;
  /** The second launch of `handOverAtStart`, once it ended. */
  startHandover?: Promise<LaunchResult>;

  private readonly dir: string;
  private readonly env: NodeJS.ProcessEnv;
  private readonly helpers: ChildProcess[] = [];
  private shell?: ChildProcess;
  private program = helmbayPath();
  private bridgeReady = false;
  private readonly adopted: number[] = [];

  private constructor(private readonly options: ShellAppOptions) {
    this.options = { ...options };
    this.dir = mkdtempSync(path.join(tmpdir(), 'helmbay-e2e-'));
    const home = path.join(this.dir, 'home');
    const runtime = path.join(this.dir, 'runtime');
    for (const d of [
      home,
      runtime,
      path.join(home, '.config'),
      path.join(home, '.local/share'),
      path.join(home, '.cache'),
    ]) {
      mkdirSync(d, { recursive: true, mode: 0o700 });
    }
    const base: NodeJS.ProcessEnv = {
      PATH: process.env.PATH,
      LANG: 'C.UTF-8',
      HOME: home,
      XDG_CONFIG_HOME: path.join(home, '.config'),
      XDG_DATA_HOME: path.join(home, '.local/share'),
      XDG_CACHE_HOME: path.join(home, '.cache'),
      XDG_RUNTIME_DIR: runtime,
      // No session bus unless a secret service is asked for.
      DBUS_SESSION_BUS_ADDRESS: `unix:path=${path.join(runtime, 'no-bus')}`,
      QTWEBENGINE_CHROMIUM_FLAGS: '--disable-gpu --disable-dev-shm-usage',
      QT_QPA_PLATFORM: 'xcb',
      ...(process.getuid?.() === 0 ? { QTWEBENGINE_DISABLE_SANDBOX: '1' } : {}),
    };
    this.env = base;
  }

  static async start(options: ShellAppOptions = {}): Promise<ShellApp> {
    const app = new ShellApp(options);
    try {
      await app.startDisplay();
      if (options.windowManager) await app.startWindowManager();
      if (options.secretService) await app.startSecretService();
      if (options.program) app.program = await options.program({ ...app.env, ...options.env });
      await app.launch();
    } catch (error) {
      await app.stop();
      throw error;
    }
    return app;
  }

  /** The environment helmbay runs with (the same for second launches). */
  get environment(): NodeJS.ProcessEnv {
    return this.env;
  }

  get pid(): number | undefined {
    return this.shell?.pid;
  }

  private async startDisplay(): Promise<void> {
    const { width, height } = this.options.screen ?? { width: 1920, height: 1080 };
    const xvfb = spawn(
      'Xvfb',
      [
        '-displayfd',
        '3',
        '-screen',
        '0',
        `${width}x${height}x24`,
        '-nolisten',
        'tcp',
        ...(this.options.framebufferDir ? ['-fbdir', this.options.framebufferDir] : []),
      ],
      {
        stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
        env: this.env,
      },
    );
    this.helpers.push(xvfb);
    const fd3 = xvfb.stdio[3] as NodeJS.ReadableStream;
    let text = '';
    const number = await new Promise<string>((resolve, reject) => {
      fd3.on('data', (chunk: Buffer) => {
        text += chunk.toString();
        if (text.includes('\n')) resolve(text.trim());
      });
      xvfb.once('exit', (code) => {
        reject(new Error(`Xvfb ended early (${String(code)})`));
      });
      setTimeout(() => {
        reject(new Error('Xvfb did not report a display'));
      }, 15_000);
    });
    this.display = `:${number}`;
    this.env.DISPLAY = this.display;
  }

  /**
   * Starts openbox and waits until it manages the screen. A window manager that ends early or is
   * not up within its time is started again (twice at most); the error carries what it printed.
   */
  private async startWindowManager(): Promise<void> {
    let printed = '';
    for (let attempt = 1; ; attempt++) {
      const wm = spawn('openbox', ['--sm-disable'], {
        stdio: ['ignore', 'ignore', 'pipe'],
        env: this.env,
      });
      this.helpers.push(wm);
      wm.stderr.on('data', (chunk: Buffer) => (printed += chunk.toString()));
      try {
        await waitUntil('the window manager', async () => {
          if (wm.exitCode !== null || wm.signalCode !== null)
            throw new Error(`openbox ended (${String(wm.exitCode ?? wm.signalCode)})`);
          const out = await run('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'], this.env);
          return out.includes('window id');
        });
        return;
      } catch (error) {
        await stopProcess(wm, 2000);
        if (attempt >= 3) {
          const message = error instanceof Error ? error.message : String(error);
          throw new Error(`${message}; openbox printed: ${printed.trim() || '(nothing)'}`);
        }
      }
    }
  }

  private async startSecretService(): Promise<void> {
    const bus = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], {
      stdio: ['ignore', 'pipe', 'pipe'],
      env: this.env,
    });
    this.helpers.push(bus);
    const address = await new Promise<string>((resolve, reject) => {
      let out = '';
      bus.stdout.on('data', (chunk: Buffer) => {
        out += chunk.toString();
        if (out.includes('\n')) resolve(out.trim());
      });
      bus.once('exit', (code) => {
        reject(new Error(`dbus-daemon ended early (${String(code)})`));
      });
    });
    this.env.DBUS_SESSION_BUS_ADDRESS = address;
    const keyring = spawn(
      'gnome-keyring-daemon',
      ['--foreground', '--unlock', '--components=secrets'],
      {
        stdio: ['pipe', 'ignore', 'ignore'],
        env: this.env,
      },
    );
    this.helpers.push(keyring);
    keyring.stdin.end('helmbay-test-keyring\n');
    await waitUntil('the secret service on the session bus', async () => {
      const out = await run(
        'dbus-send',
        [
          '--session',
          '--print-reply',
          '--dest=org.freedesktop.DBus',
          '/org/freedesktop/DBus',
          'org.freedesktop.DBus.NameHasOwner',
          'string:org.freedesktop.secrets',
        ],
        this.env,
      );
      return out.includes('boolean true');
    });
  }

  private async launch(): Promise<void> {
    this.debugPort = await freePort();
    const env = {
      ...this.env,
      ...this.options.env,
      QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${this.debugPort}`,
    };
    Object.assign(this.env, this.options.env);
    this.launchedAt = Date.now();
    const shell = spawn(this.program, this.options.args ?? [], {
      env,
      stdio: ['ignore', 'pipe', 'pipe'],
      cwd: this.dir,
    });
    this.shell = shell;
    shell.stdout.on('data', (chunk: Buffer) => (this.stdout += chunk.toString()));
    shell.stderr.on('data', (chunk: Buffer) => (this.stderr += chunk.toString()));
    this.exited = new Promise((resolve) =>
      shell.once('exit', (code) => {
        resolve(code);
      }),
    );
    const handOver = this.options.handOverAtStart;
    if (handOver) {
      this.startHandover = this.whenListening().then(() => this.secondLaunch(handOver));
      this.startHandover.catch(() => undefined);
    }
    const target = await Promise.race([
      waitForPageTarget(this.debugPort, '', 45_000),
      this.exited.then((code) => {
        throw new Error(
          `helmbay ended with ${String(code)} before its page appeared:\n${this.stderr}`,
        );
      }),
    ]);
    this.cdp = await CdpPage.connect(target.webSocketDebuggerUrl);
    if (this.options.waitForShell ?? true) {
      await this.page.waitFor(
        'document.readyState === "complete" && window.__HELMBAY_SHELL__ === true',
        30_000,
      );
    }
  }

  /**
   * Ends helmbay the way the system does (SIGTERM; the Shell closes its window and writes the
   * page's storage out) and starts it again with the same HOME, display and helpers. Returns the
   * exit code of the first process.
   */
  async relaunch(args: string[] = this.options.args ?? []): Promise<number | null> {
    const code = await this.halt();
    this.options.args = args;
    await this.launch();
    return code;
  }

  /**
   * Ends helmbay the way the system does (SIGTERM) and keeps the display, helpers and profile for
   * a later relaunch(). Returns its exit code.
   */
  async halt(): Promise<number | null> {
    this.cdp?.close();
    this.bridgeReady = false;
    const shell = this.shell;
    if (shell && shell.exitCode === null && shell.signalCode === null) shell.kill('SIGTERM');
    return Promise.race([
      this.exited,
      sleep(20_000).then(() => {
        shell?.kill('SIGKILL');
        return this.exited;
      }),
    ]);
  }

  /** Evaluates an expression in the page and returns its JSON value. */
  evaluate<T = unknown>(expression: string): Promise<T> {
    return this.page.evaluate<T>(expression);
  }

  dispatchKey(key: string | KeySpec, holdMs = 0): Promise<void> {
    return this.page.dispatchKey(key, holdMs);
  }

  screenshot(): Promise<Buffer> {
    return this.page.screenshot();
  }

  /** Saves a PNG of the whole X screen (window frame included) and returns its path. */
  async screenshotScreen(file = path.join(this.dir, 'screen.png')): Promise<string> {
    await run('import', ['-window', 'root', file], this.env);
    return file;
  }

  /**
   * Calls a Shell command straight through the bridge, beside the Deck UI's own channel (both
   * receive every message; the UI keeps working).
   */
  async bridge<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
    await this.installBridge();
    return this.evaluate<T>(
      `window.__helmbayTestBridge.call(${JSON.stringify(command)}, ${JSON.stringify(args)})`,
    );
  }

  /** Events the Shell pushed since the test bridge was installed. */
  async bridgeEvents(): Promise<{ name: string; payload: unknown }[]> {
    await this.installBridge();
    return this.evaluate('window.__helmbayTestBridge.events');
  }

  private async installBridge(): Promise<void> {
    if (this.bridgeReady) return;
    // The test's channel shares the transport with the Deck UI's own client: a small multiplexer
    // hands every message to both, and the test's call ids start far above the UI's.
    await this.evaluate(`new Promise((resolve) => {
      if (window.__helmbayTestBridge) { resolve(true); return; }
      const transport = qt.webChannelTransport;
      if (!transport.__helmbayTestHandlers) {
        const handlers = [];
        let pageHandler = transport.onmessage;
        Object.defineProperty(transport, 'onmessage', {
          configurable: true,
          get() {
            return (message) => {
              if (pageHandler) pageHandler(message);
              for (const handler of handlers) handler(message);
            };
          },
          set(handler) { pageHandler = handler; },
        });
        transport.__helmbayTestHandlers = handlers;
      }
      const own = { onmessage: null, send: (data) => transport.send(data) };
      transport.__helmbayTestHandlers.push((message) => { if (own.onmessage) own.onmessage(message); });
      new QWebChannel(own, (channel) => {
        const shell = channel.objects.helmbayShell;
        const waiting = new Map();
        let next = 1000000000;
        const events = [];
        shell.answered.connect((id, ok, text) => {
          const w = waiting.get(id);
          if (!w) return;
          waiting.delete(id);
          const value = JSON.parse(text);
          if (ok) w.resolve(value); else w.reject(new Error(value));
        });
        shell.event.connect((name, payload) => events.push({ name, payload: JSON.parse(payload) }));
        window.__helmbayTestBridge = {
          events,
          call: (command, args) => new Promise((res, rej) => {
            const id = next++;
            waiting.set(id, { resolve: res, reject: rej });
            shell.call(id, command, JSON.stringify(args));
          }),
        };
        resolve(true);
      });
    })`);
    this.bridgeReady = true;
  }

  /**
   * Proportional set size in KiB of helmbay and every process below it (the engine's renderer,
   * GPU and utility processes): the memory the program costs, shared pages counted once.
   */
  memoryPss(): number {
    const root = this.shell?.pid;
    if (root === undefined) throw new Error('helmbay has not been started');
    const children = new Map<number, number[]>();
    for (const entry of readdirSync('/proc')) {
      const pid = Number(entry);
      if (!Number.isInteger(pid)) continue;
      try {
        // The parent id is the second field after the command name in parentheses.
        const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
        const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
        children.set(ppid, [...(children.get(ppid) ?? []), pid]);
      } catch {
        /* gone */
      }
    }
    let total = 0;
    const pending = [root];
    while (pending.length > 0) {
      const pid = pending.pop() as number;
      pending.push(...(children.get(pid) ?? []));
      try {
        const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
        total += Number(/^Pss:\s+(\d+) kB/m.exec(rollup)?.[1] ?? 0);
      } catch {
        /* gone */
      }
    }
    return total;
  }

  /** Waits until the single-instance socket appears in the private runtime directory. */
  private whenListening(): Promise<true> {
    const runtime = path.join(this.dir, 'runtime');
    return waitUntil(
      'the single-instance socket',
      () => readdirSync(runtime).some((name) => name.endsWith('.sock')),
      30_000,
      5,
    );
  }

  /** Starts helmbay a second time with the same environment and waits for it to end. */
  secondLaunch(args: string[] = [], cwd = this.dir): Promise<LaunchResult> {
    return new Promise((resolve, reject) => {
      const child = spawn(this.program, args, {
        env: this.env,
        cwd,
        stdio: ['ignore', 'pipe', 'pipe'],
      });
      let stdout = '';
      let stderr = '';
      child.stdout.on('data', (c: Buffer) => (stdout += c.toString()));
      child.stderr.on('data', (c: Buffer) => (stderr += c.toString()));
      const timer = setTimeout(() => {
        child.kill('SIGKILL');
        reject(new Error(`the second launch did not end:\n${stderr}`));
      }, 30_000);
      child.once('exit', (code) => {
        clearTimeout(timer);
        resolve({ code, stdout, stderr });
      });
    });
  }

  /** Waits until helmbay's standard output contains text. */
  waitForStdout(text: string, timeoutMs = 15_000): Promise<true> {
    return waitUntil(
      `"${text}" on helmbay's standard output`,
      () => this.stdout.includes(text),
      timeoutMs,
    );
  }

  /** Waits until helmbay's standard error (where its log records go) contains text. */
  waitForStderr(text: string, timeoutMs = 15_000): Promise<true> {
    return waitUntil(
      `"${text}" on helmbay's standard error`,
      () => this.stderr.includes(text),
      timeoutMs,
    );
  }

  /** Top-level X windows titled HELMBAY with their geometry (from xwininfo). */
  async windows(): Promise<WindowGeometry[]> {
    const tree = await run('xwininfo', ['-root', '-tree'], this.env);
    const found: WindowGeometry[] = [];
    for (const line of tree.split('\n')) {
      const match = /"HELMBAY": \("helmbay"[^)]*\)\s+(\d+)x(\d+)\+(-?\d+)\+(-?\d+)/.exec(line);
      if (match)
        found.push({
          width: Number(match[1]),
          height: Number(match[2]),
          x: Number(match[3]),
          y: Number(match[4]),
        });
    }
    return found;
  }

  /**
   * After process.restart: finds the new helmbay process of this app (same private HOME), takes
   * it over (stop() ends it) and reconnects to its page. Returns its pid. `program` is the file
   * the new process runs (default: the one this app started, with links resolved now, so an
   * installation's current version after an update).
   */
  async adoptRestarted(timeoutMs = 30_000, program = this.program): Promise<number> {
    const oldPid = this.shell?.pid;
    const home = `HOME=${String(this.env.HOME)}`;
    const pid = await waitUntil(
      'the restarted helmbay',
      () => {
        let exe: string;
        try {
          exe = realpathSync(program);
        } catch {
          return undefined;
        }
        for (const entry of readdirSync('/proc')) {
          const candidate = Number(entry);
          if (!Number.isInteger(candidate) || candidate === oldPid) continue;
          if (this.adopted.includes(candidate)) continue;
          try {
            if (readlinkSync(`/proc/${entry}/exe`) !== exe) continue;
            if (readFileSync(`/proc/${entry}/environ`, 'utf8').split('\0').includes(home))
              return candidate;
          } catch {
            /* gone or not ours */
          }
        }
        return undefined;
      },
      timeoutMs,
    );
    this.adopted.push(pid);
    this.cdp?.close();
    this.bridgeReady = false;
    const target = await waitForPageTarget(this.debugPort, '', timeoutMs);
    this.cdp = await CdpPage.connect(target.webSocketDebuggerUrl);
    await this.page.waitFor(
      'document.readyState === "complete" && window.__HELMBAY_SHELL__ === true',
      timeoutMs,
    );
    return pid;
  }

  /** Asks the window manager to close the HELMBAY window, as the operator's close button does. */
  async closeWindow(): Promise<void> {
    await run('wmctrl', ['-c', 'HELMBAY'], this.env);
  }

  /** Runs wmctrl against the HELMBAY window (needs windowManager). */
  async wmctrl(...args: string[]): Promise<void> {
    await run('wmctrl', ['-r', 'HELMBAY', ...args], this.env);
  }

  /** Writes text into the private directory and returns the path (for fixtures). */
  writeFile(name: string, content: string): string {
    const file = path.join(this.dir, name);
    writeFileSync(file, content);
    return file;
  }

  async stop(): Promise<void> {
    this.cdp?.close();
    await stopProcess(this.shell);
    for (const pid of this.adopted) {
      try {
        process.kill(pid, 'SIGTERM');
        await waitUntil(`helmbay ${pid} to end`, () => !existsSync(`/proc/${pid}`), 5000);
      } catch {
        try {
          process.kill(pid, 'SIGKILL');
        } catch {
          /* already gone */
        }
      }
    }
    for (const helper of this.helpers.reverse()) await stopProcess(helper, 2000);
    this.helpers.length = 0;
    await sleep(50);
    rmSync(this.dir, { recursive: true, force: true });
  }
}
