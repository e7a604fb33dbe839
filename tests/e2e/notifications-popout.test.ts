// New-mail notifications as the desktop's notification service receives
// them, and the thread pop-out window on the real screen. A burst of mail a
// second apart is more than a sync pass can time, so the page's own function
// is reached through the hooks that exist only while the page is driven by
// automation; the pop-out opens from the thread toolbar of synced accounts.
import { execFile } from "node:child_process";
import { join } from "node:path";
import { promisify } from "node:util";

import { afterAll, beforeAll, describe, expect, it } from "vitest";

import {
  Program,
  activeWindow,
  findWindows,
  geometry,
  recordedNotifications,
  sleep,
  startNotificationRecorder,
  visibleMainWindow,
  waitUntil,
  xdotool,
} from "./harness";
import { HOOKS, addImapAccount, imapAccount, useMailServers } from "./mailSession";
import { click, openThread, subjects } from "./listDriver";

const run = promisify(execFile);
const users = [`page-popout-${process.pid}`, `page-popout2-${process.pid}`];
// Both accounts hold the same message under a subject of their own, so each
// pop-out's window is told apart by its title.
const SUBJECTS = ["Quarterly numbers", "Quarterly numbers, second account"];
const quarterly = (user: string, subject: string) =>
  [
    "From: Ann Example <ann@example.org>",
    `To: ${user}@example.org`,
    `Subject: ${subject}`,
    `Date: ${new Date().toUTCString()}`,
    "Message-ID: <quarterly@example.org>",
    "MIME-Version: 1.0",
    "Content-Type: text/plain; charset=utf-8",
    "",
    "The numbers, as promised.",
    "",
  ].join("\r\n");

const servers = useMailServers({
  name: "popout",
  timeout: 120_000,
  setUp: async () => {
    for (const [i, user] of users.entries()) await servers.save(user, "INBOX", quarterly(user, SUBJECTS[i]));
  },
});

/** The work area of the screen (the screen less the notification area's strip). */
async function workArea(): Promise<{ x: number; y: number; width: number; height: number }> {
  const { stdout } = await run("xprop", ["-root", "_NET_WORKAREA"]);
  const [x, y, width, height] = (/= (.*)/.exec(stdout)?.[1] ?? "").split(",").map((v) => Number(v.trim()));
  if ([x, y, width, height].some((v) => !Number.isFinite(v))) throw new Error(`no work area: ${stdout}`);
  return { x, y, width, height };
}

describe("notifications and pop-out windows in the real program", () => {
  let program: Program;
  let recorder: { stop(): Promise<void> };
  const record = join(process.env.ORVALIX_E2E_WORK ?? "/tmp", `notifications-popout-${process.pid}.jsonl`);

  beforeAll(async () => {
    // The service owns its name before the program starts, as a desktop's does.
    recorder = await startNotificationRecorder(record);
    program = await Program.start();
    // The hooks go in at the end of the start-up chain, after the notifications' set-up.
    await waitUntil("the test hooks", () => program.exec<boolean>(`return !!window[arguments[0]]`, HOOKS));
  });
  afterAll(async () => {
    await program?.close();
    await recorder?.stop();
  });

  it("offers the hooks to the page that the test harness drives", async () => {
    expect(await program.exec<boolean>("return navigator.webdriver")).toBe(true);
    expect(await program.exec<string[]>(`return Object.keys(window[arguments[0]]).sort()`, HOOKS)).toEqual([
      "addHostedAccount",
      "addImapAccount",
      "notifyNewMail",
      "useHostedMailEndpoints",
    ]);
  });

  it("gathers three new messages 1 s apart into one notification of \"3 new emails\", 2 s after the last", async () => {
    const before = recordedNotifications(record).length;
    // The spacing is kept by the page's own clock, not by WebDriver round trips.
    const lastCallAt = await program.execAsync<number>(
      `const [hooks, done] = arguments;
       const notify = (i) => window[hooks].notifyNewMail("Sender " + i, "Subject " + i, "thread-" + i, "acc-e2e", "s" + i + "@example.org");
       notify(1);
       setTimeout(() => notify(2), 1000);
       setTimeout(() => { notify(3); done(Date.now()); }, 2000);`,
      HOOKS,
    );
    // Gathering: nothing has been shown while the messages kept coming.
    expect(recordedNotifications(record).length).toBe(before);
    const shown = await waitUntil(
      "the gathered notification",
      async () => (recordedNotifications(record).length > before ? Date.now() : undefined),
      15_000,
    );
    expect(shown - lastCallAt).toBeGreaterThanOrEqual(1900);
    // One notification for the burst, and no late one after it.
    await sleep(2500);
    const burst = recordedNotifications(record).slice(before);
    expect(burst).toHaveLength(1);
    expect(burst[0]).toMatchObject({ app_name: "Orvalix", summary: "Orvalix", body: "3 new emails" });
    // Several conversations: nothing to reply to or archive from it.
    expect(burst[0].actions).not.toContain("reply");
  });

  it("shows a single new message with its sender, its subject and the Reply and Archive actions", async () => {
    const before = recordedNotifications(record).length;
    await program.exec(`window[arguments[0]].notifyNewMail("Ada Lovelace", "", "thread-9", "acc-e2e", "ada@example.org")`, HOOKS);
    const [one] = await waitUntil("the single notification", async () => recordedNotifications(record).slice(before), 15_000);
    expect(one).toMatchObject({ summary: "Ada Lovelace", body: "(No subject)" });
    expect(one.actions).toEqual(expect.arrayContaining(["reply", "Reply", "archive", "Archive"]));
  });

  describe("the thread pop-out", () => {
    const thread = { email: `${users[0]}@example.org`, subject: SUBJECTS[0] };
    const other = { email: `${users[1]}@example.org`, subject: SUBJECTS[1] };
    const POP_OUT = 'button[title="Open in new window"]';

    // The account chosen in the switcher, its inbox listing the thread, the
    // thread open in the main window: its toolbar then offers the pop-out.
    const showThread = async (t: typeof thread) => {
      await click(program, '[data-testid="account-switcher"]');
      await waitUntil(`${t.email} in the switcher`, () =>
        program.exec<boolean>("return [...document.querySelectorAll('[role=\"menuitem\"]')].some((b) => b.textContent.includes(arguments[0]))", t.email),
      );
      await program.exec("[...document.querySelectorAll('[role=\"menuitem\"]')].find((b) => b.textContent.includes(arguments[0])).click()", t.email);
      await waitUntil(`"${t.subject}" in the list`, async () => (await subjects(program)).includes(t.subject), 90_000);
      await openThread(program, t.subject);
      await program.waitForSelector(POP_OUT);
    };
    const open = () => click(program, POP_OUT);

    beforeAll(async () => {
      for (const [i, user] of users.entries()) {
        const id = `popout-acc-${i}`;
        expect(await addImapAccount(program, imapAccount({ id, email: `${user}@example.org`, imapPort: servers.imapPort, smtpPort: 9, imapUsername: user }))).toBe(id);
      }
    }, 120_000);

    it("opens at 800×700, centred on the screen", async () => {
      await showThread(thread);
      await open();
      const [id] = await waitUntil("the pop-out window", () => findWindows(thread.subject, true));
      const area = await workArea();
      const g = await waitUntil("the pop-out's size", async () => {
        const now = await geometry(id);
        return now.width === 800 && now.height === 700 ? now : undefined;
      }, 10_000);
      // The client window sits inside the window manager's frame: a border at
      // the sides, the title bar above.
      expect(Math.abs(g.x - (area.x + (area.width - 800) / 2))).toBeLessThanOrEqual(8);
      expect(Math.abs(g.y - (area.y + (area.height - 700) / 2))).toBeLessThanOrEqual(40);
      expect(await findWindows(thread.subject)).toHaveLength(1);
    });

    it("brings the existing window forward on a second open instead of making another", async () => {
      const [popout] = await waitUntil("the pop-out window", () => findWindows(thread.subject, true));
      const main = await waitUntil("the main window", visibleMainWindow);
      await xdotool("windowactivate", "--sync", main);
      await waitUntil("the main window in front", async () => (await activeWindow()) === main, 10_000);

      await open();
      await waitUntil("the pop-out in front", async () => (await activeWindow()) === popout, 10_000);
      await sleep(1000);
      expect(await findWindows(thread.subject)).toEqual([popout]);
    });

    it("makes one window for two opens at once, and a window of its own for the same thread of another account", async () => {
      await showThread(other);
      // Two clicks in one turn of the page: the second open starts before the
      // first has made its window. The page's errors are watched: a second
      // window failing to be created would leave one window too, yet log the
      // failure or reject.
      await program.exec(
        `window.__popoutErrors = [];
         const original = console.error;
         console.error = (...a) => { window.__popoutErrors.push(a.map(String).join(" ")); original(...a); };
         window.addEventListener("unhandledrejection", (e) => window.__popoutErrors.push("rejected: " + String(e.reason)));
         const button = document.querySelector(arguments[0]);
         button.click();
         button.click();`,
        POP_OUT,
      );
      const [id] = await waitUntil("the second account's pop-out", () => findWindows(other.subject, true));
      await sleep(1000);
      expect(await program.exec<string[]>("return window.__popoutErrors")).toEqual([]);
      expect(await findWindows(other.subject)).toEqual([id]);
      expect(await findWindows(thread.subject)).toHaveLength(1);
    });
  });
});
