// The frame's moving background in the configuration users get: the program
// chooses its own rendering mode (run.sh forces compositing off for the other
// suites; this one takes that away again). The page moves the blobs a few
// steps a second while the window is seen, focused and in use, and not at
// all while it is hidden, minimised or left alone.
import { afterAll, beforeAll, describe, expect, it } from "vitest";

import { Program, freshHome, sleep, visibleMainWindow, waitUntil, xdotool } from "./harness";

interface Blobs {
  count: number;
  times: number[];
  visibility: string;
}

const BLOBS = `
  const blobs = [...document.querySelectorAll(".animated-bg .blob")];
  return {
    count: blobs.length,
    times: blobs.map((b) => b.getAnimations()[0]?.currentTime ?? -1),
    visibility: document.visibilityState,
  };`;

export function shippedEnv(): NodeJS.ProcessEnv {
  const env = freshHome();
  delete env.WEBKIT_DISABLE_COMPOSITING_MODE;
  return env;
}

describe("moving background, as shipped", () => {
  let program: Program;
  const blobs = () => program.exec<Blobs>(BLOBS);
  // The motion time over `ms` of wall time: how far the blobs were moved on.
  const moved = async (ms: number) => {
    const before = (await blobs()).times[0];
    await sleep(ms);
    return (await blobs()).times[0] - before;
  };

  // A real pointer move over the window, as a user's hand makes it.
  const touch = async () => {
    const id = await waitUntil("the main window", visibleMainWindow);
    await xdotool("mousemove", "--window", id, "600", "400");
    await xdotool("mousemove_relative", "--", "5", "5");
  };

  beforeAll(async () => {
    program = await Program.start([], shippedEnv());
    await program.invoke("window:set_focus");
    await waitUntil("the page to have the focus", () => program.exec<boolean>("return document.hasFocus()"));
  });
  afterAll(async () => {
    await program?.close();
  });

  it("moves the blobs while the window is seen and focused", async () => {
    const now = await blobs();
    expect(now.count).toBe(5);
    expect(now.times.every((t) => t >= 0)).toBe(true);
    await touch();
    expect(await moved(1500)).toBeGreaterThan(1000);
  });

  it("stands still while the window is hidden, and goes on once it is shown again", async () => {
    await program.invoke("window:close");
    await waitUntil("the window to hide", async () => !(await visibleMainWindow()));
    await waitUntil("the page to be hidden", async () => (await blobs()).visibility === "hidden");
    expect(await moved(1500)).toBe(0);

    await program.invoke("window:show");
    await program.invoke("window:set_focus");
    await waitUntil("the window to come back", visibleMainWindow);
    await waitUntil("the page to be seen", async () => (await blobs()).visibility === "visible");
    await touch();
    expect(await waitUntil("the blobs to move again", async () => (await moved(600)) > 0)).toBe(true);
  });

  it("stands still while the window is minimised", async () => {
    await program.invoke("window:minimize");
    await waitUntil("the page to stop the motion", async () => (await moved(600)) === 0);
    expect(await moved(1500)).toBe(0);
    await program.invoke("window:show");
    await program.invoke("window:set_focus");
  });

  it("comes to rest when nobody uses the window for half a minute, and moves again at the next touch", async () => {
    await waitUntil("the window to come back", visibleMainWindow);
    await touch();
    expect(await waitUntil("the blobs to move", async () => (await moved(600)) > 0)).toBe(true);
    await waitUntil("the motion to come to rest", async () => (await moved(1000)) === 0, 40_000);
    expect(await moved(1500)).toBe(0);
    await touch();
    expect(await waitUntil("the blobs to move again", async () => (await moved(600)) > 0)).toBe(true);
  });
});

describe("dialogs, as shipped", () => {
  let program: Program;
  // The background of every open dialog's panel, and whether it lets through what lies behind.
  const panels = () =>
    program.exec<{ colour: string; alpha: number }[]>(`
      return [...document.querySelectorAll(".modal-panel")].map((p) => {
        const colour = getComputedStyle(p).backgroundColor;
        const parts = colour.match(/[\\d.]+/g).map(Number);
        return { colour, alpha: parts.length > 3 ? parts[3] : 1 };
      });`);
  const key = (init: string) =>
    program.exec(`(document.activeElement ?? document.body).dispatchEvent(new KeyboardEvent("keydown", { ${init}, bubbles: true }));`);

  beforeAll(async () => {
    program = await Program.start([], shippedEnv());
  });
  afterAll(async () => {
    await program?.close();
  });

  it.each(["light", "dark"])("are opaque in the %s theme: the list behind does not show through", async (theme) => {
    await program.exec(`document.documentElement.classList.toggle("dark", ${theme === "dark"})`);
    await program.exec(`document.body.focus()`);
    await key(`key: "?"`);
    await program.waitForSelector('[data-testid="shortcuts-help"]', 5000);
    await program.screenshot(`${process.env.ORVALIX_E2E_KEEP}/shortcuts-${theme}.png`);
    const help = await panels();
    await key(`key: "Escape"`);
    await waitUntil("the shortcuts help to close", async () => (await panels()).length === 0);
    await key(`key: "k", ctrlKey: true`);
    await program.waitForSelector('[data-testid="command-palette"] input', 5000);
    await program.screenshot(`${process.env.ORVALIX_E2E_KEEP}/palette-${theme}.png`);
    const palette = await panels();
    await key(`key: "Escape"`);
    await waitUntil("the palette to close", async () => (await panels()).length === 0);
    expect([...help, ...palette].length).toBe(2);
    for (const p of [...help, ...palette]) expect(p.alpha, p.colour).toBe(1);
  });
});
