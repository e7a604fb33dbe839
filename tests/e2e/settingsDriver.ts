// The settings page of the real program as its tests see it: what the store
// holds, entering a tab afresh, and reading the page.
import { expect } from "vitest";

import type { Program } from "./harness";

export interface SettingsDriver {
  rows(query: string, values?: unknown[]): Promise<unknown[][]>;
  // The stored value of one setting, null when there is none.
  stored(key: string): Promise<string | null>;
  // Through the mail page, so each entry runs the settings load again.
  enter(tab: string): Promise<void>;
  text(selector: string): Promise<string | null>;
  has(selector: string): Promise<boolean>;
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
  return {
    rows,
    stored: async (key) => ((await rows("SELECT value FROM settings WHERE key = $1", [key]))[0]?.[0] as string | undefined) ?? null,
    async enter(tab) {
      await program().exec("location.hash = '#/mail/inbox'");
      await program().waitForSelector('[data-page="MailLayout"]');
      await program().exec("location.hash = arguments[0]", `#/settings/${tab}`);
      await program().waitForSelector(`[data-page="SettingsPage"][data-loaded] [data-settings-content="${tab}"]:not([hidden])`);
    },
    text: (selector) =>
      program().exec<string | null>("const e = document.querySelector(arguments[0]); return e ? e.textContent.trim() : null", selector),
    has: (selector) => program().exec<boolean>("return !!document.querySelector(arguments[0])", selector),
  };
}
