// The frameless main window's own chrome with real X input: the title bar's
// buttons, moving by its drag region, resizing by the corner strip, and the
// system-wide compose shortcut.
import { afterAll, beforeAll, describe, expect, it } from "vitest";

import {
  Program,
  chooseTrayMenuItem,
  findWindows,
  geometry,
  sleep,
  startProgram,
  type Started,
  trayIconCentre,
  visibleMainWindow,
  waitUntil,
  xdotool,
  xprop,
} from "./harness";

type Box = { x: number; y: number; width: number; height: number };

/** Where on the screen the centre of a page element is (the view fills the window). */
async function screenCentre(program: Program, windowId: string, selector: string): Promise<{ x: number; y: number }> {
  const r = await program.exec<Box | null>(
    `const e = document.querySelector(arguments[0]);
     if (!e) return null;
     const r = e.getBoundingClientRect();
     return { x: r.x, y: r.y, width: r.width, height: r.height };`,
    selector,
  );
  if (!r) throw new Error(`no element ${selector}`);
  const g = await geometry(windowId);
  return { x: Math.round(g.x + r.x + r.width / 2), y: Math.round(g.y + r.y + r.height / 2) };
}

// No --sync on the moves: it waits for a motion that never comes when the
// pointer is there already, as it is at the end of one drag and the start of the next.
async function click(at: { x: number; y: number }): Promise<void> {
  await xdotool("mousemove", String(at.x), String(at.y));
  await sleep(150);
  await xdotool("click", "1");
}

/** Presses at `from`, moves to `to` in steps, lets go: a drag as a hand does it. */
async function drag(from: { x: number; y: number }, to: { x: number; y: number }): Promise<void> {
  await xdotool("mousemove", String(from.x), String(from.y));
  await sleep(150);
  await xdotool("mousedown", "1");
  // The drag is handed to the window manager by a round trip through the page
  // (move) or at once (resize); either way it must be under way before the motion.
  await sleep(400);
  const steps = 8;
  for (let i = 1; i <= steps; i++) {
    const x = Math.round(from.x + ((to.x - from.x) * i) / steps);
    const y = Math.round(from.y + ((to.y - from.y) * i) / steps);
    await xdotool("mousemove", String(x), String(y));
    await sleep(40);
  }
  await sleep(300);
  await xdotool("mouseup", "1");
  await sleep(300);
}

const netState = async (id: string) => (await xprop(id)).match(/_NET_WM_STATE\(ATOM\) = (.*)/)?.[1] ?? "";
const screenSize = async () => {
  const out = await xdotool("getdisplaygeometry");
  const [width, height] = out.trim().split(" ").map(Number);
  return { width, height };
};

async function settledGeometry(id: string, what: string, ok: (g: Box) => boolean): Promise<Box> {
  return waitUntil(what, async () => {
    const g = await geometry(id);
    return ok(g) ? g : undefined;
  }, 10_000);
}

describe("the title bar", () => {
  let program: Program;
  let id: string;

  beforeAll(async () => {
    program = await Program.start();
    id = await waitUntil("the main window", visibleMainWindow);
    await program.waitForSelector('[data-testid="title-bar"] button[title="Maximize"]');
    // The pointer is left in a corner of the screen, away from every strip.
    await xdotool("windowactivate", "--sync", id);
  });
  afterAll(async () => {
    await program?.close();
  });

  it("minimises the window with its minimise button", async () => {
    await click(await screenCentre(program, id, '[data-testid="title-bar"] button[title="Minimize"]'));
    await waitUntil("the window to be iconified", async () => (await netState(id)).includes("_NET_WM_STATE_HIDDEN"));
    expect(await xprop(id)).toMatch(/window state: Iconic/);
    expect(await visibleMainWindow()).toBeUndefined();
    await xdotool("windowactivate", "--sync", id);
    await waitUntil("the window to come back", visibleMainWindow);
  });

  it("maximises to the whole screen and restores to the earlier place and size", async () => {
    const before = await geometry(id);
    const screen = await screenSize();
    await click(await screenCentre(program, id, '[data-testid="title-bar"] button[title="Maximize"]'));
    const max = await settledGeometry(id, "the maximised size", (g) => g.width === screen.width);
    expect(await netState(id)).toMatch(/_NET_WM_STATE_MAXIMIZED_VERT.*_NET_WM_STATE_MAXIMIZED_HORZ|_NET_WM_STATE_MAXIMIZED_HORZ.*_NET_WM_STATE_MAXIMIZED_VERT/);
    // Only the notification area's strip at the top may be left out.
    expect(max.height).toBeGreaterThanOrEqual(screen.height - 32);
    await program.waitForSelector('[data-testid="title-bar"] button[title="Restore"]', 5000);
    expect(await program.invoke("window:is_maximized")).toEqual({ ok: true, value: true });

    await click(await screenCentre(program, id, '[data-testid="title-bar"] button[title="Restore"]'));
    const restored = await settledGeometry(id, "the earlier size", (g) => g.width === before.width);
    expect(restored).toEqual(before);
    expect(await netState(id)).not.toMatch(/MAXIMIZED/);
    await program.waitForSelector('[data-testid="title-bar"] button[title="Maximize"]', 5000);
  });

  it("hides the window with its close button; the program and its tray live on, and the tray shows it again where it was", async () => {
    const before = await geometry(id);
    await click(await screenCentre(program, id, '[data-testid="title-bar"] button[title="Close"]'));
    await waitUntil("the window to hide", async () => !(await visibleMainWindow()));
    expect(await findWindows("Orvalix")).toContain(id); // hidden, not destroyed
    expect(await program.exec<boolean>("return !!document.querySelector('#app-ready')")).toBe(true);
    await trayIconCentre();
    await chooseTrayMenuItem(1); // "Show Orvalix"
    expect(await waitUntil("the window to come back", visibleMainWindow)).toBe(id);
    expect(await settledGeometry(id, "the window where it was hidden", (g) => g.x === before.x && g.y === before.y)).toEqual(before);
  });

  it("moves the window when its drag region is dragged", async () => {
    await xdotool("windowmove", id, "100", "100");
    const before = await settledGeometry(id, "the window at its place", (g) => g.x === 100 && g.y === 100);
    const from = await screenCentre(program, id, '[data-testid="title-bar"] span[data-drag-region]');
    await drag(from, { x: from.x + 150, y: from.y + 90 });
    const after = await settledGeometry(id, "the moved window", (g) => g.x !== before.x || g.y !== before.y);
    expect(after).toEqual({ ...before, x: before.x + 150, y: before.y + 90 });
  });

  it("does not move the window when a title bar button is pressed and dragged", async () => {
    const before = await geometry(id);
    const from = await screenCentre(program, id, '[data-testid="title-bar"] button[title="Maximize"]');
    // Let go beside the button, so it is not a click either.
    await drag(from, { x: from.x - 200, y: from.y + 120 });
    expect(await geometry(id)).toEqual(before);
    expect(await netState(id)).not.toMatch(/MAXIMIZED/);
  });
});

describe("the resize strips", () => {
  let program: Program;
  let id: string;

  beforeAll(async () => {
    program = await Program.start();
    id = await waitUntil("the main window", visibleMainWindow);
    await xdotool("windowmove", id, "50", "50");
    await settledGeometry(id, "the window at its place", (g) => g.x === 50 && g.y === 50);
  });
  afterAll(async () => {
    await program?.close();
  });

  const corner = (g: Box) => ({ x: g.x + g.width - 3, y: g.y + g.height - 3 });

  it("make the window larger by its bottom-right corner, the top-left staying put", async () => {
    const before = await geometry(id);
    await drag(corner(before), { x: corner(before).x + 160, y: corner(before).y + 110 });
    const after = await settledGeometry(id, "the larger window", (g) => g.width !== before.width);
    expect(after).toEqual({ x: before.x, y: before.y, width: before.width + 160, height: before.height + 110 });
  });

  it("stop at 800×600 when the corner is dragged far inward", async () => {
    const before = await geometry(id);
    await drag(corner(before), { x: before.x + 300, y: before.y + 200 });
    const after = await settledGeometry(id, "the smallest window", (g) => g.width !== before.width);
    expect(after).toEqual({ x: before.x, y: before.y, width: 800, height: 600 });
  });
});

describe("the global compose shortcut", () => {
  let program: Program;
  let id: string;
  let other: Started | undefined;

  beforeAll(async () => {
    program = await Program.start();
    id = await waitUntil("the main window", visibleMainWindow);
    await program.recordEvents();
  });
  afterAll(async () => {
    other?.child.kill();
    await program?.close();
  });

  // A fresh settings table holds no shortcut of the user's: the default applies.
  const PRESS = "ctrl+shift+m"; // CmdOrCtrl+Shift+M
  const composerOpen = () => program.exec<boolean>("return document.querySelector('#app-ready')?.dataset.composer === 'true'");

  it("is registered with its default accelerator", async () => {
    const stored = await program.invoke("sql:select", {
      db: "sqlite:tamsel.db",
      query: "SELECT value FROM settings WHERE key = 'global_compose_shortcut'",
      values: [],
    });
    expect(stored).toMatchObject({ ok: true, value: { rows: [] } });
    expect(await program.invoke("global-shortcut:is_registered", { shortcut: "CmdOrCtrl+Shift+M" })).toEqual({ ok: true, value: true });
  });

  it("brings the hidden main window forward with an empty composer", async () => {
    await program.invoke("window:close");
    await waitUntil("the window to hide", async () => !(await visibleMainWindow()));
    expect(await composerOpen()).toBe(false);
    await xdotool("key", PRESS);
    await waitUntil("the window to be shown", visibleMainWindow);
    await waitUntil("the composer", composerOpen, 5000);
    expect(await program.exec("return document.querySelector('#app-ready').dataset.composerTo")).toBe("");
    const presses = (await program.events()).filter(([name]) => name === "global-shortcut");
    expect(presses).toEqual([["global-shortcut", { shortcut: "CmdOrCtrl+Shift+M", state: "Pressed" }]]);
  });

  it("takes the focus from another program's window, also after the page was loaded again", async () => {
    // A reload starts the page afresh (composer closed) and must take the
    // shortcut over from the page that held it.
    await program.reload();
    await program.waitForSelector("#app-ready");
    await waitUntil("the shortcut to be held again", async () =>
      (await program.invoke("global-shortcut:is_registered", { shortcut: "CmdOrCtrl+Shift+M" })).value === true);
    expect(await composerOpen()).toBe(false);

    other = startProgram("xlogo", ["-geometry", "400x300+600+300"], { stdio: "ignore" });
    await other.started;
    const [logo] = await waitUntil("the other window", () => findWindows("xlogo", true));
    await xdotool("windowactivate", "--sync", logo);
    expect((await xdotool("getactivewindow")).trim()).toBe(logo);

    await xdotool("key", PRESS);
    await waitUntil("the composer", composerOpen, 5000);
    await waitUntil("the main window to take the focus", async () => (await xdotool("getactivewindow")).trim() === id, 5000);
  });
});
