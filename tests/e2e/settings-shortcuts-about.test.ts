// The Shortcuts and About tabs in the real program: keys pressed on the
// capture buttons as WebDriver types them, a global combination that another
// X client holds, the versions the shell reports and the update check of a
// program built without update endpoints.
import { spawn, type ChildProcessWithoutNullStreams } from "node:child_process";
import { execFileSync } from "node:child_process";
import { join } from "node:path";

import { afterAll, beforeAll, describe, expect, it } from "vitest";

import { Program, freshHome, visibleMainWindow, waitUntil, xdotool } from "./harness";
import { settingsDriver } from "./settingsDriver";

const GRABBER = join(__dirname, "..", "servers", "x11-grab", "grab.py");
// WebDriver's key codes: a modifier stays held until the end of the call.
const SHIFT = "\uE008";
const CTRL = "\uE009";
const ALT = "\uE00A";

let program: Program;

const { stored, enter, text, has } = settingsDriver(() => program);

beforeAll(async () => {
  program = await Program.start([], freshHome());
  await waitUntil("the main window", visibleMainWindow);
});
afterAll(async () => {
  await program?.close();
});

describe("the Shortcuts tab", () => {
  const row = (id: string) => `[data-settings-content="shortcuts"] [data-shortcut-row="${id}"]`;
  const binding = (id: string) => text(`${row(id)} [data-shortcut-binding]`);
  const resetShown = (id: string) => has(`${row(id)} [data-shortcut-reset]`);
  const resetAllShown = () =>
    program.exec<boolean>(
      "return [...document.querySelectorAll('[data-settings-content=shortcuts] button')].some((b) => b.textContent.trim() === 'Reset all')",
    );
  const capture = async (id: string, ...presses: string[]) => {
    await program.click(`${row(id)} [data-shortcut-binding]`);
    expect(await binding(id)).toBe("Press key...");
    for (const keys of presses) await program.type(`${row(id)} [data-shortcut-binding]`, keys);
  };
  const custom = async () => JSON.parse((await stored("custom_shortcuts")) ?? "{}") as Record<string, string>;

  it("keeps capturing through a modifier alone and writes keys by the rules", async () => {
    await enter("shortcuts");
    await capture("nav.next", SHIFT);
    expect(await binding("nav.next")).toBe("Press key...");
    await program.type(`${row("nav.next")} [data-shortcut-binding]`, `${SHIFT}a`);
    await waitUntil("Shift+A", async () => (await binding("nav.next")) === "Shift+A");

    await capture("action.archive", "x");
    await waitUntil("a bare key", async () => (await binding("action.archive")) === "x");
    await capture("action.star", `${CTRL}${ALT}k`);
    await waitUntil("Ctrl+Alt+K", async () => (await binding("action.star")) === "Ctrl+Alt+K");
    await capture("app.syncFolder", `${SHIFT}\uE039`);
    await waitUntil("a named key with a modifier", async () => (await binding("app.syncFolder")) === "Shift+F9");

    await waitUntil("the stored differences", async () => Object.keys(await custom()).length === 4);
    expect(await custom()).toEqual({ "nav.next": "Shift+A", "action.archive": "x", "action.star": "Ctrl+Alt+K", "app.syncFolder": "Shift+F9" });
    expect(await resetShown("nav.next")).toBe(true);
    expect(await resetAllShown()).toBe(true);
  });

  it("drops the reset mark when a binding is pressed back to its default, and Reset all with the last one", async () => {
    await enter("shortcuts");
    await capture("nav.next", "j");
    await waitUntil("j again", async () => (await binding("nav.next")) === "j");
    expect(await resetShown("nav.next")).toBe(false);
    expect(await resetAllShown()).toBe(true);
    await capture("action.archive", "e");
    await capture("action.star", "s");
    await capture("app.syncFolder", "\uE035");
    await waitUntil("every default back", async () => (await binding("app.syncFolder")) === "F5");
    expect(await resetAllShown()).toBe(false);
    await waitUntil("nothing stored", async () => Object.keys(await custom()).length === 0);
  });

  it("brings a two-key default back only by its reset", async () => {
    await enter("shortcuts");
    expect(await binding("nav.goInbox")).toBe("g then i");
    await capture("nav.goInbox", "g");
    await waitUntil("the single g", async () => (await binding("nav.goInbox")) === "g");
    await capture("nav.goInbox", "i");
    await waitUntil("the single i", async () => (await binding("nav.goInbox")) === "i");
    expect(await resetShown("nav.goInbox")).toBe(true);
    expect(await program.exec("return document.querySelector(arguments[0]).title", `${row("nav.goInbox")} [data-shortcut-reset]`)).toBe(
      "Reset to g then i",
    );
    await program.click(`${row("nav.goInbox")} [data-shortcut-reset]`);
    await waitUntil("the sequence back", async () => (await binding("nav.goInbox")) === "g then i");
    expect(await resetAllShown()).toBe(false);
  });

  describe("with a combination another X client holds", () => {
    let grabber: ChildProcessWithoutNullStreams | undefined;
    afterAll(() => {
      grabber?.stdin.end();
      grabber?.kill();
    });

    it("shows the accelerator still in force and the error, and that one still opens the composer", async () => {
      grabber = spawn("/usr/bin/python3", [GRABBER, "k", "ctrl", "alt"]);
      let said = "";
      grabber.stdout.on("data", (d) => (said += d));
      grabber.stderr.on("data", (d) => (said += d));
      await waitUntil("the grab", async () => said.includes("grabbed") || said.includes("refused") || grabber!.exitCode !== null);
      expect(said.trim()).toBe("grabbed");

      await enter("shortcuts");
      const change = '[data-settings-content="shortcuts"] [data-global-shortcut-change]';
      await waitUntil("the registered accelerator", async () => (await text("[data-global-shortcut]")) === "CmdOrCtrl+Shift+M");
      await program.click(change);
      expect(await text(change)).toBe("Press keys...");
      await program.type(change, CTRL);
      expect(await text(change)).toBe("Press keys...");
      await program.type(change, `${CTRL}${ALT}k`);
      await waitUntil("the refusal", () => has("[data-global-shortcut-error]"));
      expect(await text("[data-global-shortcut]")).toBe("CmdOrCtrl+Shift+M");
      expect(await text("[data-global-shortcut-error]")).not.toBe("");
      expect(await stored("global_compose_shortcut")).toBeNull();
      expect(await program.invoke("global-shortcut:is_registered", { shortcut: "CmdOrCtrl+Shift+M" })).toEqual({ ok: true, value: true });

      const composerOpen = () => program.exec<boolean>("return document.querySelector('#app-ready')?.dataset.composer === 'true'");
      expect(await composerOpen()).toBe(false);
      await xdotool("key", "ctrl+shift+m");
      await waitUntil("the composer", composerOpen, 5000);
    });
  });
});

describe("the About tab", () => {
  const info = (label: string) => text(`[data-settings-content="about"] [data-info-row="${label}"] [data-info-value]`);

  it("shows the program's and the engine's versions and the platform", async () => {
    await program.reload();
    await program.waitUntilReady();
    await enter("about");
    const version = (await program.invoke("app:version")).value as string;
    expect(version).toMatch(/^\d+\.\d+\.\d+/);
    await waitUntil("the versions", async () => (await info("WebView version")) !== "...");
    const engine = execFileSync("pkg-config", ["--modversion", "webkit2gtk-4.1"], { encoding: "utf8" }).trim();
    expect(await info("App version")).toBe(version);
    expect(await info("Shell version")).toBe(version);
    expect(await info("WebView version")).toBe(engine);
    expect(await info("Platform")).toBe(process.arch === "x64" ? "Linux (x64)" : `Linux (${process.arch})`);
    expect(await text("[data-about-version]")).toBe(`Version ${version}`);
  });

  const button = (label: string) =>
    program.exec<boolean>(
      "const b = [...document.querySelectorAll('[data-settings-content=about] button')].find((x) => x.textContent.trim() === arguments[0]); if (b) b.click(); return !!b;",
      label,
    );

  it("reports a failed update check as a failure, never as up to date", async () => {
    await enter("about");
    await program.exec(
      "window.__e2eErrors = []; const was = console.error; console.error = (...a) => { window.__e2eErrors.push(a.map(String).join(' ')); was(...a); };",
    );
    expect(await button("Check for Updates")).toBe(true);
    await waitUntil("the check's end", () => has("[data-update-state]"));
    expect(await text("[data-update-state] .text-danger")).toBe("Update check failed");
    expect(await text("[data-update-reason]")).toBe("Updater does not have any endpoints set.");
    expect(await program.exec<string>("return document.querySelector('[data-settings-content=about]').textContent")).not.toContain("Up to date");
    expect(await program.exec<string[]>("return window.__e2eErrors")).toEqual([expect.stringMatching(/^Update check failed:/)]);
  });

  it("asks the shell for the inspector with open_devtools", async () => {
    await enter("about");
    // Every call the page makes on the bridge from now on, with its answer.
    await program.exec(`
      const handler = window.webkit.messageHandlers.orvalix;
      const post = handler.postMessage.bind(handler);
      window.__e2eCalls = [];
      handler.postMessage = (text) => {
        const call = { cmd: JSON.parse(text.slice(text.indexOf("{"))).cmd, settled: null };
        window.__e2eCalls.push(call);
        return post(text).then((r) => { call.settled = "ok"; return r; }, (e) => { call.settled = String(e); throw e; });
      };`);
    expect(await button("Open DevTools")).toBe(true);
    await waitUntil("the answer", () =>
      program.exec<boolean>("return window.__e2eCalls.some((c) => c.cmd === 'open_devtools' && c.settled !== null)"),
    );
    expect(await program.exec("return window.__e2eCalls.filter((c) => c.cmd === 'open_devtools')")).toEqual([{ cmd: "open_devtools", settled: "ok" }]);
  });
});
