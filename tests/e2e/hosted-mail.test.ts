// The real program with a hosted-mail account on the loopback fake of the
// service, under the page's own security policy and the fake's CORS answers:
// the account's first pass, a new start that synchronises and imports the
// send-as list, and new mail raising one gathered notification.
import { join } from "node:path";

import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";

import { startHostedMailFake, type HostedMailFake } from "../servers/hosted-mail/fake";
import { Program, freshHome, recordedNotifications, sleep, startNotificationRecorder, waitUntil } from "./harness";
import { HOOKS, MAIL, callHook, waitForHooks } from "./mailSession";

const ACCOUNT = "e2e-hosted";

const call = callHook;

const subjects = async (program: Program) =>
  (await call<{ subject: string | null }[]>(program, MAIL, "storedThreads", ACCOUNT)).map((t) => t.subject).sort();

async function startProgram(env: NodeJS.ProcessEnv): Promise<Program> {
  const program = await Program.start([], env);
  await waitForHooks(program, HOOKS, MAIL);
  return program;
}

// Every text the status line shows from now on, the present one first.
async function recordStatusLine(program: Program): Promise<void> {
  await program.exec(`
    window.__e2eStatus = [];
    const seen = () => {
      const el = document.querySelector('[data-testid="sync-status"]');
      const text = el ? el.textContent : null;
      if (text && window.__e2eStatus[window.__e2eStatus.length - 1] !== text) window.__e2eStatus.push(text);
    };
    seen();
    new MutationObserver(seen).observe(document.body, { subtree: true, childList: true, characterData: true });`);
}

const statusTexts = (program: Program) => program.exec<string[]>("return window.__e2eStatus || []");

const alias = (address: string, extra: Record<string, unknown> = {}) => ({
  sendAsEmail: address,
  displayName: address.split("@")[0],
  verificationStatus: "accepted",
  ...extra,
});

let fake: HostedMailFake | undefined;
let recorder: { stop(): Promise<void> } | undefined;
let serversFailed: Error | null = null;
const record = join(process.env.ORVALIX_E2E_WORK ?? "/tmp", `hosted-mail-${process.pid}.jsonl`);

beforeAll(async () => {
  try {
    fake = await startHostedMailFake();
    recorder = await startNotificationRecorder(record);
  } catch (error) {
    serversFailed = error instanceof Error ? error : new Error(String(error));
  }
});
beforeEach(() => {
  if (serversFailed) throw serversFailed;
});
afterAll(async () => {
  await recorder?.stop();
  await fake?.stop();
});

describe("a hosted-mail account in the real program", () => {
  const env = freshHome();
  let program: Program | undefined;

  afterAll(async () => {
    await program?.close();
  });

  it("stores the mailbox on its first pass", async () => {
    await fake!.reset({
      emailAddress: "me@example.com",
      sendAs: [alias("me@example.com", { isPrimary: true }), alias("work@example.com")],
    });
    await fake!.configure({ tokens: ["e2e-access-token"] });
    await fake!.addMail(
      { fixture: "plain.eml", subject: "Welcome", labelIds: ["INBOX"] },
      { fixture: "alternative.eml", subject: "Older news", labelIds: ["INBOX"] },
    );
    program = await startProgram(env);
    await call(program, HOOKS, "useHostedMailEndpoints", { apiBase: fake!.apiBase });
    const id = await call<string>(
      program,
      HOOKS,
      "addHostedAccount",
      {
        id: ACCOUNT,
        email: "me@example.com",
        displayName: "E2E",
        avatarUrl: null,
        accessToken: "e2e-access-token",
        refreshToken: "e2e-refresh-token",
        // A day ahead: no renewal is due while the test runs.
        tokenExpiresAt: Math.floor(Date.now() / 1000) + 86_400,
      },
      "e2e-client-id",
    );
    expect(id).toBe(ACCOUNT);
    await waitUntil("the first pass", async () => (await subjects(program!)).length === 2, 60_000);
    expect(await subjects(program)).toEqual(["Older news", "Welcome"]);
    const calls = await fake!.requests();
    expect(calls.length).toBeGreaterThan(0);
    expect(calls.every((r) => r.authorization === "Bearer e2e-access-token")).toBe(true);
  });

  it('a new start shows "Sync complete" and imports the send-as list', async () => {
    await program!.close();
    program = undefined;
    // The service lists a third address now; only the start-up import can bring it.
    await fake!.setSendAs([alias("me@example.com", { isPrimary: true }), alias("work@example.com"), alias("home@example.com")]);
    // The start-up delta is held back a little, so that the status line is
    // watched before it reports.
    await fake!.script({ path: "/history", delayMs: 3000 });
    program = await startProgram(env);
    await recordStatusLine(program);
    await waitUntil("Sync complete", async () => (await statusTexts(program!)).includes("Sync complete"), 60_000);
    expect(await statusTexts(program)).not.toContain(expect.stringMatching(/^Sync failed/));
    await waitUntil(
      "the imported aliases",
      async () => (await call<string[]>(program!, MAIL, "storedAliases", ACCOUNT)).length === 3,
      20_000,
    );
    expect(await call<string[]>(program, MAIL, "storedAliases", ACCOUNT)).toEqual([
      "me@example.com",
      "home@example.com",
      "work@example.com",
    ]);
  });

  it('three new unread inbox messages give one "3 new emails" notification', async () => {
    const before = recordedNotifications(record).length;
    await fake!.addMail(
      { fixture: "plain.eml", subject: "New one" },
      { fixture: "plain.eml", subject: "New two" },
      { fixture: "plain.eml", subject: "New three" },
    );
    // The background pass runs every 15 s; the gathering adds 2 s.
    await waitUntil("the notification", async () => recordedNotifications(record).length > before, 45_000);
    await sleep(2500);
    const shown = recordedNotifications(record).slice(before);
    expect(shown).toHaveLength(1);
    expect(shown[0]).toMatchObject({ app_name: "Orvalix", summary: "Orvalix", body: "3 new emails" });
    expect(await subjects(program!)).toEqual(["New one", "New three", "New two", "Older news", "Welcome"]);
  });
});
