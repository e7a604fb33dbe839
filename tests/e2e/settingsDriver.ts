// The settings page of the real program as its tests see it: what the store
// holds, entering a tab afresh, and reading the page.
import { expect } from "vitest";

import { waitUntil, type Program } from "./harness";

export interface SettingsDriver {
  rows(query: string, values?: unknown[]): Promise<unknown[][]>;
  // The stored value of one setting, null when there is none.
  stored(key: string): Promise<string | null>;
  // Through the mail page, so each entry runs the settings load again.
  enter(tab: string): Promise<void>;
  text(selector: string): Promise<string | null>;
  has(selector: string): Promise<boolean>;
  // Picks a choice of a tab's select as a user does, waits for the store to
  // hold it, then goes back to the inbox.
  choose(tab: string, label: string, value: string, key: string): Promise<void>;
  // Turns a tab's switch on or off as a user does (a click only when it is
  // the other way), waits for the store, then goes back to the inbox.
  turn(tab: string, label: string, on: boolean, key: string): Promise<void>;
}

// Takes the program through a getter: tests start it in beforeAll, and some start it again.
export function settingsDriver(program: () => Program): SettingsDriver {
  const rows = async (query: string, values: unknown[] = []): Promise<unknown[][]> => {
    const db = (await program().invoke("sql:load", { db: "sqlite:tamsel.db" })).value;
    const answer = await program().invoke("sql:select", { db, query, values });
    expect(answer.ok, answer.error).toBe(true);
    // Rows arrive as lists of values in the order selected.
    return (answer.value as { rows: unknown[][] }).rows;
  };
  const stored = async (key: string) =>
    ((await rows("SELECT value FROM settings WHERE key = $1", [key]))[0]?.[0] as string | undefined) ?? null;
  const content = (tab: string) => `[data-page="SettingsPage"][data-loaded] [data-settings-content="${tab}"]:not([hidden])`;
  const enter = async (tab: string) => {
    await program().exec("location.hash = '#/mail/inbox'");
    await program().waitForSelector('[data-page="MailLayout"]');
    await program().exec("location.hash = arguments[0]", `#/settings/${tab}`);
    await program().waitForSelector(content(tab));
  };
  const backToInbox = async () => {
    await program().exec("location.hash = '#/mail/inbox'");
    await program().waitForSelector('[data-page="MailLayout"]');
  };
  return {
    rows,
    stored,
    enter,
    async choose(tab, label, value, key) {
      await enter(tab);
      const select = `${content(tab)} select[aria-label="${label}"]`;
      await program().waitForSelector(select);
      await program().exec(
        `const select = document.querySelector(arguments[0]);
         Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(select, arguments[1]);
         select.dispatchEvent(new Event('change', { bubbles: true }));`,
        select,
        value,
      );
      await waitUntil(`"${label}" at ${value}`, async () => (await program().exec<string>("return document.querySelector(arguments[0]).value", select)) === value);
      await waitUntil(`${key} stored`, async () => (await stored(key)) === value);
      await backToInbox();
    },
    async turn(tab, label, on, key) {
      await enter(tab);
      const sw = `${content(tab)} button[role="switch"][aria-label="${label}"]`;
      await program().waitForSelector(sw);
      const checked = async () => (await program().exec<string | null>("return document.querySelector(arguments[0]).getAttribute('aria-checked')", sw)) === "true";
      if ((await checked()) !== on) await program().exec("document.querySelector(arguments[0]).click()", sw);
      await waitUntil(`"${label}" ${on ? "on" : "off"}`, async () => (await checked()) === on);
      await waitUntil(`${key} stored`, async () => (await stored(key)) === String(on));
      await backToInbox();
    },
    text: (selector) =>
      program().exec<string | null>("const e = document.querySelector(arguments[0]); return e ? e.textContent.trim() : null", selector),
    has: (selector) => program().exec<boolean>("return !!document.querySelector(arguments[0])", selector),
  };
}
