// The settings page in the real program: defaults of a fresh database, the
// load's reading of stored values, the writes, launch at login through the
// autostart entry, the sidebar editor, and secrets kept out of the page.
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";

import { freshHome, Program, waitUntil } from "./harness";
import { settingsDriver } from "./settingsDriver";

const AUTOSTART = ".config/autostart/com.orvalix.orvalix.desktop";

describe("settings page", () => {
  let program: Program;
  let home: string;

  const db = async () => (await program.invoke("sql:load", { db: "sqlite:tamsel.db" })).value;
  const sql = async (query: string, values: unknown[] = []) => {
    const done = await program.invoke("sql:execute", { db: await db(), query, values });
    expect(done.ok, done.error).toBe(true);
  };
  const { stored, enter, rows: rowsOf } = settingsDriver(() => program);
  const selectValue = (label: string) =>
    program.exec<string>("return document.querySelector(`select[aria-label=\"${arguments[0]}\"]`).value", label);
  const switchOn = (label: string) =>
    program.exec<string | null>(
      "const s = [...document.querySelectorAll('[data-settings-content]:not([hidden]) [role=switch]')].find((e) => e.getAttribute('aria-label') === arguments[0]); return s ? s.getAttribute('aria-checked') : null",
      label,
    );
  const clickSwitch = (label: string) => program.click(`[data-settings-content]:not([hidden]) [role="switch"][aria-label="${label}"]`);

  const clickText = (scope: string, text: string) =>
    program.exec(
      "const b = [...document.querySelectorAll(arguments[0] + ' button')].find((e) => e.textContent.trim() === arguments[1]); if (!b) throw new Error('no button ' + arguments[1]); b.click();",
      scope,
      text,
    );

  beforeAll(async () => {
    const env = freshHome();
    home = env.HOME as string;
    program = await Program.start([], env);
  });
  afterAll(async () => {
    await program?.close();
  });

  it("shows every default on a fresh database", async () => {
    await enter("general");
    const general: [string, string][] = [
      ["Theme", "system"],
      ["Reading pane", "right"],
      ["Email density", "default"],
      ["Font size", "default"],
      ["Inbox view mode", "unified"],
      ["Max cache size", "500"],
    ];
    for (const [label, value] of general) expect(await selectValue(label), label).toBe(value);
    expect(await switchOn("Reduce motion")).toBe("false");
    expect(await switchOn("Block remote images")).toBe("true");
    expect(await switchOn("Launch at login")).toBe("false");
    expect(await program.exec("return document.querySelector('[role=radio][aria-checked=true]').title")).toBe("Indigo");
    expect(await program.exec("return document.body.textContent.includes('Phishing link detection')")).toBe(false);

    await enter("notifications");
    expect(await switchOn("Enable notifications")).toBe("true");
    expect(await switchOn("Smart notifications")).toBe("true");
    expect(
      await program.exec("return [...document.querySelectorAll('[data-settings-content=notifications] [aria-pressed=true]')].map((b) => b.textContent)"),
    ).toEqual(["Primary"]);

    await enter("composing");
    for (const [label, value] of [
      ["Undo send delay", "5"],
      ["Default reply action", "reply"],
      ["Mark as read", "instant"],
    ])
      expect(await selectValue(label), label).toBe(value);
    expect(await switchOn("Send and archive")).toBe("false");
  });

  it("shows the default for a value a key does not accept, and on for any switch value but \"false\"", async () => {
    await sql(
      "INSERT OR REPLACE INTO settings (key, value) VALUES ('undo_send_delay_seconds', '7'), ('attachment_cache_max_mb', 'lots'), ('notifications_enabled', 'no'), ('font_size', 'huge'), ('reading_pane_position', 'left'), ('default_reply_mode', 'all')",
    );
    // The interface keys are read once, when the window starts.
    await program.reload();
    await program.waitUntilReady();
    await enter("general");
    expect(await selectValue("Font size")).toBe("default");
    expect(await selectValue("Reading pane")).toBe("right");
    await enter("composing");
    expect(await selectValue("Default reply action")).toBe("reply");
    expect(await selectValue("Undo send delay")).toBe("5");
    await enter("general");
    expect(await selectValue("Max cache size")).toBe("500");
    await enter("notifications");
    expect(await switchOn("Enable notifications")).toBe("true");
    await clickSwitch("Enable notifications");
    await waitUntil("the first write", async () => (await stored("notifications_enabled")) === "false");
    await clickSwitch("Enable notifications");
    await waitUntil("the second write", async () => (await stored("notifications_enabled")) === "true");
  });

  it("changes the document at once for the interface keys", async () => {
    await enter("general");
    await program.click('select[aria-label="Theme"] option[value="dark"]');
    await waitUntil("the dark class", () => program.exec<boolean>("return document.documentElement.classList.contains('dark')"));
    await waitUntil("theme stored", async () => (await stored("theme")) === "dark");
    await program.click('select[aria-label="Font size"] option[value="xlarge"]');
    await waitUntil("the font scale", () => program.exec<boolean>("return document.documentElement.classList.contains('font-scale-xlarge')"));
    await clickSwitch("Reduce motion");
    await waitUntil("reduced motion", () => program.exec<boolean>("return document.documentElement.classList.contains('reduce-motion')"));
    await program.click('[role="radio"][title="Rose"]');
    await waitUntil("the accent", () => program.exec<boolean>("return document.documentElement.style.getPropertyValue('--color-accent') !== ''"));
    expect(await stored("color_theme")).toBe("rose");
  });

  it("shows General, selected, for a tab no tab has", async () => {
    await program.exec("location.hash = '#/settings/unknown'");
    await program.waitForSelector('[data-settings-content="general"]:not([hidden])');
    expect(await program.exec("return document.querySelector('[data-settings-tab=general]').getAttribute('aria-current')")).toBe("page");
  });

  it("keeps an editor's unsaved text across tab changes", async () => {
    await enter("notifications");
    await program.type('input[aria-label="VIP sender address"]', "half typed");
    await program.click('[data-settings-tab="composing"]');
    await program.waitForSelector('[data-settings-content="composing"]:not([hidden])');
    await program.click('[data-settings-tab="notifications"]');
    await program.waitForSelector('[data-settings-content="notifications"]:not([hidden])');
    expect(await program.exec("return document.querySelector('input[aria-label=\"VIP sender address\"]').value")).toBe("half typed");
  });

  it("turns launch at login on and off through the autostart entry", async () => {
    await enter("general");
    await clickSwitch("Launch at login");
    await waitUntil("the switch on", async () => (await switchOn("Launch at login")) === "true");
    const entry = readFileSync(join(home, AUTOSTART), "utf8");
    expect(entry).toMatch(/^Exec=.*--hidden/m);
    await enter("general");
    expect(await switchOn("Launch at login")).toBe("true");
    await clickSwitch("Launch at login");
    await waitUntil("the switch off", async () => (await switchOn("Launch at login")) === "false");
    expect(existsSync(join(home, AUTOSTART))).toBe(false);
  });

  it("leaves launch at login off and logs when the entry cannot be written", async () => {
    const folder = join(home, ".config/autostart");
    rmSync(folder, { recursive: true, force: true });
    mkdirSync(join(home, ".config"), { recursive: true });
    writeFileSync(folder, "not a folder");
    try {
      await enter("general");
      // The page logs its failures to the console.
      await program.exec(`
        window.__errors = [];
        const previous = console.error.bind(console);
        console.error = (...args) => { window.__errors.push(args.map(String).join(" ")); previous(...args); };`);
      await clickSwitch("Launch at login");
      await waitUntil("the log line", () =>
        program.exec<boolean>("return window.__errors.some((line) => line.startsWith('Failed to toggle autostart:'))"),
      );
      expect(await switchOn("Launch at login")).toBe("false");
    } finally {
      rmSync(folder, { force: true });
    }
  });

  it("edits the sidebar list", async () => {
    await enter("general");
    const resetShown = () => program.exec<boolean>("return document.body.textContent.includes('Reset to defaults')");
    expect(await resetShown()).toBe(false);
    await clickSwitch("Spam");
    await waitUntil("the list stored", async () => (await stored("sidebar_nav_config")) !== null);
    const list = JSON.parse((await stored("sidebar_nav_config")) as string) as { id: string; visible: boolean }[];
    expect(list).toHaveLength(15);
    expect(list.find((e) => e.id === "spam")?.visible).toBe(false);
    expect(await resetShown()).toBe(true);
    expect(await program.exec("return document.querySelector('[data-nav-row=inbox] [role=switch]').disabled")).toBe(true);
    await program.click('[data-nav-row="inbox"] button[title="Move down"]');
    await waitUntil("inbox moved", async () => JSON.parse((await stored("sidebar_nav_config")) as string)[1].id === "inbox");
    await program.exec("[...document.querySelectorAll('[data-sidebar-nav-settings] button')].find((b) => b.textContent === 'Reset to defaults').click()");
    await waitUntil("the full list stored", async () => {
      const saved = JSON.parse((await stored("sidebar_nav_config")) as string) as { id: string; visible: boolean }[];
      return saved.length === 15 && saved[0].id === "inbox" && saved.every((e) => e.visible);
    });
  });

  it("keeps a stored secret out of every field, the page and the log", async () => {
    // Saved on the AI tab, as a user saves a key.
    const enciphered = "sk-e2e-enciphered-4711";
    const AI = '[data-settings-content="ai"]';
    await enter("ai");
    await program.click(`${AI} select[aria-label="AI Provider"] option[value="openai"]`);
    await program.type(`${AI} input[type="password"]`, enciphered);
    await clickText(AI, "Save Key");
    await waitUntil("the stored key", async () => (await stored("openai_api_key")) !== null);
    expect(await stored("openai_api_key")).not.toContain(enciphered);
    // Stored in clear, as an older version kept it: the page must not show
    // it either.
    const clear = "sk-e2e-in-clear-0815";
    await sql("INSERT OR REPLACE INTO settings (key, value) VALUES ('claude_api_key', $1)", [clear]);
    for (const tab of ["general", "notifications", "composing", "ai", "accounts"]) await enter(tab);
    const html = await program.exec<string>("return document.documentElement.outerHTML");
    const fields = await program.exec<string[]>("return [...document.querySelectorAll('input, textarea')].map((e) => e.value)");
    for (const secret of [enciphered, clear]) {
      expect(html).not.toContain(secret);
      expect(fields.join("\n")).not.toContain(secret);
      expect(program.logText()).not.toContain(secret);
    }
  });

  const COMPOSING = '[data-settings-content="composing"]';
  // The composing tab's lower controls can sit under the window's own
  // overlays at this window size, where a pointer click would be refused.
  const jsClick = (selector: string) => program.exec("document.querySelector(arguments[0]).click()", selector);

  it("edits signatures: one default, HTML source saved as typed", async () => {
    await sql("INSERT INTO accounts (id, email, provider) VALUES ('acc-set', 'me@example.test', 'imap')");
    await program.reload();
    await program.waitUntilReady();
    await enter("composing");
    for (const name of ["One", "Two"]) {
      await clickText(COMPOSING, "+ Add signature");
      await program.type('[data-signature-form] input[placeholder="Signature name"]', name);
      await program.exec("document.querySelector('[data-signature-form] input[type=checkbox]').click()");
      await clickText("[data-signature-form]", "Save");
      await program.waitForSelector(`[data-signature-row="${name}"]`);
    }
    expect(await rowsOf("SELECT name FROM signatures WHERE is_default = 1")).toEqual([["Two"]]);
    expect(await program.exec("return [...document.querySelectorAll('[data-signature-row]')].filter((r) => r.textContent.includes('Default')).map((r) => r.dataset.signatureRow)")).toEqual(["Two"]);

    const html = '<p>Hi <b>there</b></p><div class="x">y</div>';
    await clickText(COMPOSING, "+ Add signature");
    await program.type('[data-signature-form] input[placeholder="Signature name"]', "Source");
    await jsClick('[data-signature-form] button[title="Edit HTML source"]');
    await program.type('[data-signature-form] textarea[aria-label="HTML source"]', html);
    await clickText("[data-signature-form]", "Save");
    await program.waitForSelector('[data-signature-row="Source"]');
    expect(await rowsOf("SELECT body_html FROM signatures WHERE name = 'Source'")).toEqual([[html]]);
  });

  it("edits templates: a blank subject stores none, a variable lands at the cursor, deleting the open one closes the form", async () => {
    await enter("composing");
    await clickText(COMPOSING, "+ Add template");
    await program.type('[data-template-form] input[placeholder="Template name"]', "Thanks");
    await program.type('[data-template-form] input[placeholder="Subject (optional)"]', "   ");
    await program.type("[data-template-form] [data-settings-editor]", "Dear ,");
    // The cursor goes back before the comma.
    await program.exec(`
      const editor = document.querySelector("[data-template-form] [data-settings-editor]");
      const text = editor.querySelector("p").firstChild;
      const range = document.createRange();
      range.setStart(text, 5);
      range.collapse(true);
      const selection = window.getSelection();
      selection.removeAllRanges();
      selection.addRange(range);`);
    await clickText("[data-template-form]", "Insert variable");
    await jsClick('[data-template-form] [data-variable="{{first_name}}"]');
    await clickText("[data-template-form]", "Save");
    await program.waitForSelector('[data-template-row="Thanks"]');
    expect(await rowsOf("SELECT subject, shortcut, body_html FROM templates WHERE name = 'Thanks'")).toEqual([[null, null, "<p>Dear {{first_name}},</p>"]]);

    await jsClick('[data-template-row="Thanks"] button[title="Edit"]');
    await waitUntil("the form open", () => program.exec<boolean>("return !document.querySelector('[data-template-form]').hidden"));
    await jsClick('[data-template-row="Thanks"] button[title="Delete"]');
    await waitUntil("the form closed", () => program.exec<boolean>("return document.querySelector('[data-template-form]').hidden"));
    expect(await rowsOf("SELECT id FROM templates WHERE name = 'Thanks'")).toEqual([]);
  });

  it("shows the cache size, then clears the cache and its files", async () => {
    const folder = join(program.dataFolder(), "attachment_cache");
    mkdirSync(folder, { recursive: true });
    const file = join(folder, "cached-e2e");
    writeFileSync(file, Buffer.alloc(1024));
    await sql("INSERT INTO threads (id, account_id, subject) VALUES ('t-cache', 'acc-set', 's')");
    await sql("INSERT INTO messages (id, account_id, thread_id, date) VALUES ('m-cache', 'acc-set', 't-cache', 0)");
    await sql(
      "INSERT INTO attachments (id, message_id, account_id, local_path, cached_at, cache_size) VALUES ('a-cache', 'm-cache', 'acc-set', 'attachment_cache/cached-e2e', 1, 3407872)",
    );
    await enter("general");
    const storage = '[data-settings-content="general"] [data-cache-size]';
    await waitUntil("the size", () => program.exec<boolean>("return document.querySelector(arguments[0]).textContent === '3.3 MB used'", storage));
    await clickText('[data-settings-content="general"]', "Clear Cache");
    await waitUntil("the cleared size", () => program.exec<boolean>("return document.querySelector(arguments[0]).textContent === '0 MB used'", storage));
    expect(existsSync(file)).toBe(false);
    expect(await rowsOf("SELECT cached_at, cache_size FROM attachments WHERE id = 'a-cache'")).toEqual([[null, null]]);
  });

  it("filters notifications by category and keeps VIP senders trimmed and lower-cased", async () => {
    await enter("notifications");
    const NOTIFY = '[data-settings-content="notifications"]';
    await clickText(NOTIFY, "Primary");
    await waitUntil("the empty set", async () => (await stored("notify_categories")) === "");
    await program.type(`${NOTIFY} input[aria-label="VIP sender address"]`, "  Boss@Example.TEST  ");
    await clickText(NOTIFY, "Add");
    await program.waitForSelector(`${NOTIFY} [data-vip-row="boss@example.test"]`);
    expect(await rowsOf("SELECT email_address FROM notification_vips WHERE account_id = 'acc-set'")).toEqual([["boss@example.test"]]);

    await clickSwitch("Smart notifications");
    await waitUntil("smart off", async () => (await stored("smart_notifications")) === "false");
    expect(await program.exec("return !!document.querySelector(arguments[0] + ' [data-vip-row], ' + arguments[0] + ' [aria-pressed]')", NOTIFY)).toBe(false);
    expect(await stored("notify_categories")).toBe("");
    expect(await rowsOf("SELECT email_address FROM notification_vips")).toEqual([["boss@example.test"]]);
  });
});
