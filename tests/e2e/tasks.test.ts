// The tasks page in the real program: quick add, a repeating task completed,
// delete without a question, the status filter, the empty texts, and the
// sidebar's open-task count after every change.
import { afterAll, beforeAll, describe, expect, it } from "vitest";

import { Program, waitUntil } from "./harness";

const ACCOUNT = "tasks-acc";
const ENTER = "\uE007";

describe("tasks page", () => {
  let program: Program;

  beforeAll(async () => {
    program = await Program.start();
    const sql = async (query: string, values: unknown[] = []) => {
      const db = await program.invoke("sql:load", { db: "sqlite:tamsel.db" });
      const done = await program.invoke("sql:execute", { db: db.value, query, values });
      expect(done.ok, done.error).toBe(true);
    };
    await sql("INSERT INTO accounts (id, email, provider, is_active) VALUES ($1, 'me@example.org', 'imap', 1)", [ACCOUNT]);
    const inAMonth = Math.floor(Date.now() / 1000) + 30 * 86_400;
    await sql(
      `INSERT INTO tasks (id, account_id, title, due_date, recurrence_rule) VALUES ('rent', $1, 'Pay rent', $2, '{"type":"monthly","interval":1}')`,
      [ACCOUNT, inAMonth],
    );
    await sql(
      `INSERT INTO threads (id, account_id, subject, snippet, last_message_at, message_count, is_read) VALUES ('t-ann', $1, 'Slides for Friday', 's', $2, 1, 1)`,
      [ACCOUNT, Date.now()],
    );
    await sql("INSERT INTO thread_labels (account_id, thread_id, label_id) VALUES ($1, 't-ann', 'INBOX')", [ACCOUNT]);
    await sql(
      `INSERT INTO messages (id, account_id, thread_id, from_address, from_name, to_addresses, subject, snippet, date, body_html, body_text)
       VALUES ('m-ann', $1, 't-ann', 'ann@example.org', 'Ann', 'me@example.org', 'Slides for Friday', 's', $2, NULL, 'Please send the slides')`,
      [ACCOUNT, Date.now()],
    );
    await program.reload();
    await program.waitUntilReady();
  });
  afterAll(async () => {
    await program?.close();
  });

  const badge = () =>
    program.exec<string>(`
      const nav = document.querySelector('[data-testid="sidebar"] [data-nav="tasks"]');
      const count = nav && nav.querySelector("span.rounded-full");
      return count ? count.textContent : "";`);
  const rows = () =>
    program.exec<[string, string][]>(`
      return [...document.querySelectorAll('[data-page="TasksPage"] [data-testid="task-row"]')]
        .filter((r) => !r.parentElement.closest('[data-testid="task-row"]'))
        .map((r) => [r.querySelector('[data-testid="task-title"]').textContent, r.dataset.completed]);`);
  const waitForRows = (what: string, expected: [string, string][]) =>
    waitUntil(what, async () => JSON.stringify(await rows()) === JSON.stringify(expected), 10_000);
  const waitForBadge = (expected: string) => waitUntil(`the sidebar count ${expected || "gone"}`, async () => (await badge()) === expected, 10_000);
  const clickInRow = (title: string, control: string) =>
    program.exec(
      `const row = [...document.querySelectorAll('[data-testid="task-row"]')].find((r) => r.querySelector('[data-testid="task-title"]').textContent === arguments[0]);
       row.querySelector(arguments[1]).click();`,
      title,
      `[data-testid="${control}"]`,
    );
  // A click on the <option>, as a user's choice: WebKit sets it and fires
  // "input" and then "change" before the click returns, so the select shows
  // the choice at once.
  const chooseStatus = async (value: string) => {
    await program.click(`[data-testid="tasks-status"] option[value="${value}"]`);
    expect(await program.exec<string>(`return document.querySelector('[data-testid="tasks-status"]').value`)).toBe(value);
  };
  // The rows in either order where they may tie (one creation second).
  const waitForRowsInAnyOrder = (what: string, expected: [string, string][]) =>
    waitUntil(what, async () => JSON.stringify((await rows()).sort()) === JSON.stringify([...expected].sort()), 10_000);

  it("follows each change in the list and in the sidebar count", async () => {
    await waitForBadge("1");
    await program.click('[data-testid="sidebar"] [data-nav="tasks"]');
    await program.waitForSelector('[data-page="TasksPage"]');
    await waitForRows("the seeded task", [["Pay rent", "0"]]);

    await program.click('[data-testid="task-quick-add"]');
    await program.type('[data-testid="task-quick-add"]', `  Water plants  ${ENTER}`);
    await waitForRows("the added task", [["Water plants", "0"], ["Pay rent", "0"]]);
    expect(
      await program.exec(`const input = document.querySelector('[data-testid="task-quick-add"]'); return [input.value, document.activeElement === input];`),
    ).toEqual(["", true]);
    await waitForBadge("2");

    // The next occurrence is open; the completed one shows under "All".
    await clickInRow("Pay rent", "task-toggle");
    await waitUntil("the next occurrence", async () => (await rows()).filter(([t]) => t === "Pay rent").length === 1);
    await chooseStatus("all");
    await waitForRowsInAnyOrder("both occurrences under All", [["Pay rent", "0"], ["Water plants", "0"], ["Pay rent", "1"]]);
    await waitForBadge("2");
    await chooseStatus("completed");
    await waitForRows("only completed tasks", [["Pay rent", "1"]]);
    await chooseStatus("incomplete");
    await waitForRowsInAnyOrder("the open tasks again", [["Pay rent", "0"], ["Water plants", "0"]]);

    // No question before a delete.
    await program.exec(`window.__asked = 0; window.confirm = () => { window.__asked += 1; return false; };`);
    await clickInRow("Water plants", "task-delete");
    await waitForRows("the list without the deleted task", [["Pay rent", "0"]]);
    expect(await program.exec("return window.__asked")).toBe(0);
    await waitForBadge("1");

    await program.type('[data-testid="tasks-search"]', "no such task");
    await waitUntil("the search's empty text", () => program.exec<boolean>(`return document.body.textContent.includes("Try a different search term")`), 10_000);
    await program.exec(`
      const input = document.querySelector('[data-testid="tasks-search"]');
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, "");
      input.dispatchEvent(new Event("input", { bubbles: true }));`);
    await waitForRows("the list again", [["Pay rent", "0"]]);
    await clickInRow("Pay rent", "task-delete");
    await waitUntil("the empty list's text", () => program.exec<boolean>(`return document.body.textContent.includes("Add a task above or press 't' on any email thread")`), 10_000);
    await waitForBadge("");
  });

  it("the thread's task panel links a task to the conversation, and the key's event opens the proposal dialog", async () => {
    await program.exec(`location.hash = "#/mail/inbox/thread/t-ann"`);
    await program.waitForSelector('[data-thread-view="t-ann"] button[title="Show task panel"]');
    await program.exec(`document.querySelector('[data-thread-view="t-ann"] button[title="Show task panel"]').click()`);
    await waitUntil("the empty panel", () => program.exec<boolean>(`const p = document.querySelector('[data-testid="thread-task-panel"]'); return !!p && p.textContent.includes("No tasks linked to this thread")`), 10_000);
    const input = '[data-testid="thread-task-panel"] [data-testid="task-quick-add"]';
    await program.type(input, `Send the slides${ENTER}`);
    await waitUntil("the linked task", () => program.exec<boolean>(`return document.querySelector('[data-testid="thread-task-panel"]').textContent.includes("Send the slides")`), 10_000);
    await waitForBadge("1");

    // No assistant is set up here: the dialog shows the failure in place of the form.
    await program.exec(`window.dispatchEvent(new CustomEvent("tamsel-extract-task", { detail: { threadId: "t-ann" } }))`);
    await program.waitForSelector('[data-testid="extract-task-dialog"]');
    await waitUntil("the extraction's failure", () => program.exec<boolean>(`const e = document.querySelector('[data-testid="extract-task-error"]'); return !!e && e.textContent.length > 0`), 10_000);
    expect(await program.exec<boolean>(`return !!document.querySelector('[data-testid="extract-title"]')`)).toBe(false);
  });
});
