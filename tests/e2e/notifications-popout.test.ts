// New-mail notifications as the desktop's notification service receives
// them, and the thread pop-out window on the real screen. A burst of mail a
// second apart and two opens in the same instant are more than a sync pass
// or a click can time, so the page's own functions are reached through the
// hooks that exist only while the page is driven by automation.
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

const run = promisify(execFile);
const HOOKS = "__orvalixTestHooks";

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
      "openThreadWindow",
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
    const thread = { id: "t-e2e:42", accountId: "acc-e2e", subject: "Quarterly numbers" };
    const open = (t: typeof thread) =>
      program.execAsync(
        `const [hooks, t, done] = arguments;
         window[hooks].openThreadWindow(t).then(() => done(true), (e) => done(String(e)));`,
        HOOKS,
        t,
      );

    beforeAll(async () => {
      const db = await program.invoke("sql:load", { db: "sqlite:tamsel.db" });
      for (const [query, values] of [
        ["INSERT INTO accounts (id, email, provider) VALUES ($1, 'me@example.org', 'imap')", [thread.accountId]],
        ["INSERT INTO threads (id, account_id, subject, is_read) VALUES ($1, $2, $3, 0)", [thread.id, thread.accountId, thread.subject]],
      ] as const) {
        const done = await program.invoke("sql:execute", { db: db.value, query, values });
        expect(done.ok, done.error).toBe(true);
      }
    });

    it("opens at 800×700, centred on the screen", async () => {
      expect(await open(thread)).toBe(true);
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

      expect(await open(thread)).toBe(true);
      await waitUntil("the pop-out in front", async () => (await activeWindow()) === popout, 10_000);
      await sleep(1000);
      expect(await findWindows(thread.subject)).toEqual([popout]);
    });

    it("makes one window for two opens at once, and a window of its own for the same thread of another account", async () => {
      const other = { ...thread, accountId: "acc-e2e-2", subject: "Quarterly numbers, second account" };
      // The page's errors are watched: a second window failing to be created
      // would leave one window too, yet log the failure.
      const both = await program.execAsync<{ ok: boolean; errors: string[] }>(
        `const [hooks, t, done] = arguments;
         const errors = [];
         const original = console.error;
         console.error = (...a) => { errors.push(a.map(String).join(" ")); original(...a); };
         Promise.all([window[hooks].openThreadWindow(t), window[hooks].openThreadWindow(t)])
           .then(() => ({ ok: true }), () => ({ ok: false }))
           .then((r) => { console.error = original; done({ ...r, errors }); });`,
        HOOKS,
        other,
      );
      expect(both).toEqual({ ok: true, errors: [] });
      const [id] = await waitUntil("the second account's pop-out", () => findWindows(other.subject, true));
      await sleep(1000);
      expect(await findWindows(other.subject)).toEqual([id]);
      expect(await findWindows(thread.subject)).toHaveLength(1);
    });
  });
});
