// The Mail Rules and People tabs in the real program, on an IMAP account and
// rows stored straight into its database: label order and the label service
// an IMAP account lacks, the quick-step presets, a new smart folder reaching
// the sidebar, a filter's switch, and the address book's limit.
import { afterAll, beforeAll, describe, expect, it } from "vitest";

import { freshHome, Program, waitUntil } from "./harness";
import { storeSql } from "./mailSession";

const ACCOUNT = "rules-imap";

describe("mail rules and people", () => {
  let program: Program;

  const rows = async <T>(query: string, values: unknown[] = []): Promise<T[]> => {
    const db = await program.invoke("sql:load", { db: "sqlite:tamsel.db" });
    const answer = await program.invoke("sql:select", { db: db.value, query, values });
    expect(answer.ok, answer.error).toBe(true);
    return (answer.value as { rows: T[] }).rows;
  };
  const enter = async (tab: string) => {
    await program.exec("location.hash = arguments[0]", `#/settings/${tab}`);
    await program.waitForSelector(`[data-page="SettingsPage"] [data-settings-content="${tab}"]:not([hidden])`);
  };
  const clickIn = (scope: string, name: string) =>
    program.exec(
      `const b = [...document.querySelectorAll(arguments[0] + ' button')].find((e) => e.getAttribute('aria-label') === arguments[1] || e.textContent.trim() === arguments[1]);
       if (!b) throw new Error('no button ' + arguments[1] + ' in ' + arguments[0]);
       b.click();`,
      scope,
      name,
    );
  const setField = (selector: string, value: string) =>
    program.exec(
      `const input = document.querySelector(arguments[0]);
       if (!input) throw new Error('nothing matches ' + arguments[0]);
       const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
       setter.call(input, arguments[1]);
       input.dispatchEvent(new Event('input', { bubbles: true }));`,
      selector,
      value,
    );

  beforeAll(async () => {
    program = await Program.start([], freshHome());
    await storeSql(
      program,
      "INSERT INTO accounts (id, email, provider, imap_host, imap_port, imap_security, smtp_host, smtp_port, smtp_security, auth_method) VALUES ($1, $2, 'imap', '127.0.0.1', 9, 'none', '127.0.0.1', 9, 'none', 'password')",
      [ACCOUNT, "rules@example.org"],
    );
    await storeSql(
      program,
      "INSERT INTO labels (id, account_id, name, type, sort_order) VALUES ('Work', $1, 'Work', 'user', 0), ('Home', $1, 'Home', 'user', 1)",
      [ACCOUNT],
    );
    await storeSql(program, "INSERT INTO filter_rules (id, account_id, name, criteria_json, actions_json) VALUES ('f1', $1, 'Deals', '{\"from\":\"a\",\"subject\":\"b\"}', '{}')", [ACCOUNT]);
    const values = Array.from({ length: 501 }, (_, i) => `('c${i}', 'p${i}@example.org', ${i})`).join(", ");
    await storeSql(program, `INSERT INTO contacts (id, email, frequency) VALUES ${values}`);
    // The account list is read when the window starts.
    await program.reload();
    await program.waitUntilReady();
  }, 120_000);
  afterAll(async () => {
    await program?.close();
  });

  it("labels: the first cannot move up, the second moves up, and deleting on IMAP shows the service's error", async () => {
    await enter("mail-rules");
    await program.waitForSelector('[data-label-row="Home"]');
    expect(await program.exec('return document.querySelector(\'[data-label-row="Work"] button[aria-label="Move up"]\').disabled')).toBe(true);
    await clickIn('[data-label-row="Home"]', "Move up");
    await waitUntil("the swapped order", async () => {
      const order = await rows<[string, number]>("SELECT id, sort_order FROM labels WHERE account_id = $1 ORDER BY id", [ACCOUNT]);
      return JSON.stringify(order) === JSON.stringify([["Home", 0], ["Work", 1]]);
    });
    await clickIn('[data-label-row="Work"]', "Delete");
    await program.waitForSelector("[data-label-error]");
    // An IMAP account's folders go through its provider, which says why it cannot.
    expect(await program.exec("return document.querySelector('[data-label-error] span').textContent")).toBe(
      "Deleting folders is not supported for IMAP accounts via the current command set. Please delete the folder directly on the mail server.",
    );
    expect(await rows("SELECT id FROM labels WHERE account_id = $1 AND id = 'Work'", [ACCOUNT])).toHaveLength(1);
  });

  it("quick steps get their presets; a filter's switch stores its flag", async () => {
    await enter("mail-rules");
    await waitUntil("three presets", async () => (await program.exec<number>("return document.querySelectorAll('[data-quick-step-row]').length")) === 3);
    expect((await rows<[string]>("SELECT name FROM quick_steps WHERE account_id = $1 ORDER BY rowid", [ACCOUNT])).map((r) => r[0])).toEqual([
      "Reply & Archive",
      "Mark Read & Archive",
      "Star & Pin",
    ]);
    expect(await program.exec("return document.querySelector('[data-filter-row=\"f1\"] [data-filter-summary]').textContent")).toBe("from: a, subject: b");
    expect(await program.exec("return document.querySelector('[data-filter-row=\"f1\"] [role=switch]').title")).toBe("Disable");
    await program.click('[data-filter-row="f1"] [role="switch"]');
    await waitUntil("the stored flag", async () => JSON.stringify(await rows("SELECT is_enabled FROM filter_rules WHERE id = 'f1'")) === "[[0]]");
    // The row is drawn again once the store has answered.
    await waitUntil("the switch shown off", async () =>
      (await program.exec<string>("return document.querySelector('[data-filter-row=\"f1\"] [role=switch]').title")) === "Enable");
  });

  it("a new smart folder is in the sidebar at once", async () => {
    await enter("mail-rules");
    await clickIn('[data-settings-editor="smart-folders"]', "+ Add smart folder");
    await setField('[data-smart-folder-form] input[id="folder-name"]', "From the boss");
    await setField('[data-smart-folder-form] input[id="search-query-(e.g.-is:unread-from:boss)"]', "from:boss");
    await clickIn("[data-smart-folder-form]", "Save");
    await waitUntil("the stored folder", async () => (await rows("SELECT id FROM smart_folders WHERE name = 'From the boss'")).length === 1);
    await program.exec("location.hash = '#/mail/inbox'");
    await program.waitForSelector('[data-testid="smart-folders"]');
    await waitUntil("the folder in the sidebar", () =>
      program.exec<boolean>("return document.querySelector('[data-testid=\"smart-folders\"]').textContent.includes('From the boss')"),
    );
  });

  it("people: 501 contacts show as 500", async () => {
    await enter("people");
    await waitUntil("the contact list", async () => (await program.exec<number>("return document.querySelectorAll('[data-contact-row]').length")) === 500);
    expect(await program.exec("return document.querySelector('[data-contact-total]').textContent")).toBe("500 contacts total");
  });
});
