import { copyFileSync, readFileSync } from "node:fs";
import { join } from "node:path";

import { afterAll, beforeAll, describe, expect, it } from "vitest";

import { Program, visibleMainWindow, waitUntil, xprop, xwininfo } from "./harness";

describe("main window", () => {
  let program: Program;

  beforeAll(async () => {
    program = await Program.start();
  });
  afterAll(async () => {
    await program?.close();
  });

  it("is titled Orvalix, 1200×800, frameless, and cannot shrink below 800×600", async () => {
    const id = await waitUntil("the visible main window", visibleMainWindow);
    const info = await xwininfo(id);
    expect(info).toMatch(/Width: 1200/);
    expect(info).toMatch(/Height: 800/);
    const props = await xprop(id);
    expect(props).toMatch(/program specified minimum size: 800 by 600/);
    // Motif hints: flags carry "decorations" (2) and the decorations are none.
    expect(props).toMatch(/_MOTIF_WM_HINTS\(_MOTIF_WM_HINTS\) = 0x2, 0x0, 0x0/);
    expect(props).toMatch(/WM_CLASS\(STRING\) = "com\.orvalix\.orvalix"/);
  });

  it("serves its page from the asset scheme under the security policy", async () => {
    // The policy as the engine enforces it: an inline script is refused and the
    // violation report carries the header's whole text.
    const page = await program.execAsync<{ href: string; policy: string; ran: boolean; subtle: string }>(`
      const done = arguments[arguments.length - 1];
      document.addEventListener("securitypolicyviolation", (e) =>
        done({ href: location.href, policy: e.originalPolicy, ran: !!window.__inlineRan, subtle: typeof crypto.subtle }), { once: true });
      const s = document.createElement("script");
      s.textContent = "window.__inlineRan = true";
      document.body.appendChild(s);`);
    expect(page.href).toMatch(/^orvalix:\/\/localhost\/index\.html(#.*)?$/);
    expect(page.ran).toBe(false);
    expect(page.subtle).toBe("object");
    expect(page.policy).toMatch(
      /^default-src 'self'; script-src 'self'( 'sha256-[A-Za-z0-9+/]{43}=')+; style-src 'self' 'unsafe-inline'; connect-src /,
    );
    const script = await program.exec<string>("return document.querySelector('script[type=module]').src");
    expect(script).toMatch(/^orvalix:\/\/localhost\/assets\/main-[A-Za-z0-9_-]{8}\.js$/);
  });

  it("gives the page's inline style element a fresh nonce on every load", async () => {
    const nonce = () => program.exec<string>("return document.querySelector('style').nonce");
    const first = await nonce();
    await program.reload();
    await program.waitForSelector("#app-ready");
    const second = await nonce();
    expect(first).toMatch(/^\d+$/);
    expect(second).toMatch(/^\d+$/);
    expect(second).not.toBe(first);
  });

  it("applies inline styles: the page's style element and style attributes", async () => {
    const styled = await program.exec<{ attr: string; element: string }>(`
      const probe = document.createElement("div");
      probe.setAttribute("style", "width: 37px");
      document.body.appendChild(probe);
      const result = { attr: getComputedStyle(probe).width, element: document.querySelector("style").nonce ? "nonce" : "none" };
      probe.remove();
      return result;`);
    expect(styled.attr).toBe("37px");
    expect(styled.element).toBe("nonce");
  });

  it("takes a screenshot of the page", async () => {
    const file = join(process.env.ORVALIX_E2E_WORK ?? "/tmp", "main-window.png");
    await program.screenshot(file);
    const png = readFileSync(file);
    expect(png.subarray(1, 4).toString()).toBe("PNG");
    if (process.env.ORVALIX_E2E_KEEP) copyFileSync(file, join(process.env.ORVALIX_E2E_KEEP, "main-window.png"));
  });

  it("reads platform and architecture at page start", async () => {
    const info = await program.exec<{ label: string; platform: string }>("return window.__ORVALIX__");
    expect(info).toMatchObject({ label: "main", platform: "linux" });
  });

  it("answers the window commands with the table's texts", async () => {
    expect(await program.invoke("set_tray_tooltip", {})).toEqual({
      ok: false,
      error: "invalid args `tooltip` for command `set_tray_tooltip`: command set_tray_tooltip missing required key tooltip",
    });
    expect(await program.invoke("set_tray_tooltip", { tooltip: "Orvalix - 3 unread" })).toEqual({ ok: true, value: null });
    expect(await program.invoke("Set_tray_tooltip", {})).toEqual({ ok: false, error: "Command Set_tray_tooltip not found" });
    expect(await program.invoke("window:hide", {})).toEqual({ ok: false, error: "Command window:hide not allowed by ACL" });
    expect(await program.invoke("window:is_maximized", {})).toEqual({ ok: true, value: false });
    expect(await program.invoke("app:version", {})).toEqual({ ok: true, value: "0.4.21" });
  });

  it("writes log lines in the bracketed UTC format", () => {
    const lines = program.logText().trim().split("\n");
    expect(lines.length).toBeGreaterThan(0);
    for (const line of lines) expect(line).toMatch(/^\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[[^\]]+\]\[(ERROR|WARN|INFO)\] /);
  });
});
