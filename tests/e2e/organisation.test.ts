// Organisation in the real program, on mail the engine synchronised from a
// test Dovecot: the thread menu's snooze picker and categories, and the
// follow-up picker whose reminder comes due and reaches the desktop's
// notification service on the session bus as "Follow up needed"; and a quick
// step made in the Mail Rules settings whose reply, run from the thread menu,
// opens the reply of its own thread.
import { tmpdir } from "node:os";
import { join } from "node:path";

import { afterAll, beforeAll, describe, expect, it } from "vitest";

import { Program, freshHome, recordedNotifications, startNotificationRecorder, waitUntil } from "./harness";
import { addImapAccount, imapAccount, storeRows, useMailServers } from "./mailSession";
import { click, clickMenuItem, rowSelector, subjects, typeInto } from "./listDriver";

const user = "page-organisation-e2e";
const me = `${user}@example.org`;
const servers = useMailServers({
  name: "organisation",
  timeout: 120_000,
  setUp: async () => {
    await save("INBOX", mail("Snooze me", "Ann <ann@example.org>", 3));
    await save("INBOX", mail("Sort me", "Bob <bob@example.org>", 2));
    await save("INBOX", mail("Remind me", `E2E <${me}>`, 1));
    await save("INBOX", mail("Shown first", "Cid <cid@example.org>", 5));
    await save("INBOX", mail("Answer me", "Dee <dee@example.org>", 4));
  },
});

const save = (folder: string, raw: string) => servers.save(user, folder, raw);

const mail = (subject: string, from: string, hoursAgo: number) =>
  [
    `From: ${from}`,
    `To: ${me}`,
    `Subject: ${subject}`,
    `Date: ${new Date(Date.now() - hoursAgo * 3_600_000).toUTCString().replace("GMT", "+0000")}`,
    `Message-ID: <${subject.replace(/\W/g, "-")}@example.org>`,
    "",
    `About ${subject}`,
    "",
  ].join("\r\n");

// The port is set once Dovecot runs; nothing here sends (9 is the discard port).
const account = imapAccount({ id: "org-acc", email: me, imapPort: 0, smtpPort: 9, imapUsername: user });

// The open dialog's title and its preset labels.
const dialog = (p: Program) =>
  p.exec<{ text: string; presets: string[] } | null>(
    `const list = document.querySelector('[data-testid="date-time-presets"]');
     if (!list) return null;
     return { text: list.closest('[role=dialog]')?.textContent ?? '', presets: [...list.querySelectorAll('button')].map((b) => b.firstElementChild.textContent) };`,
  );
// The enabled button of that text inside `scope`.
const pressButton = (p: Program, scope: string, text: string) =>
  p.exec(
    `const b = [...document.querySelectorAll(arguments[0] + ' button')].find((e) => e.textContent.trim() === arguments[1]);
     if (!b || b.disabled) throw new Error((b ? 'disabled button ' : 'no button ') + arguments[1]);
     b.click();`,
    scope,
    text,
  );
// A dialog's button is enabled only once React has taken what was typed, so
// the click waits for it: a click on the disabled button does nothing.
const clickButton = (p: Program, text: string) =>
  waitUntil(`the enabled button "${text}"`, () =>
    p.exec<boolean>(
      `const b = [...document.querySelectorAll('[role=dialog] button')].find((e) => e.textContent.trim().startsWith(arguments[0]));
       if (!b || b.disabled) return false;
       b.click();
       return true;`,
      text,
    ),
  );

describe("organisation in the real program", () => {
  const env = freshHome();
  const record = join(process.env.ORVALIX_E2E_WORK ?? tmpdir(), `organisation-${process.pid}.jsonl`);
  let program: Program;
  let recorder: { stop(): Promise<void> };

  beforeAll(async () => {
    recorder = await startNotificationRecorder(record);
  });
  afterAll(async () => {
    await program?.close();
    await recorder?.stop();
  });

  it("synchronises the inbox", async () => {
    program = await Program.start([], env);
    const added = await addImapAccount(program, { ...account, imapPort: servers.imapPort });
    expect(added).toBe("org-acc");
    await waitUntil("the synchronised list", async () => (await subjects(program)).includes("Remind me"), 90_000);
  });

  it('"Snooze..." opens "Snooze until..." with its four presets; a preset takes the thread out of the inbox', async () => {
    await click(program, await rowSelector(program, "Snooze me"), { type: "contextmenu", clientX: 300, clientY: 300 });
    await clickMenuItem(program, "Snooze...");
    const shown = await waitUntil("the snooze picker", () => dialog(program));
    expect(shown.text).toContain("Snooze until...");
    expect(shown.presets).toEqual(["Later Today", "Tomorrow", "This Weekend", "Next Week"]);
    await clickButton(program, "Tomorrow");
    await waitUntil("the snoozed thread gone from the inbox", async () => !(await subjects(program)).includes("Snooze me"));
    await waitUntil("the picker closed", async () => (await dialog(program)) === null);
  });

  it('the thread menu\'s "Move to Category" offers the five categories', async () => {
    await click(program, await rowSelector(program, "Sort me"), { type: "contextmenu", clientX: 300, clientY: 300 });
    await clickMenuItem(program, "Move to Category");
    const entries = await waitUntil("the category submenu", async () => {
      const shown = await program.exec<string[]>(
        "return [...document.querySelectorAll('[data-submenu-portal] [role=\"menuitem\"]')].map((e) => e.textContent.trim())",
      );
      return shown.length > 0 ? shown : null;
    });
    expect(entries).toEqual(["Primary", "Updates", "Promotions", "Social", "Newsletters"]);
    await program.exec("document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))");
    await waitUntil("the menu closed", async () => !(await program.exec<boolean>("return !!document.querySelector('[role=\"menu\"]')")));
  });

  it('a follow-up set for a moment already past notifies "Follow up needed" once, with the subject', async () => {
    await click(program, await rowSelector(program, "Remind me"));
    await waitUntil("the reading pane's follow-up button", () =>
      program.exec<boolean>("return !!document.querySelector('button[title=\"Remind me if no reply\"]')"),
    );
    await program.exec("document.querySelector('button[title=\"Remind me if no reply\"]').click()");
    const shown = await waitUntil("the follow-up picker", () => dialog(program));
    expect(shown.text).toContain("Remind me if no reply...");
    expect(shown.presets).toEqual(["In 1 day", "In 2 days", "In 3 days", "In 1 week"]);
    const yesterday = new Date(Date.now() - 86_400_000);
    const iso = `${yesterday.getFullYear()}-${String(yesterday.getMonth() + 1).padStart(2, "0")}-${String(yesterday.getDate()).padStart(2, "0")}`;
    await typeInto(program, '[role=dialog] input[aria-label="Date"]', iso);
    await clickButton(program, "Set reminder");
    // The job may fire before the button is seen (a reminder already due
    // goes at its first tick), so the stored reminder says it was set.
    await waitUntil(
      "the stored reminder",
      async () => (await storeRows(program, "SELECT id FROM follow_up_reminders WHERE account_id = $1", ["org-acc"])).length > 0,
      60_000,
    ).catch(async (e: unknown) => {
      const shown = await program.exec<string>("return document.querySelector('[role=dialog]')?.textContent ?? '(no dialog)'");
      throw new Error(`${String(e)}; the page shows: ${shown}`);
    });
    // The "FollowUp" job runs every 60 s.
    const [note] = await waitUntil(
      "the follow-up notification",
      async () => {
        const found = recordedNotifications(record).filter((n) => n.summary === "Follow up needed");
        return found.length > 0 ? found : null;
      },
      90_000,
    );
    expect(note.body).toBe("Remind me");
    expect(recordedNotifications(record).filter((n) => n.summary === "Follow up needed")).toHaveLength(1);
  }, 120_000);

  it("a quick step's reply run on another thread than the one shown opens that thread's reply", async () => {
    // Made as a user makes one: Settings, Mail Rules, a new step of one reply.
    await click(program, 'button[title="Settings"]');
    await program.waitForSelector('[data-page="SettingsPage"] [data-settings-tab="mail-rules"]');
    await click(program, '[data-settings-tab="mail-rules"]');
    const editor = '[data-settings-content="mail-rules"]:not([hidden]) [data-settings-editor="quick-steps"]';
    await waitUntil("the account's presets", async () => (await program.exec<number>("return document.querySelectorAll(arguments[0] + ' [data-quick-step-row]').length", editor)) === 3);
    await pressButton(program, editor, "+ Add quick step");
    await program.type(`${editor} #quick-step-name`, "Answer it");
    await waitUntil("the typed name", () => program.exec<boolean>("return document.querySelector(arguments[0]).value === 'Answer it'", `${editor} #quick-step-name`));
    await pressButton(program, editor, "Add action");
    // Chosen as a user chooses: a click on the option, which the select
    // shows before the click returns.
    const action = `${editor} select[aria-label="Action 1"]`;
    await program.click(`${action} option[value="reply"]`);
    expect(await program.exec<string>("return document.querySelector(arguments[0]).value", action)).toBe("reply");
    const form = `${editor} [data-quick-step-form]`;
    await waitUntil("Save to be enabled", () =>
      program.exec<boolean>("return [...document.querySelectorAll(arguments[0] + ' button')].some((b) => b.textContent.trim() === 'Save' && !b.disabled)", form),
    ).catch(async (e: unknown) => {
      const state = await program.exec<string>(
        "const f = document.querySelector(arguments[0]); return f ? JSON.stringify({ inputs: [...f.querySelectorAll('input, select')].map((i) => [i.id || i.getAttribute('aria-label'), i.value]) }) : '(no form)'",
        form,
      );
      throw new Error(`${String(e)}; the form holds ${state}`);
    });
    await pressButton(program, form, "Save");
    await waitUntil("the stored step", async () =>
      (await storeRows<{ actions_json: string }>(program, "SELECT actions_json FROM quick_steps WHERE account_id = 'org-acc' AND name = 'Answer it'"))
        .some((r) => JSON.stringify((JSON.parse(r.actions_json) as { type: string }[]).map((a) => a.type)) === '["reply"]'),
    ).catch(async (e: unknown) => {
      throw new Error(`${String(e)}; stored: ${JSON.stringify(await storeRows(program, "SELECT account_id, name, actions_json FROM quick_steps"))}; log: ${program.logText().slice(-1500)}`);
    });
    await click(program, '[data-nav="inbox"]');
    await waitUntil("the inbox again", async () => (await subjects(program)).includes("Shown first"));
    const shownSubject = () => program.exec<string | null>("return document.querySelector('[data-thread-subject]')?.textContent.trim() ?? null");
    await click(program, await rowSelector(program, "Shown first"));
    await waitUntil("the first thread with its inline reply", async () =>
      (await shownSubject())?.includes("Shown first") &&
      program.exec<boolean>("return document.querySelector('[data-inline-reply]')?.getAttribute('data-inline-reply') === 'closed'"),
    );

    await click(program, await rowSelector(program, "Answer me"), { type: "contextmenu", clientX: 300, clientY: 300 });
    // The menu reads the stored steps when it opens.
    await waitUntil("the quick steps in the thread menu", () =>
      program.exec<boolean>("return [...document.querySelectorAll('[role=\"menuitem\"]')].some((e) => e.textContent.trim() === 'Quick Steps')"),
    );
    await clickMenuItem(program, "Quick Steps");
    await waitUntil("the quick-step submenu", () =>
      program.exec<boolean>("return [...document.querySelectorAll('[data-submenu-portal] [role=\"menuitem\"]')].some((e) => e.textContent.trim() === 'Answer it')"),
    );
    await program.exec(
      "[...document.querySelectorAll('[data-submenu-portal] [role=\"menuitem\"]')].find((e) => e.textContent.trim() === 'Answer it').click()",
    );

    const to = await waitUntil("the open inline reply", () =>
      program.exec<string | null>(
        `const box = document.querySelector('[data-inline-reply="reply"]');
         return box ? box.querySelector('[data-inline-recipients]')?.textContent ?? '' : null;`,
      ),
    );
    expect(await shownSubject()).toContain("Answer me");
    expect(to).toBe("to dee@example.org");
    await program.exec("[...document.querySelectorAll('[data-inline-reply] button')].find((b) => b.textContent.trim() === 'Expand').click()");
    const subject = await waitUntil("the expanded composer", () =>
      program.exec<string | null>("return document.querySelector('input[aria-label=\"Subject\"]')?.value ?? null"),
    );
    expect(subject).toBe("Re: Answer me");
  });
});
