// The Accounts tab in the real program over a hosted-mail account on the
// service's loopback fake and an IMAP account of a test Dovecot: the send-as
// list of the first switched-on account beside the CalDAV entry of the
// selected one, removal and the selection after it, the
// manual synchronisation with every account off, the offline queue's
// counters and the hosted-mail client's secret kept when left blank.
import { randomBytes } from "node:crypto";

import { afterAll, beforeAll, describe, expect, it } from "vitest";

import { startHostedMailFake, type HostedMailFake } from "../servers/hosted-mail/fake";
import { Program, freshHome, waitUntil } from "./harness";
import { HOOKS, MAIL, addImapAccount, callHook, imapAccount, storeSql, useMailServers, waitForHooks } from "./mailSession";
import { settingsDriver } from "./settingsDriver";

let fake: HostedMailFake | undefined;
const servers = useMailServers({
  name: "settings-accounts",
  setUp: async () => {
    fake = await startHostedMailFake();
  },
  tearDown: () => fake?.stop(),
});
const user = `settings-e2e-${randomBytes(4).toString("hex")}`;
const TAB = '[data-settings-content="accounts"]';
let program: Program;

const settings = settingsDriver(() => program);
const { rows, stored, text, has } = settings;
const enter = () => settings.enter("accounts");
const restart = async () => {
  await program.reload();
  await program.waitUntilReady();
  await waitForHooks(program, HOOKS, MAIL);
};
const buttonsOf = (scope: string) =>
  program.exec<{ text: string; disabled: boolean }[]>(
    "return [...document.querySelectorAll(arguments[0] + ' button')].map((b) => ({ text: b.textContent.trim(), disabled: b.disabled }))",
    scope,
  );
const clickIn = (scope: string, label: string) =>
  program.exec(
    "const b = [...document.querySelectorAll(arguments[0] + ' button')].find((x) => x.textContent.trim() === arguments[1]); if (!b) throw new Error('no button ' + arguments[1]); b.click();",
    scope,
    label,
  );
const aliasRows = () => program.exec<string[]>("return [...document.querySelectorAll(arguments[0] + ' [data-alias-row]')].map((r) => r.textContent)", TAB);
const accountRows = () => program.exec<string[]>("return [...document.querySelectorAll(arguments[0] + ' [data-account-row]')].map((r) => r.dataset.accountRow)", TAB);

const account = (id: string) =>
  imapAccount({ id, email: `${id}@example.org`, displayName: id, imapPort: servers.imapPort, smtpPort: 0, imapUsername: user });

const HOSTED = "acc-hosted";
const IMAP = "acc-imap";
const IMAP_LAST = "acc-imap-last";

beforeAll(async () => {
  await fake!.reset({
    emailAddress: "me@example.com",
    sendAs: [
      { sendAsEmail: "me@example.com", displayName: "Me", isPrimary: true, verificationStatus: "accepted" },
      { sendAsEmail: "desk@example.com", displayName: "", verificationStatus: "pending" },
      { sendAsEmail: "team@example.com", displayName: "Team", verificationStatus: "accepted" },
    ],
  });
  await fake!.configure({ tokens: ["e2e-access-token"] });
  program = await Program.start([], freshHome());
  await waitForHooks(program, HOOKS, MAIL);
  await callHook(program, HOOKS, "useHostedMailEndpoints", { apiBase: fake!.apiBase });
  const hosted = {
    id: HOSTED,
    email: "me@example.com",
    displayName: "Hosted",
    avatarUrl: null,
    accessToken: "e2e-access-token",
    refreshToken: "e2e-refresh-token",
    tokenExpiresAt: Math.floor(Date.now() / 1000) + 86_400,
  };
  expect(await callHook<string>(program, HOOKS, "addHostedAccount", hosted, "e2e-client-id")).toBe(HOSTED);
  await waitUntil("the imported aliases", async () => (await callHook<string[]>(program, MAIL, "storedAliases", HOSTED)).length === 3, 30_000);
  expect(await addImapAccount(program, account(IMAP))).toBe(IMAP);
  expect(await addImapAccount(program, account(IMAP_LAST))).toBe(IMAP_LAST);
  await storeSql(program, "INSERT INTO send_as_aliases (id, account_id, email) VALUES ('al-imap', $1, 'imap-alias@example.org')", [IMAP]);
  // Selected at the next start: the second account.
  await storeSql(program, "INSERT OR REPLACE INTO settings (key, value) VALUES ('active_account_id', $1)", [IMAP]);
  await restart();
}, 120_000);
afterAll(async () => {
  await program?.close();
});

describe("the Accounts tab", () => {
  it("lists the first account's aliases while the CalDAV entry follows the selected one", async () => {
    await enter();
    expect(await program.exec("return [...document.querySelectorAll('[data-account-row] [data-badge]')].map((b) => b.textContent)")).toEqual([
      "Gmail",
      "IMAP",
      "IMAP",
    ]);
    await waitUntil("the CalDAV entry", () => has(`${TAB} [data-caldav-entry]`));
    expect(await program.exec("return document.querySelector(arguments[0]).dataset.caldavEntry", `${TAB} [data-caldav-entry]`)).toBe(IMAP);
    await waitUntil("the aliases", async () => (await aliasRows()).length === 3);
    const shown = await aliasRows();
    expect(shown.some((r) => r.includes("Me <me@example.com>"))).toBe(true);
    expect(shown.some((r) => r.includes("imap-alias@example.org"))).toBe(false);
    expect(await text(`${TAB} [data-alias-row="desk@example.com"] [data-badge="pending"]`)).toBe("pending");
    expect(await text(`${TAB} [data-alias-row="me@example.com"] [data-badge="Primary"]`)).toBe("Primary");
    expect(await has(`${TAB} [data-alias-row="team@example.com"] [data-badge]`)).toBe(false);

    await clickIn(`${TAB} [data-alias-row="team@example.com"]`, "Set as default");
    await waitUntil("the new default", () => has(`${TAB} [data-alias-row="team@example.com"] [data-badge="Default"]`));
    expect(await rows("SELECT email FROM send_as_aliases WHERE account_id = $1 AND is_default = 1", [HOSTED])).toEqual([["team@example.com"]]);
    expect((await buttonsOf(`${TAB} [data-alias-row="team@example.com"]`)).map((b) => b.text)).toEqual([]);
  });

  it("keeps the stored client secret when saved with a blank field", async () => {
    const google = `${TAB} section[aria-label="Google API"]`;
    // First typed and saved, as a user sets the secret.
    await enter();
    await program.type(`${google} #client-secret`, "e2e-client-secret");
    await clickIn(google, "Save");
    await waitUntil("the stored secret", async () => (await stored("google_client_secret")) !== null);
    const before = await stored("google_client_secret");
    expect(before).not.toBeNull();
    await enter();
    // The hosted account's set-up stored a client id already; the field shows it.
    expect(await program.exec("return document.querySelector(arguments[0]).value", `${google} #client-id`)).toBe("e2e-client-id");
    await program.exec(
      `const input = document.querySelector(arguments[0]);
       Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, '');
       input.dispatchEvent(new Event('input', { bubbles: true }));`,
      `${google} #client-id`,
    );
    await program.type(`${google} #client-id`, "  e2e-client.apps  ");
    // The CalDAV form above has a "Save" of its own.
    await clickIn(google, "Save");
    await waitUntil("the client id", async () => (await stored("google_client_id")) === "e2e-client.apps");
    expect(await stored("google_client_secret")).toBe(before);
    expect(await program.exec("return document.querySelector(arguments[0]).value", `${google} #client-secret`)).toBe("");
    expect(await program.exec<string>("return document.documentElement.outerHTML")).not.toContain("e2e-client-secret");
  });

  it("hides Retry and Clear at no failures and makes a failed operation pending again", async () => {
    const failed = `${TAB} [data-setting-row="Failed operations"]`;
    await enter();
    await waitUntil("the counts", async () => (await text(`${failed} [data-queue-count]`)) === "0");
    expect((await buttonsOf(failed)).map((b) => b.text)).toEqual([]);

    await storeSql(
      program,
      "INSERT INTO pending_operations (id, account_id, operation_type, resource_id, params, status, retry_count) VALUES ('op-e2e', 'acc-imap', 'star', 'no-such-thread', '{}', 'failed', 10)",
    );
    await enter();
    await waitUntil("one failure", async () => (await text(`${failed} [data-queue-count]`)) === "1");
    expect((await buttonsOf(failed)).map((b) => b.text)).toEqual(["Retry", "Clear"]);
    await clickIn(failed, "Retry");
    await waitUntil("the failure gone", async () => (await text(`${failed} [data-queue-count]`)) === "0");
    expect(await text(`${TAB} [data-setting-row="Pending operations"] [data-queue-count]`)).toBe("1");
    expect(await rows("SELECT status, retry_count FROM pending_operations WHERE id = 'op-e2e'")).toEqual([["pending", 0]]);
    expect((await buttonsOf(failed)).map((b) => b.text)).toEqual([]);
    await storeSql(program, "DELETE FROM pending_operations WHERE id = 'op-e2e'");
  });

  it("does nothing on Full resync with every account switched off", async () => {
    await storeSql(program, "UPDATE accounts SET is_active = 0");
    await storeSql(program, "UPDATE accounts SET history_id = 'kept' WHERE id = $1", [HOSTED]);
    await restart();
    await enter();
    const sync = `${TAB} [data-setting-row="Full resync"]`;
    await clickIn(sync, "Full resync");
    expect(await buttonsOf(sync)).toEqual([{ text: "Full resync", disabled: false }]);
    expect(await buttonsOf(`${TAB} [data-setting-row="Check for new mail"]`)).toEqual([{ text: "Sync now", disabled: false }]);
    expect(await rows("SELECT history_id FROM accounts WHERE id = $1", [HOSTED])).toEqual([["kept"]]);
    // Nothing to send for: the aliases of no enabled account.
    expect(await aliasRows()).toEqual([]);
    await storeSql(program, "UPDATE accounts SET is_active = 1");
    await restart();
  });

  it("selects the first remaining account after removing the selected one, and says when none is left", async () => {
    await enter();
    await waitUntil("the CalDAV entry of the selected account", async () =>
      (await program.exec("return document.querySelector('[data-caldav-entry]')?.dataset.caldavEntry")) === IMAP);
    expect(await accountRows()).toEqual([HOSTED, IMAP, IMAP_LAST]);
    await clickIn(`${TAB} [data-account-row="${IMAP}"]`, "Remove");
    await waitUntil("two rows left", async () => (await accountRows()).length === 2);
    expect(await rows("SELECT id FROM accounts ORDER BY id")).toEqual([[HOSTED], [IMAP_LAST]]);
    // The aliases went with the account's row.
    expect(await rows("SELECT id FROM send_as_aliases WHERE account_id = $1", [IMAP])).toEqual([]);
    // The first remaining account is selected, not the next one: a hosted
    // account, which has no CalDAV entry.
    await waitUntil("the entry gone", async () => !(await has(`${TAB} [data-caldav-entry]`)));

    await clickIn(`${TAB} [data-account-row="${IMAP_LAST}"]`, "Remove");
    await waitUntil("one row left", async () => (await accountRows()).length === 1);
    await clickIn(`${TAB} [data-account-row="${HOSTED}"]`, "Remove");
    await waitUntil("no rows", async () => (await accountRows()).length === 0);
    expect(await program.exec<string>("return document.querySelector(arguments[0]).textContent", TAB)).toContain("No mail accounts connected");
    expect(await aliasRows()).toEqual([]);
    expect((await buttonsOf(`${TAB} [data-setting-row="Check for new mail"]`))[0].disabled).toBe(true);
  });
});
