// The AI tab in the real program: the provider select over what is stored,
// a key saved trimmed and enciphered and never shown again, the connection
// test against the AI fake as the local model server (and against nothing
// once it is stopped), auto-archive and the bundle schedules.
import { afterAll, beforeAll, describe, expect, it } from "vitest";

import { startAiFake, type AiFake } from "../../ui/assistant/testing/aiFake";
import { Program, freshHome, waitUntil } from "./harness";
import { MAIL, callHook, storeSql, waitForHooks } from "./mailSession";
import { settingsDriver } from "./settingsDriver";

const ACCOUNT = "acc-ai-settings";
const TAB = '[data-settings-content="ai"]';
let program: Program;
let fake: AiFake | undefined;

const settings = settingsDriver(() => program);
const { rows, stored, text } = settings;
const enter = () => settings.enter("ai");
const clickButton = (label: string) =>
  program.exec(
    "const b = [...document.querySelectorAll(arguments[0] + ' button')].find((x) => x.textContent.trim() === arguments[1] && !x.disabled); if (!b) throw new Error('no enabled button ' + arguments[1]); b.click();",
    TAB,
    label,
  );
const choose = (value: string) => program.click(`${TAB} select[aria-label="AI Provider"] option[value="${value}"]`);
const result = () => text(`${TAB} [data-ai-test-result]`);

beforeAll(async () => {
  fake = await startAiFake();
  program = await Program.start([], { ...freshHome(), ORVALIX_TEST_HTTP_ORIGINS: JSON.stringify(fake.origins) });
  await storeSql(program, "INSERT INTO accounts (id, email, provider, is_active) VALUES ($1, 'me@example.org', 'imap', 1)", [ACCOUNT]);
  await storeSql(program, "INSERT OR REPLACE INTO settings (key, value) VALUES ('ai_provider', 'mistral')");
  await storeSql(program, "INSERT OR REPLACE INTO settings (key, value) VALUES ('ollama_server_url', $1)", [fake.root]);
  await program.reload();
  await program.waitUntilReady();
  await waitForHooks(program, MAIL);
});
afterAll(async () => {
  await program?.close();
  await fake?.stop();
});

describe("the AI tab", () => {
  it("shows the first provider for a stored value that names none", async () => {
    await enter();
    expect(await program.exec("return document.querySelector(arguments[0]).selectedOptions[0].textContent", `${TAB} select[aria-label="AI Provider"]`)).toBe(
      "Claude (Anthropic)",
    );
    expect(await text(`${TAB} [data-ai-provider-line]`)).toBe("Uses Claude Haiku 4.5.");
  });

  it("stores a key trimmed and enciphered, and never shows it again", async () => {
    await enter();
    const field = `${TAB} input[type="password"]`;
    const disabled = (label: string) =>
      program.exec<boolean>(
        "return [...document.querySelectorAll(arguments[0] + ' button')].find((x) => x.textContent.trim() === arguments[1]).disabled",
        TAB,
        label,
      );
    expect(await disabled("Save Key")).toBe(true);
    expect(await disabled("Test Connection")).toBe(true);
    await program.type(field, "   ");
    expect(await disabled("Save Key")).toBe(true);
    await program.type(field, "sk-ant-e2e-0042  ");
    await clickButton("Save Key");
    await waitUntil("the stored key", async () => (await stored("claude_api_key")) !== null);
    expect(await stored("claude_api_key")).not.toContain("sk-ant-e2e-0042");
    expect(await callHook<string>(program, MAIL, "secureSetting", "claude_api_key")).toBe("sk-ant-e2e-0042");
    expect(await program.exec("return document.querySelector(arguments[0]).value", field)).toBe("");
    // Stored, so the test can run with the field blank.
    expect(await disabled("Test Connection")).toBe(false);

    await enter();
    expect(await program.exec("return document.querySelector(arguments[0]).value", field)).toBe("");
    expect(await program.exec<string>("return document.documentElement.outerHTML")).not.toContain("sk-ant-e2e-0042");
  });

  it("tests the local server, and a change of provider clears the result", async () => {
    await enter();
    await choose("ollama");
    await waitUntil("the ollama choice", async () => (await stored("ai_provider")) === "ollama");
    expect(await program.exec("return document.querySelector('#server-url').value")).toBe(fake!.root);
    await clickButton("Test Connection");
    await waitUntil("the test's end", async () => (await result()) !== null, 30_000);
    expect(await result()).toBe("Connected!");
    expect((await fake!.requests()).length).toBeGreaterThan(0);
    await choose("openai");
    await waitUntil("the cleared result", async () => (await result()) === null);
    await choose("ollama");
    await waitUntil("the ollama choice", async () => (await stored("ai_provider")) === "ollama");
    expect(await result()).toBeNull();
  });

  it("auto-archives categories in the order they were switched on", async () => {
    await enter();
    await program.click(`${TAB} [role="switch"][aria-label="Auto-archive Social"]`);
    await program.click(`${TAB} [role="switch"][aria-label="Auto-archive Updates"]`);
    await waitUntil("both stored", async () => (await stored("auto_archive_categories")) === "Social,Updates");
  });

  const card = `${TAB} [data-bundle-card="Social"]`;
  const rule = async () =>
    (await rows("SELECT delivery_enabled, delivery_schedule FROM bundle_rules WHERE account_id = $1 AND category = 'Social'", [ACCOUNT]))[0];
  const tick = (label: string) =>
    program.exec(
      "const l = [...document.querySelectorAll(arguments[0] + ' label')].find((x) => x.textContent.trim() === arguments[1]); l.querySelector('input').click();",
      card,
      label,
    );
  const pressedDays = () =>
    program.exec<string[]>("return [...document.querySelectorAll(arguments[0] + ' [data-bundle-day][aria-pressed=true]')].map((b) => b.textContent)", card);
  const time = () => program.exec<string>("return document.querySelector(arguments[0] + ' input[type=time]').value", card);

  it("stores no schedule while Schedule is off and shows Saturday at 09:00 when it is on again", async () => {
    await enter();
    await tick("Schedule");
    await waitUntil("the schedule stored", async () => (await rule())?.[0] === 1);
    expect(JSON.parse((await rule())![1] as string)).toEqual({ days: [6], hour: 9, minute: 0 });
    await program.click(`${card} [data-bundle-day="Mon"]`);
    await waitUntil("Monday added", async () => JSON.parse(((await rule())![1] as string) ?? "null")?.days?.length === 2);
    expect(JSON.parse((await rule())![1] as string).days).toEqual([1, 6]);
    await tick("Schedule");
    await waitUntil("delivery off", async () => (await rule())?.[0] === 0);
    expect((await rule())![1]).toBeNull();

    await enter();
    await tick("Schedule");
    await waitUntil("delivery on", async () => (await rule())?.[0] === 1);
    expect(await pressedDays()).toEqual(["Sat"]);
    expect(await time()).toBe("09:00");
  });

  it("stores 0:00 for an emptied time", async () => {
    await enter();
    await program.waitForSelector(`${card} input[type=time]`);
    // What the time field reports when the user clears it.
    await program.exec(
      `const input = document.querySelector(arguments[0] + ' input[type=time]');
       Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, '');
       input.dispatchEvent(new Event('input', { bubbles: true }));`,
      card,
    );
    await waitUntil("midnight stored", async () => {
      const schedule = JSON.parse(((await rule())?.[1] as string) ?? "null") as { hour: number; minute: number } | null;
      return schedule?.hour === 0 && schedule.minute === 0;
    });
  });

  it('reports "Connection failed" once the local server is gone', async () => {
    await fake!.stop();
    fake = undefined;
    await enter();
    await clickButton("Test Connection");
    await waitUntil("the test's end", async () => (await result()) !== null, 45_000);
    expect(await result()).toBe("Connection failed");
  });
});
