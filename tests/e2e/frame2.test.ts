// The application shell in the real program: mail links from a second
// launch, the tray tooltip of the unread count, and the title bar.
import { afterAll, beforeAll, describe, expect, it } from "vitest";

import { Program, sleep, waitUntil } from "./harness";

// Records the page's bridge calls (command and arguments) from now on.
const INSTRUMENT = `
  window.__calls = [];
  if (window.__callsWrapped) return true;
  window.__callsWrapped = true;
  // Held by the page, so the engine keeps handing out this same object.
  const handler = (window.__orvalixHandler = window.webkit.messageHandlers.orvalix);
  const post = handler.postMessage.bind(handler);
  handler.postMessage = (message) => {
    try {
      const { cmd, args } = JSON.parse(message.slice(message.indexOf("{")));
      window.__calls.push([cmd, args]);
    } catch {}
    return post(message);
  };
  return true;`;

const calls = (program: Program, cmd: string) =>
  program.exec<[string, Record<string, unknown>][]>("return (window.__calls || []).filter((c) => c[0] === arguments[0])", cmd);

describe("application shell", () => {
  let program: Program;

  beforeAll(async () => {
    program = await Program.start();
  });
  afterAll(async () => {
    await program?.close();
  });

  it("sets the tray tooltip through set_tray_tooltip when the unread count changes, and only then", async () => {
    await program.exec(INSTRUMENT);
    const sql = async (query: string, values: unknown[] = []) => {
      const db = await program.invoke("sql:load", { db: "sqlite:tamsel.db" });
      const done = await program.invoke("sql:execute", { db: db.value, query, values });
      expect(done.ok, done.error).toBe(true);
    };
    await sql("INSERT INTO accounts (id, email, provider) VALUES ('acc-e2e', 'me@example.org', 'imap')");
    for (const id of ["t1", "t2"]) {
      await sql("INSERT INTO threads (id, account_id, subject, is_read) VALUES ($1, 'acc-e2e', 's', 0)", [id]);
      await sql("INSERT INTO thread_labels (account_id, thread_id, label_id) VALUES ('acc-e2e', $1, 'INBOX')", [id]);
    }
    const syncDone = () => program.exec(`window.dispatchEvent(new Event("tamsel-sync-done"))`);
    await syncDone();
    await waitUntil("the tooltip call", async () => (await calls(program, "set_tray_tooltip")).length > 0, 10_000);
    await syncDone();
    await syncDone();
    await sleep(1000);
    expect(await calls(program, "set_tray_tooltip")).toEqual([["set_tray_tooltip", { tooltip: "Orvalix - 2 unread" }]]);
  });

  it("opens the composer once for the mailto argument of a second launch", async () => {
    await program.exec(INSTRUMENT);
    const { code } = await program.secondLaunch(["--hidden", "mailto:ann@example.org?subject=Hello%20there&body=a%20%3Cb%3E"]);
    expect(code).toBe(0);
    await program.waitForSelector('#app-ready[data-composer-to="ann@example.org"]', 10_000);
    await sleep(1000);
    // One link, one composer: the main window is brought forward once for it.
    const shows = (await calls(program, "window:show")).filter(([, args]) => args.label === "main");
    expect(shows).toHaveLength(1);
  });

  it("draws the title bar with its window buttons, the sidebar and no offline banner", async () => {
    const shape = await program.exec<{ bar: number; buttons: string[]; sidebar: boolean; offline: boolean }>(`
      const bar = document.querySelector('[data-testid="title-bar"]');
      return {
        bar: bar ? Math.round(bar.getBoundingClientRect().height) : 0,
        buttons: bar ? [...bar.querySelectorAll("button")].map((b) => b.title) : [],
        sidebar: !!document.querySelector('[data-testid="sidebar"] [data-nav="inbox"]'),
        offline: document.body.textContent.includes("You're offline"),
      };`);
    expect(shape).toEqual({ bar: 36, buttons: ["Minimize", "Maximize", "Close"], sidebar: true, offline: false });
  });

  it("toggles the shortcuts help with ? and the palette with Control and K", async () => {
    await program.exec(`document.body.focus(); window.dispatchEvent(new KeyboardEvent("keydown", { key: "?", bubbles: true }));`);
    await program.waitForSelector('[data-testid="shortcuts-help"]', 5000);
    await program.exec(`window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));`);
    await program.exec(`window.dispatchEvent(new KeyboardEvent("keydown", { key: "k", ctrlKey: true, bubbles: true }));`);
    await program.waitForSelector('[data-testid="command-palette"] input[placeholder="Type a command..."]', 5000);
  });
});
