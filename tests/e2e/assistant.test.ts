// The assistant in the real program, answered by the AI fake as the local
// model server: the thread view's summary and quick replies, the reply they
// open, and the composer's AI Assist on the composer's own editor. Mail is
// stored through the SQL bridge and opened through the reading pane.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";

import { startAiFake, type AiFake } from "../../ui/assistant/testing/aiFake";
import { SMART_REPLIES_PROMPT, SUMMARY_PROMPT, IMPROVE_PROMPT } from "../../ui/assistant/prompts";
import { Program, freshHome, sleep, waitUntil } from "./harness";

const ACCOUNT = "acc-ai";
let program: Program;
let fake: AiFake;

const sql = async (query: string, values: unknown[] = []) => {
  const db = await program.invoke("sql:load", { db: "sqlite:tamsel.db" });
  expect(db.ok, db.error).toBe(true);
  const done = await program.invoke("sql:execute", { db: db.value, query, values });
  expect(done.ok, done.error).toBe(true);
};

interface Stored {
  from: string;
  replyTo?: string;
  subject: string;
}

async function storeThread(thread: string, messages: Stored[]): Promise<void> {
  const now = Date.now();
  await sql(
    `INSERT INTO threads (id, account_id, subject, snippet, last_message_at, message_count, is_read)
     VALUES ($1, $2, $3, 's', $4, $5, 1)`,
    [thread, ACCOUNT, messages[0].subject, now, messages.length],
  );
  await sql("INSERT INTO thread_labels (account_id, thread_id, label_id) VALUES ($1, $2, 'INBOX')", [ACCOUNT, thread]);
  for (const [i, m] of messages.entries()) {
    await sql(
      `INSERT INTO messages (id, account_id, thread_id, from_address, from_name, reply_to, subject, snippet, date, body_html, body_text)
       VALUES ($1, $2, $3, $4, 'Sender', $5, $6, 's', $7, NULL, $8)`,
      [`${thread}-m${i}`, ACCOUNT, thread, m.from, m.replyTo ?? null, m.subject, now - 1000 * (messages.length - i), `Message ${i} of ${thread}`],
    );
  }
}

const requestsWith = async (system: string) => (await fake.requests()).filter((r) => {
  const messages = r.body?.messages as { role: string; content: string }[] | undefined;
  return messages?.[0]?.content === system;
});

const has = (selector: string) => program.exec<boolean>("return !!document.querySelector(arguments[0])", selector);
const text = (selector: string) => program.exec<string | null>("const e = document.querySelector(arguments[0]); return e ? e.textContent : null", selector);
const editorHtml = () => program.exec<string>("return document.querySelector('[data-composer-editor]').innerHTML");

async function open(thread: string): Promise<void> {
  await program.exec(`location.hash = "#/mail/inbox/thread/" + arguments[0]`, thread);
  await waitUntil(`the thread ${thread}`, () =>
    program.exec<boolean>(`return !!document.querySelector('[data-thread-view="' + arguments[0] + '"][data-messages-loaded]')`, thread),
  );
}

async function clickButton(label: string): Promise<void> {
  const clicked = await program.exec<boolean>(
    `const b = [...document.querySelectorAll('button')].find((x) => x.textContent.trim() === arguments[0] && !x.disabled);
     if (b) b.click(); return !!b;`,
    label,
  );
  if (!clicked) throw new Error(`no button "${label}"`);
}

beforeAll(async () => {
  fake = await startAiFake();
  program = await Program.start([], { ...freshHome(), ORVALIX_TEST_HTTP_ORIGINS: JSON.stringify(fake.origins) });
  await sql("INSERT INTO accounts (id, email, provider, is_active) VALUES ($1, 'me@example.org', 'imap', 1)", [ACCOUNT]);
  for (const [key, value] of [
    ["ai_enabled", "true"],
    ["ai_provider", "ollama"],
    ["ollama_server_url", fake.root],
    ["contact_sidebar_visible", "false"],
  ]) {
    await sql("INSERT OR REPLACE INTO settings (key, value) VALUES ($1, $2)", [key, value]);
  }
  await storeThread("t-one", [{ from: "dana@example.net", subject: "Lunch" }]);
  await storeThread("t-two", [
    { from: "dana@example.net", subject: "Plans" },
    { from: "eli@example.net", replyTo: "desk@example.net", subject: "Re: Plans" },
  ]);
  await storeThread("t-noreply", [{ from: "No-Reply@shop.example", subject: "Receipt" }]);
  // One message: only the quick replies ask, so the scripted answer is theirs.
  await storeThread("t-reply", [{ from: "eli@example.net", replyTo: "desk@example.net", subject: "Re: Plans" }]);
  await storeThread("t-team", [{ from: "noreplyteam@shop.example", subject: "Team news" }]);
  await program.reload();
  await program.waitUntilReady();
});

afterAll(async () => {
  await program?.close();
  await fake?.stop();
});

beforeEach(async () => {
  await fake.reset();
});

describe("thread view", () => {
  it("a one-message thread shows quick replies and no summary", async () => {
    await open("t-one");
    await program.waitForSelector('[data-testid="quick-reply"]');
    expect(await has('[data-testid="ai-summary"]')).toBe(false);
    expect(await requestsWith(SUMMARY_PROMPT)).toHaveLength(0);
  });

  it("a two-message thread shows the summary, and refresh asks again", async () => {
    await open("t-two");
    await waitUntil("the summary", async () => (await text('[data-testid="ai-summary-body"]')) === "answer from ollama");
    expect(await text('[data-testid="ai-summary"] button')).toContain("AI Summary");
    expect(await requestsWith(SUMMARY_PROMPT)).toHaveLength(1);
    await program.click('[data-testid="ai-summary-refresh"]');
    await waitUntil("the second summary request", async () => (await requestsWith(SUMMARY_PROMPT)).length === 2);
    await waitUntil("the summary again", async () => (await text('[data-testid="ai-summary-body"]')) === "answer from ollama");
  });

  it.each([
    ["t-noreply", false],
    ["t-team", true],
  ])("%s shows quick replies: %s", async (thread, shown) => {
    await open(thread);
    if (shown) {
      await program.waitForSelector('[data-testid="quick-reply"]');
    } else {
      // Long enough for an availability test and a request.
      await sleep(1500);
      expect(await has('[data-testid="quick-replies"]')).toBe(false);
      expect(await requestsWith(SMART_REPLIES_PROMPT)).toHaveLength(0);
    }
  });
});

describe("Ask My Inbox", () => {
  it("opens on its window event and answers with the sources", async () => {
    await program.exec("window.dispatchEvent(new Event('tamsel-toggle-ask-inbox'))");
    await program.waitForSelector('[data-testid="ask-inbox-input"]');
    expect(await program.exec<boolean>("return document.activeElement === document.querySelector('[data-testid=\"ask-inbox-input\"]')")).toBe(true);
    await program.type('[data-testid="ask-inbox-input"]', "What about the e-mail on Lunch?\uE007");
    await waitUntil("the answer", async () => (await text('[data-testid="ask-inbox-answer"]')) === "answer from ollama");
    expect(await text('[data-testid="ask-inbox-result"] h3')).toBe("Sources (1)");
    await program.click('[data-testid="ask-inbox-source"]');
    await waitUntil("the source's thread", () => has('[data-thread-view="t-one"]'));
    expect(await has('[data-testid="ask-inbox"]')).toBe(false);
  });
});

describe("the composer", () => {
  it("a chosen reply opens to the last message's Reply-To with its subject", async () => {
    await fake.script("ollama", { body: { choices: [{ index: 0, message: { role: "assistant", content: '["See you then", "b", "c"]' } }] } });
    await open("t-reply");
    await program.waitForSelector('[data-testid="quick-reply"][title="See you then"]');
    await program.click('[data-testid="quick-reply"][title="See you then"]');
    await waitUntil("the composer", () => has("[data-composer-panel]"));
    await waitUntil("the reply's recipient", async () =>
      (await program.exec<string | null>("return document.getElementById('app-ready').dataset.composerTo ?? null")) === "desk@example.net",
    );
    expect(await program.exec<string>("return document.querySelector('input[aria-label=\"Subject\"]').value")).toBe("Re: Plans");
    await waitUntil("the reply text", async () => (await editorHtml()).includes("See you then"));

    // A rewrite cut short leaves the text; an applied one goes back with Ctrl+Z.
    await program.click('button[title="AI Assist"]');
    await program.waitForSelector('[data-testid="ai-assist"]');
    const before = await editorHtml();
    await fake.script("ollama", {
      body: { choices: [{ index: 0, message: { role: "assistant", content: "<p>See</p>" }, finish_reason: "length" }] },
    });
    await program.click('[data-testid="ai-transform-improve"]');
    await waitUntil("the cut-short note", async () =>
      (await text('[data-testid="ai-assist-error"]')) === "The AI answer was cut short; your text was not changed.",
    );
    expect(await editorHtml()).toBe(before);

    await fake.script("ollama", {
      body: { choices: [{ index: 0, message: { role: "assistant", content: '<p>See you then, gladly.</p><img src="https://tracker.example/o.gif">' } }] },
    });
    await program.click('[data-testid="ai-transform-improve"]');
    await waitUntil("the rewrite", async () => (await editorHtml()).includes("gladly"));
    expect(await editorHtml()).not.toContain("<img");
    expect((await requestsWith(IMPROVE_PROMPT)).length).toBe(2);
    await program.type("[data-composer-editor]", "\uE009z\uE000");
    await waitUntil("the undone rewrite", async () => (await editorHtml()) === before);
  });

  it("Transform on an empty new message sends nothing", async () => {
    await program.exec("location.hash = '#/mail/inbox'");
    await sleep(300);
    // A new message: close the reply first.
    if (await has("[data-composer-panel]")) await program.click('[data-composer-panel] button[title="Close"]');
    await waitUntil("the closed composer", async () => !(await has("[data-composer-panel]")));
    await program.type("body", "c");
    await waitUntil("the composer", () => has("[data-composer-panel]"));
    // The panel stays chosen from the reply; it shows once the assistant
    // answered whether it is reachable.
    const chosen = await program.exec<string | null>("return document.querySelector('button[title=\"AI Assist\"]').getAttribute('aria-pressed')");
    if (chosen !== "true") await program.click('button[title="AI Assist"]');
    await program.waitForSelector('[data-testid="ai-transform-improve"]');
    expect(await text("[data-composer-editor]")).toBe("");
    await program.click('[data-testid="ai-transform-improve"]');
    await sleep(1000);
    expect(await fake.requests()).toHaveLength(0);
    expect(await has('[data-testid="ai-assist-error"]')).toBe(false);
  });
});
