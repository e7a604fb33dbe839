// Helpers for driving the real program: a fresh HOME per start, the
// WebDriver session on its "main" web view, calls into the page, X11 checks.
import { spawn, execFile, type ChildProcess, type SpawnOptions } from "node:child_process";
import { mkdtempSync, mkdirSync, writeFileSync, readFileSync, existsSync } from "node:fs";
import { join } from "node:path";
import { promisify } from "node:util";

import { freePort } from "../../ui/providers/testing/loopbackHttp";

const exec = promisify(execFile);

export const programPath = (): string => {
  const bin = process.env.ORVALIX_BIN;
  if (!bin || !existsSync(bin)) throw new Error("ORVALIX_BIN must name the built program (run through tests/e2e/run.sh)");
  return bin;
};

// One port chooser for every server the tests start, the page tests' included:
// it never names one port twice in a process.
export { freePort };

// ---- outside programs -------------------------------------------------------

/** The Debian package that brings `program`, by tests/programs.txt. */
export function packageOf(program: string): string | undefined {
  const list = readFileSync(join(__dirname, "..", "programs.txt"), "utf8");
  for (const line of list.split("\n")) {
    const [name, pkg] = line.trim().split(/\s+/);
    if (name && !name.startsWith("#") && (name === program || name.split("/").pop() === program)) return pkg;
  }
  return undefined;
}

/** The message for a program that could not be started. */
export function startFailure(command: string, error: Error): Error {
  const pkg = packageOf(command);
  return new Error(`could not start ${command}${pkg ? ` (Debian package ${pkg})` : ""}: ${error.message}`);
}

const running = new Set<ChildProcess>();

export interface Started {
  child: ChildProcess;
  /** Settles once the program runs, or fails with what kept it from starting. */
  started: Promise<void>;
  exited: Promise<number | null>;
}

/** Runs a server script; a failure carries the script's own output. */
export async function runScript(file: string, args: string[]): Promise<void> {
  await new Promise<void>((resolve, reject) => {
    const child = spawn(file, args, { stdio: ["ignore", "pipe", "pipe"] });
    let output = "";
    child.stdout.on("data", (d) => (output += d));
    child.stderr.on("data", (d) => (output += d));
    child.on("error", reject);
    child.on("exit", (code) => (code === 0 ? resolve() : reject(new Error(`${file} failed (exit ${code}): ${output}`))));
  });
}

/**
 * Starts an outside program and keeps it on the list that endAll() ends. A
 * program that cannot be started (one not installed) fails the test that
 * awaits `started`, naming its package; its error event never reaches the
 * run as an unhandled error.
 */
export function startProgram(command: string, args: string[], options: SpawnOptions = {}): Started {
  const child = spawn(command, args, options);
  running.add(child);
  const started = new Promise<void>((resolve, reject) => {
    child.once("spawn", resolve);
    child.once("error", (e) => reject(startFailure(command, e)));
  });
  // A failed start is reported through `started`; later errors (a kill of a
  // process that is gone) are of no test's concern.
  child.on("error", () => undefined);
  started.catch(() => undefined);
  // "exit", not "close": a process it started may hold its output open longer.
  const exited = new Promise<number | null>((resolve) => {
    child.once("exit", (code) => resolve(code));
    // A program that never started has no exit of its own.
    child.once("error", () => {
      if (child.pid === undefined) resolve(null);
    });
  });
  void exited.then(() => running.delete(child));
  return { child, started, exited };
}

/** Ends every program started here that still runs, and waits for them. */
export async function endAll(): Promise<void> {
  const left = [...running];
  await Promise.all(
    left.map(
      (child) =>
        new Promise<void>((resolve) => {
          if (child.exitCode !== null || child.signalCode !== null) return resolve();
          child.once("exit", () => resolve());
          // What a started program started in turn (the driver's browser) goes first.
          if (child.pid) execFile("pkill", ["-KILL", "-P", String(child.pid)], () => child.kill("SIGKILL"));
          else resolve();
        }),
    ),
  );
}

export const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

/** `work`, or a rejection naming `what` once `ms` have passed. */
export async function withinMs<T>(work: Promise<T>, ms: number, what: string): Promise<T> {
  let timer: NodeJS.Timeout | undefined;
  const late = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error(`no answer within ${ms} ms while waiting for ${what}`)), Math.max(ms, 0));
  });
  try {
    return await Promise.race([work, late]);
  } finally {
    clearTimeout(timer);
  }
}

export async function waitUntil<T>(what: string, probe: () => Promise<T | undefined | null | false>, timeoutMs = 20_000): Promise<T> {
  const end = Date.now() + timeoutMs;
  let lastError: unknown;
  while (Date.now() < end) {
    try {
      // A probe that never answers (a page stuck in a long task) must not
      // outlast the wait: the failure then names what was awaited instead of
      // the test running into its own limit.
      const value = await withinMs(probe(), end - Date.now(), what);
      // An empty list is "not yet" as well.
      if (value && !(Array.isArray(value) && value.length === 0)) return value;
    } catch (e) {
      lastError = e;
    }
    await sleep(100);
  }
  throw new Error(`timed out waiting for ${what}${lastError ? `: ${String(lastError)}` : ""}`);
}

/** A user's environment of its own: HOME, XDG folders, runtime folder. */
export function freshHome(): NodeJS.ProcessEnv {
  const base = process.env.ORVALIX_E2E_WORK ?? "/tmp";
  const home = mkdtempSync(join(base, "home-"));
  const runtime = join(home, "run");
  mkdirSync(runtime, { mode: 0o700 });
  return {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: join(home, ".local/share"),
    XDG_CONFIG_HOME: join(home, ".config"),
    XDG_CACHE_HOME: join(home, ".cache"),
    XDG_RUNTIME_DIR: runtime,
    ORVALIX_TEST_AUTOMATION: "1",
    // No dialog opens: each takes the next answer a test queued (queueDialogAnswers).
    ORVALIX_TEST_DIALOG_ANSWERS: join(home, "dialog-answers.json"),
  };
}

/**
 * What the user picks in a dialog: a path, paths, null for Cancel (file
 * dialogs), or true/false (message, ask and confirm dialogs).
 */
export type DialogAnswer = string | string[] | null | boolean;

export interface CallResult {
  ok: boolean;
  value?: unknown;
  error?: string;
}

export class Program {
  private constructor(
    readonly env: NodeJS.ProcessEnv,
    private readonly driver: ChildProcess,
    private readonly base: string,
    private readonly session: string,
  ) {}

  /** Starts the program through WebKitWebDriver, which hands us its main web view. */
  static async start(args: string[] = [], env: NodeJS.ProcessEnv = freshHome()): Promise<Program> {
    const port = await freePort();
    const { child: driver, started } = startProgram("WebKitWebDriver", [`--port=${port}`], { env, stdio: ["ignore", "ignore", "pipe"] });
    await started;
    const base = `http://127.0.0.1:${port}`;
    await waitUntil("the WebDriver service", async () => (await fetch(`${base}/status`)).ok);
    const response = await fetch(`${base}/session`, {
      method: "POST",
      body: JSON.stringify({
        capabilities: {
          alwaysMatch: { "webkitgtk:browserOptions": { binary: programPath(), args } },
        },
      }),
    });
    const body = (await response.json()) as { value: { sessionId?: string; message?: string } };
    if (!body.value.sessionId) {
      driver.kill();
      throw new Error(`no WebDriver session: ${body.value.message ?? JSON.stringify(body)}`);
    }
    const program = new Program(env, driver, base, body.value.sessionId);
    await program.waitUntilReady();
    return program;
  }

  /**
   * The page is mounted and takes input: the start-up splash, which covers
   * it and still takes the pointer for the fade after the mount, is gone. A
   * click sent before would land on the splash, not on what lies under it.
   */
  async waitUntilReady(): Promise<void> {
    await this.waitForSelector("#app-ready");
    await waitUntil("the start-up splash to leave", () => this.exec<boolean>("return !document.getElementById('initial-splash')"));
  }

  private async wd(method: string, path: string, body?: unknown): Promise<unknown> {
    const response = await fetch(`${this.base}/session/${this.session}${path}`, {
      method,
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = (await response.json()) as { value: unknown };
    if (!response.ok) {
      const v = json.value as { error?: string; message?: string };
      throw new Error(`WebDriver ${method} ${path}: ${v.error ?? ""} ${v.message ?? ""}`);
    }
    return json.value;
  }

  /** Runs a script in the page; `arguments` as in WebDriver. */
  async exec<T = unknown>(script: string, ...args: unknown[]): Promise<T> {
    return (await this.wd("POST", "/execute/sync", { script, args })) as T;
  }

  async execAsync<T = unknown>(script: string, ...args: unknown[]): Promise<T> {
    return (await this.wd("POST", "/execute/async", { script, args })) as T;
  }

  async waitForSelector(selector: string, timeoutMs = 20_000): Promise<void> {
    await waitUntil(`selector ${selector}`, () => this.exec<boolean>("return !!document.querySelector(arguments[0])", selector), timeoutMs);
  }

  /** The WebDriver element of the first match, for input as a user gives it. */
  async element(selector: string): Promise<string> {
    const found = (await this.wd("POST", "/element", { using: "css selector", value: selector })) as Record<string, string>;
    const id = Object.values(found)[0];
    if (!id) throw new Error(`no element ${selector}`);
    return id;
  }

  /** Types text into an element through WebDriver's key input. */
  async type(selector: string, text: string): Promise<void> {
    await this.wd("POST", `/element/${await this.element(selector)}/value`, { text });
  }

  async click(selector: string): Promise<void> {
    await this.wd("POST", `/element/${await this.element(selector)}/click`, {});
  }

  /** Calls the native bridge from the page, as the page's bindings do. */
  async invoke(command: string, args: Record<string, unknown> = {}): Promise<CallResult> {
    return this.execAsync<CallResult>(
      `const [cmd, args, done] = arguments;
       window.__ORVALIX__.post(JSON.stringify({ cmd, args })).then(
         (text) => done({ ok: true, value: JSON.parse(text) }),
         (e) => done({ ok: false, error: String(e && e.message !== undefined ? e.message : e) }));`,
      command,
      args,
    );
  }

  /** Records every event the native side sends to this page from now on. */
  async recordEvents(): Promise<void> {
    await this.exec(`
      window.__e2eEvents = [];
      const previous = window.__orvalixDispatch;
      Object.defineProperty(window, "__orvalixDispatch", {
        configurable: true,
        value: (name, payload) => {
          window.__e2eEvents.push([name, JSON.parse(payload)]);
          if (typeof previous === "function") previous(name, payload);
        },
      });`);
  }

  async events(): Promise<[string, unknown][]> {
    return this.exec<[string, unknown][]>("return window.__e2eEvents || []");
  }

  /**
   * A real pointer click at a point of the viewport (WebDriver actions). It
   * reaches what no script can be run in, such as a frame that may not run
   * scripts, where the driver cannot look elements up.
   */
  async clickAt(x: number, y: number): Promise<void> {
    await this.wd("POST", "/actions", {
      actions: [
        {
          type: "pointer",
          id: "mouse",
          parameters: { pointerType: "mouse" },
          actions: [
            { type: "pointerMove", x: Math.round(x), y: Math.round(y), origin: "viewport", duration: 0 },
            { type: "pointerDown", button: 0 },
            { type: "pointerUp", button: 0 },
          ],
        },
      ],
    });
    await this.wd("DELETE", "/actions").catch(() => undefined);
  }

  async reload(): Promise<void> {
    await this.wd("POST", "/refresh", {});
  }

  async currentHandle(): Promise<string> {
    return (await this.wd("GET", "/window")) as string;
  }

  async windowHandles(): Promise<string[]> {
    return (await this.wd("GET", "/window/handles")) as string[];
  }

  async switchTo(handle: string): Promise<void> {
    await this.wd("POST", "/window", { handle });
  }

  async screenshot(file: string): Promise<void> {
    const png = (await this.wd("GET", "/screenshot")) as string;
    writeFileSync(file, Buffer.from(png, "base64"));
  }

  /** Queues what the user picks in the next dialogs, in order. */
  queueDialogAnswers(...answers: DialogAnswer[]): void {
    const file = this.env.ORVALIX_TEST_DIALOG_ANSWERS as string;
    const queued = existsSync(file) ? (JSON.parse(readFileSync(file, "utf8") || "[]") as DialogAnswer[]) : [];
    writeFileSync(file, JSON.stringify([...queued, ...answers]));
  }

  /** The answers no dialog has taken yet. */
  pendingDialogAnswers(): DialogAnswer[] {
    const file = this.env.ORVALIX_TEST_DIALOG_ANSWERS as string;
    return existsSync(file) ? (JSON.parse(readFileSync(file, "utf8") || "[]") as DialogAnswer[]) : [];
  }

  /** The program's data folder in this HOME. */
  dataFolder(): string {
    return join(this.env.XDG_DATA_HOME as string, "com.orvalix.orvalix");
  }

  logText(): string {
    return readFileSync(join(this.dataFolder(), "logs", "Orvalix.log"), "utf8");
  }

  /** Starts the program a second time in the same user environment. */
  async secondLaunch(args: string[]): Promise<{ code: number | null }> {
    const env = { ...this.env };
    delete env.ORVALIX_TEST_AUTOMATION;
    delete env.WEBKIT_INSPECTOR_SERVER;
    const { child, started, exited } = startProgram(programPath(), args, { env, stdio: "ignore" });
    await started;
    const timer = setTimeout(() => child.kill("SIGKILL"), 20_000);
    const code = await exited;
    clearTimeout(timer);
    return { code };
  }

  async close(): Promise<void> {
    // The session's end is a courtesy: the program is killed below either way,
    // so a driver slow to answer does not hold the test.
    await withinMs(this.wd("DELETE", ""), 10_000, "the WebDriver session to end").catch(() => undefined);
    // Closing the session only hides the main window (the program lives in
    // the tray): end the program the driver started, then the driver.
    if (this.driver.pid) await exec("pkill", ["-KILL", "-P", String(this.driver.pid)]).catch(() => undefined);
    this.driver.kill();
  }
}

// ---- X11 ------------------------------------------------------------------

/** X window ids of our top-level windows titled exactly `title`. */
export async function findWindows(title: string, onlyVisible = false): Promise<string[]> {
  const args = ["search", ...(onlyVisible ? ["--onlyvisible"] : []), "--name", `^${title}$`];
  try {
    const { stdout } = await exec("xdotool", args);
    return stdout.split("\n").filter(Boolean);
  } catch (e) {
    if ((e as { code?: unknown }).code === 1) return []; // xdotool exits 1 when nothing matches
    throw e;
  }
}

export async function xprop(windowId: string): Promise<string> {
  const { stdout } = await exec("xprop", ["-id", windowId]);
  return stdout;
}

export async function xwininfo(windowId: string): Promise<string> {
  const { stdout } = await exec("xwininfo", ["-id", windowId]);
  return stdout;
}

export async function xdotool(...args: string[]): Promise<string> {
  const { stdout } = await exec("xdotool", args);
  return stdout;
}

/** Geometry of an X window: position on the screen and size. */
export async function geometry(windowId: string): Promise<{ x: number; y: number; width: number; height: number }> {
  const out = await xdotool("getwindowgeometry", windowId);
  const pos = /Position: (-?\d+),(-?\d+)/.exec(out);
  const size = /Geometry: (\d+)x(\d+)/.exec(out);
  if (!pos || !size) throw new Error(`no geometry for ${windowId}: ${out}`);
  return { x: +pos[1], y: +pos[2], width: +size[1], height: +size[2] };
}

/** The program's main window if it is mapped (the tray icon is excluded by size). */
export async function visibleMainWindow(): Promise<string | undefined> {
  for (const id of await findWindows("Orvalix", true)) {
    if ((await geometry(id)).width >= 800) return id;
  }
  return undefined;
}

/** Centre of the program's icon in the notification area. */
export async function trayIconCentre(): Promise<{ x: number; y: number }> {
  return waitUntil("the tray icon", async () => {
    for (const id of await findWindows("Orvalix", true)) {
      const g = await geometry(id);
      if (g.width <= 64 && g.height <= 64) return { x: g.x + Math.floor(g.width / 2), y: g.y + Math.floor(g.height / 2) };
    }
    return undefined;
  });
}

/** Chooses the n-th item (1-based) of the tray icon's menu with the keyboard. */
export async function chooseTrayMenuItem(n: number): Promise<void> {
  const { x, y } = await trayIconCentre();
  await xdotool("mousemove", String(x), String(y), "click", "3");
  await sleep(500);
  for (let i = 0; i < n; i++) await xdotool("key", "Down");
  await xdotool("key", "Return");
}

export async function doubleClickTrayIcon(): Promise<void> {
  const { x, y } = await trayIconCentre();
  await xdotool("mousemove", String(x), String(y), "click", "--repeat", "2", "--delay", "80", "1");
}

/** Starts the program directly, as a user would (no WebDriver). */
export function launch(args: string[], env: NodeJS.ProcessEnv): Started {
  const clean = { ...env };
  delete clean.ORVALIX_TEST_AUTOMATION;
  return startProgram(programPath(), args, { env: clean, stdio: "ignore" });
}

// ---- session bus ----------------------------------------------------------

/** The process that owns `name` on the session bus, if any. */
export async function busNameOwnerPid(name: string): Promise<number | undefined> {
  try {
    const { stdout } = await exec("gdbus", [
      "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
      "--method", "org.freedesktop.DBus.GetConnectionUnixProcessID", name,
    ]);
    const pid = /uint32 (\d+)/.exec(stdout);
    return pid ? Number(pid[1]) : undefined;
  } catch {
    return undefined; // nobody owns it
  }
}

/**
 * The recording notification service (tests/native/desktop), appending each
 * Notify call to `record` as a JSON line. Returns once it, and not some
 * service left over from another file, owns the name.
 */
export async function startNotificationRecorder(record: string): Promise<{ stop(): Promise<void> }> {
  const script = join(__dirname, "..", "native", "desktop", "fake_notification_service.py");
  const { child, started, exited } = startProgram("/usr/bin/python3", [script, "--record", record], { stdio: "ignore" });
  const stop = async () => {
    if (child.exitCode === null && child.signalCode === null) child.kill("SIGTERM");
    await exited;
  };
  try {
    await started;
    await waitUntil("the notification recorder on the session bus", async () => (await busNameOwnerPid("org.freedesktop.Notifications")) === child.pid, 10_000);
  } catch (e) {
    await stop();
    throw e;
  }
  return { stop };
}

/** The Notify calls recorded so far. */
export function recordedNotifications(record: string): { summary: string; body: string; actions: string[]; app_name: string }[] {
  if (!existsSync(record)) return [];
  return readFileSync(record, "utf8").split("\n").filter(Boolean).map((line) => JSON.parse(line));
}

/** The X window that has the input focus, as the window manager reports it. */
export async function activeWindow(): Promise<string | undefined> {
  try {
    return (await xdotool("getactivewindow")).trim() || undefined;
  } catch {
    return undefined;
  }
}
