import { afterAll, beforeAll, describe, expect, it } from "vitest";

import {
  Program,
  chooseTrayMenuItem,
  doubleClickTrayIcon,
  freshHome,
  launch,
  programPath,
  sleep,
  visibleMainWindow,
  waitUntil,
  xdotool,
} from "./harness";

describe("a running program", () => {
  let program: Program;

  beforeAll(async () => {
    program = await Program.start();
    await program.recordEvents();
  });
  afterAll(async () => {
    await program?.close();
  });

  it("hides the main window on close and lives on in the tray", async () => {
    const id = await waitUntil("the main window", visibleMainWindow);
    await xdotool("windowactivate", "--sync", id);
    await xdotool("key", "alt+F4");
    await waitUntil("the window to hide", async () => !(await visibleMainWindow()));
    // The page keeps running behind the hidden window.
    expect(await program.exec<boolean>("return document.querySelector('#app-ready') !== null")).toBe(true);

    await chooseTrayMenuItem(1); // "Show Orvalix"
    await waitUntil("the window to come back", visibleMainWindow);
  });

  it("shows the window again on a double click on the tray icon", async () => {
    await program.invoke("window:close");
    await waitUntil("the window to hide", async () => !(await visibleMainWindow()));
    await doubleClickTrayIcon();
    await waitUntil("the window to come back", visibleMainWindow);
  });

  it("sends tray-check-mail from the tray menu, also while hidden", async () => {
    await program.invoke("window:close");
    await waitUntil("the window to hide", async () => !(await visibleMainWindow()));
    await chooseTrayMenuItem(2); // "Check for Mail"
    await waitUntil("tray-check-mail", async () =>
      (await program.events()).some(([name, payload]) => name === "tray-check-mail" && payload === null));
  });

  it("takes a second launch's whole argument list and brings the window forward", async () => {
    const second = await program.secondLaunch(["--hidden", "mailto:a@b.test"]);
    expect(second.code).toBe(0);
    const event = await waitUntil("single-instance-args", async () =>
      (await program.events()).find(([name]) => name === "single-instance-args"));
    expect(event[1]).toEqual([programPath(), "--hidden", "mailto:a@b.test"]);
    await waitUntil("the window to be shown", visibleMainWindow);
  });

  it("refuses facility commands to a window whose label matches no pattern", async () => {
    expect(await program.invoke("webview:create_webview_window", { label: "stray", url: "index.html", title: "Stray" }))
      .toEqual({ ok: true, value: null });
    expect(await program.invoke("webview:create_webview_window", { label: "stray", url: "index.html" })).toEqual({
      ok: false,
      error: "a window with the label `stray` already exists",
    });
    const main = await program.currentHandle();
    const handles = await waitUntil("the new window's handle", async () => {
      const all = await program.windowHandles();
      return all.length > 1 ? all : undefined;
    });
    const stray = handles.find((h) => h !== main)!;
    await program.switchTo(stray);
    await program.waitForSelector("#app-ready");
    expect(await program.exec("return window.__ORVALIX__.label")).toBe("stray");
    expect(await program.invoke("window:is_maximized")).toEqual({
      ok: false,
      error: "Command window:is_maximized not allowed by ACL",
    });
    // The program's own commands are not governed by the capability table.
    expect(await program.invoke("set_tray_tooltip", { tooltip: "" })).toEqual({ ok: true, value: null });
    await program.invoke("window:close", { label: "stray" }).catch(() => undefined);
    await program.switchTo(main);
  });
});

describe("a hidden start", () => {
  it("keeps the main window in the tray after close_splashscreen", async () => {
    const program = await Program.start(["--hidden"]);
    try {
      expect(await program.invoke("close_splashscreen")).toEqual({ ok: true, value: null });
      await sleep(500);
      expect(await visibleMainWindow()).toBeUndefined();
    } finally {
      await program.close();
    }
  });

  it("shows the main window on close_splashscreen otherwise", async () => {
    const program = await Program.start([]);
    try {
      await program.invoke("window:close");
      await waitUntil("the window to hide", async () => !(await visibleMainWindow()));
      expect(await program.invoke("close_splashscreen")).toEqual({ ok: true, value: null });
      await waitUntil("the window to be shown", visibleMainWindow);
    } finally {
      await program.close();
    }
  });
});

describe("a start that cannot go on", () => {
  it("ends with exit code 101 when there is no display", async () => {
    const env = { ...freshHome(), DISPLAY: "", WAYLAND_DISPLAY: "" };
    const { exited } = launch([], env);
    expect(await exited).toBe(101);
  });
});

describe("Quit", () => {
  it("ends the process with exit code 0", async () => {
    const { exited } = launch([], freshHome());
    await waitUntil("the main window", visibleMainWindow);
    await chooseTrayMenuItem(3);
    expect(await exited).toBe(0);
  });
});
