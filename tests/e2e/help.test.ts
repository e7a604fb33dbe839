// The help page in the real program: the fallback category for a topic no
// category has, an open card kept across a change of category, one open card
// at a time in a category and in search results, the upper-case group
// heading of a search, the settings link and the back button, and an open
// card photographed in the light and the dark theme.
import { readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";

import { freshHome, Program, waitUntil } from "./harness";

describe("help page", () => {
  let program: Program;

  beforeAll(async () => {
    program = await Program.start([], freshHome());
  });
  afterAll(async () => {
    await program?.close();
  });

  // Each entry starts the page afresh, with no query and no open card.
  const go = async (hash: string) => {
    await program.exec("location.hash = '#/mail/inbox'");
    await program.waitForSelector('[data-page="MailLayout"]', 10_000);
    await program.exec("location.hash = arguments[0]", hash);
    await program.waitForSelector('[data-page="HelpPage"]', 10_000);
  };
  const cardIds = () => program.exec<string[]>("return [...document.querySelectorAll('[data-help-card]')].map((c) => c.dataset.helpCard)");
  const openCards = () => program.exec<string[]>("return [...document.querySelectorAll('[data-help-card][data-open]')].map((c) => c.dataset.helpCard)");
  const heading = () => program.exec<string | null>("const h = document.querySelector('[data-help-category] h2'); return h ? h.textContent : null");
  const toggle = (id: string) => program.click(`[data-help-card="${id}"] [data-help-card-header]`);
  const chooseTopic = async (id: string, label: string) => {
    await program.click(`[data-help-topic="${id}"]`);
    await waitUntil(`the category ${label}`, async () => (await heading()) === label, 10_000);
  };
  // The body has finished growing once its height is left to its content.
  const settledOpen = (id: string) =>
    waitUntil(`the card ${id} open`, () =>
      program.exec<boolean>(
        "const b = document.querySelector(`[data-help-card=\"${arguments[0]}\"][data-open] [data-help-card-body]`); return !!b && b.style.height === 'auto'",
        id,
      ),
    );
  const search = (text: string) =>
    program.exec(
      `const el = document.querySelector('[data-help-search]');
       Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, arguments[0]);
       el.dispatchEvent(new Event('input', { bubbles: true }));`,
      text,
    );

  it('shows "Getting Started" with its five cards for a topic no category has', async () => {
    await go("#/help/unknown");
    await waitUntil("the heading", async () => (await heading()) === "Getting Started", 10_000);
    expect(await cardIds()).toEqual(["add-account", "initial-sync", "client-id-setup", "imap-smtp-setup", "outlook-setup"]);
    expect(await program.exec<string | null>("return document.querySelector('[data-help-topic=\"getting-started\"]').getAttribute('aria-current')")).toBe("page");
  });

  it("keeps a card open across a change of category, and opens one card at a time", async () => {
    await go("#/help/getting-started");
    await toggle("initial-sync");
    await settledOpen("initial-sync");
    await toggle("client-id-setup");
    await settledOpen("client-id-setup");
    expect(await openCards()).toEqual(["client-id-setup"]);

    await chooseTopic("security", "Security & Privacy");
    expect(await program.exec<string>("return location.hash")).toBe("#/help/security");
    await chooseTopic("getting-started", "Getting Started");
    expect(await openCards()).toEqual(["client-id-setup"]);
    await toggle("client-id-setup");
    await waitUntil("the card closed", async () => (await openCards()).length === 0);
  });

  it("searches every card, heads groups in upper case, and opens one result at a time", async () => {
    await go("#/help/tasks");
    await search("  DKIM ");
    await program.waitForSelector('[data-help-group="security"]');
    expect(await program.exec<string>("return document.querySelector('[data-help-group=\"security\"] h3').innerText")).toBe("SECURITY & PRIVACY");
    expect(await program.exec<string[]>("return [...document.querySelectorAll('[data-help-group=\"security\"] [data-help-card]')].map((c) => c.querySelector('[data-help-card-header]').innerText.split('\\n')[0])")).toContain(
      "Authentication badges (SPF/DKIM/DMARC)",
    );

    await search("snooze");
    await waitUntil("several results", async () => (await cardIds()).length > 1);
    const [a, b] = await cardIds();
    await toggle(a!);
    await settledOpen(a!);
    await toggle(b!);
    await settledOpen(b!);
    expect(await openCards()).toEqual([b]);

    await search("  nothing  like this ");
    await program.waitForSelector("[data-help-no-results]");
    expect(await program.exec<string>("return document.querySelector('[data-help-no-results] p').textContent")).toBe("No results for “  nothing  like this ”");

    await program.click("[data-help-search-clear]");
    await waitUntil("the category again", async () => (await heading()) === "Tasks");
  });

  it("opens the card's settings tab, and the back button returns to the inbox", async () => {
    await go("#/help/newsletters");
    await toggle("newsletter-bundles");
    await settledOpen("newsletter-bundles");
    await program.click('[data-help-card="newsletter-bundles"] [data-help-settings-link]');
    await program.waitForSelector('[data-page="SettingsPage"] [data-settings-content="ai"]:not([hidden])', 10_000);
    expect(await program.exec<string>("return location.hash")).toBe("#/settings/ai");

    await go("#/help/getting-started");
    await program.click("[data-help-back]");
    await program.waitForSelector('[data-page="MailLayout"]', 10_000);
    expect(await program.exec<string>("return location.hash")).toBe("#/mail/inbox");
  });

  it("photographs an open card in the light and the dark theme", async () => {
    const dir = process.env.ORVALIX_E2E_KEEP ?? tmpdir();
    for (const theme of ["light", "dark"] as const) {
      await program.exec("location.hash = '#/settings/general'");
      await program.waitForSelector('[data-page="SettingsPage"][data-loaded] [data-settings-content="general"]:not([hidden])', 10_000);
      await program.click(`select[aria-label="Theme"] option[value="${theme}"]`);
      await waitUntil(`the ${theme} theme`, async () =>
        (await program.exec<boolean>("return document.documentElement.classList.contains('dark')")) === (theme === "dark"),
      );
      await go("#/help/composing");
      await toggle("undo-send");
      await settledOpen("undo-send");
      const file = join(dir, `help-card-${theme}.png`);
      await program.screenshot(file);
      expect(readFileSync(file).subarray(1, 4).toString()).toBe("PNG");
    }
  });
});
