// The page frame in the real program: splash first, the start-up chain, the
// mount behind the splash, the fade, one close_splashscreen, no policy
// violation while the pages and their lazy chunks load, and the booted frame
// in the light and the dark theme.
import { copyFileSync, mkdirSync, readFileSync } from "node:fs";
import { join } from "node:path";

import { afterAll, beforeAll, describe, expect, it } from "vitest";

import { Program, waitUntil } from "./harness";

const resultsDir = () => {
  const dir = process.env.ORVALIX_E2E_KEEP ?? join(process.env.ORVALIX_E2E_WORK ?? "/tmp", "results");
  mkdirSync(dir, { recursive: true });
  return dir;
};

// Counts the page's bridge calls by command and collects policy violations,
// from now on in this page.
const INSTRUMENT = `
  window.__frameCalls = {};
  window.__violations = [];
  document.addEventListener("securitypolicyviolation", (e) => window.__violations.push(e.violatedDirective + " " + e.blockedURI));
  const handler = window.webkit.messageHandlers.orvalix;
  const post = handler.postMessage.bind(handler);
  handler.postMessage = (message) => {
    try {
      const cmd = JSON.parse(message.slice(message.indexOf("{"))).cmd;
      window.__frameCalls[cmd] = (window.__frameCalls[cmd] || 0) + 1;
    } catch {}
    return post(message);
  };
  return typeof window.__frameCalls;`;

interface Boot {
  splash: { present: boolean; opacity: string; covers: boolean; z: string };
  mounted: boolean;
}

async function bootSnapshot(program: Program): Promise<Boot> {
  return program.exec<Boot>(`
    const s = document.getElementById("initial-splash");
    const r = s ? s.getBoundingClientRect() : null;
    return {
      splash: {
        present: !!s,
        opacity: s ? getComputedStyle(s).opacity : "",
        covers: !!r && r.width >= innerWidth && r.height >= innerHeight,
        z: s ? getComputedStyle(s).zIndex : "",
      },
      mounted: !!document.getElementById("app-ready"),
    };`);
}

describe("page frame", () => {
  let program: Program;

  beforeAll(async () => {
    program = await Program.start();
  });
  afterAll(async () => {
    await program?.close();
  });

  it("shows the splash over the page until the chain has run, then mounts, fades it and asks the host once", async () => {
    await program.reload();
    expect(await program.exec<string>(INSTRUMENT)).toBe("object");
    const first = await bootSnapshot(program);
    expect(first.splash).toEqual({ present: true, opacity: "1", covers: true, z: "999999" });
    expect(first.mounted).toBe(false);

    await program.waitForSelector("#app-ready");
    // Removed 450 ms after the fade starts; seen either fading or gone.
    // The fade starts right after the mount; under load the first look may
    // come a moment before it.
    await waitUntil(
      "the splash to fade",
      async () => {
        const fading = await bootSnapshot(program);
        return fading.splash.present === false || fading.splash.opacity !== "1";
      },
      2000,
    );
    await waitUntil("the splash to leave", async () => !(await bootSnapshot(program)).splash.present, 5000);
    expect(await program.exec<string[]>("return [...document.body.children].map((e) => e.id)")).toEqual(["root"]);

    // Nothing else calls it later: give late callers time to show up.
    await new Promise((r) => setTimeout(r, 1500));
    expect(await program.exec<Record<string, number>>("return window.__frameCalls")).toMatchObject({ close_splashscreen: 1 });
    expect(await program.exec<string[]>("return window.__violations")).toEqual([]);
  });

  it("loads every lazy page without a policy violation", async () => {
    await program.exec(INSTRUMENT);
    const pages: [string, string][] = [
      ["settings/general", "SettingsPage"],
      ["calendar", "CalendarPage"],
      ["help/getting-started", "HelpPage"],
      ["attachments", "AttachmentLibrary"],
      ["tasks", "TasksPage"],
      ["backup", "BackupDashboard"],
      ["archives", "ArchiveViewer"],
      ["label/folder-Receipts%2F2024", "MailLayout"],
    ];
    for (const [path, page] of pages) {
      await program.exec("location.hash = arguments[0]", `#/${path}`);
      // A page that is built marks itself data-page; one still to come, data-placeholder-page.
      await program.waitForSelector(`[data-page="${page}"], [data-placeholder-page="${page}"]`, 10_000);
    }
    expect(await program.exec<string>("return document.querySelector('[data-page=MailLayout]').dataset.view")).toBe(
      "folder-Receipts/2024",
    );
    expect(await program.exec<string[]>("return window.__violations")).toEqual([]);
  });

  it("saves the booted frame in the light and the dark theme", async () => {
    const dir = resultsDir();
    for (const theme of ["light", "dark"] as const) {
      const set = await program.invoke("sql:execute", {
        db: "sqlite:tamsel.db",
        query: "INSERT INTO settings (key, value) VALUES ($1, $2) ON CONFLICT (key) DO UPDATE SET value = excluded.value",
        values: ["theme", theme],
      });
      expect(set.ok).toBe(true);
      await program.exec("location.hash = '#/mail/inbox'");
      await program.reload();
      await program.waitForSelector("#app-ready");
      await waitUntil("the splash to leave", async () => !(await bootSnapshot(program)).splash.present, 5000);
      expect(await program.exec<boolean>("return document.documentElement.classList.contains('dark')")).toBe(theme === "dark");
      const file = join(dir, `frame-${theme}.png`);
      await program.screenshot(file);
      expect(readFileSync(file).subarray(1, 4).toString()).toBe("PNG");
      if (process.env.ORVALIX_E2E_WORK && !file.startsWith(process.env.ORVALIX_E2E_WORK)) {
        copyFileSync(file, join(process.env.ORVALIX_E2E_WORK, `frame-${theme}.png`));
      }
    }
  });
});
