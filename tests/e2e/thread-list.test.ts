// The thread list in the real program, on mail of a test Dovecot that the
// engine synchronised: pages of 50, a search that a background pass does not
// wipe, the read filter, the split inbox's tabs, bulk actions and drags onto
// the sidebar that reach the server, and the empty states and counts.
import { randomBytes } from "node:crypto";

import { afterAll, describe, expect, it } from "vitest";

import { Program, freshHome, geometry, sleep, visibleMainWindow, waitUntil, xdotool } from "./harness";
import { listRows, rowSelector, subjects } from "./listDriver";
import { HOOKS, MAIL, addImapAccount, callHook, imapAccount, useMailServers, waitForHooks } from "./mailSession";

const user = `page-list-${randomBytes(4).toString("hex")}`;
const NOW = Date.now();

const servers = useMailServers({
  name: "list",
  timeout: 120_000,
  setUp: async () => {
    // Note 0 is the newest; the first 20 saved are read. "Zebra crossing"
    // is older than them all, past the first page.
    await doveadm("mailbox", "create", "-u", user, "Archive");
    for (let n = 0; n < 60; n++) await save("INBOX", `Note ${n}`, n + 1);
    await doveadm("flags", "add", "-u", user, "\\Seen", "mailbox", "INBOX", "1:20");
    await save("INBOX", "Zebra crossing", 3 * 24 * 60);
  },
});
const { doveadm } = servers;

async function save(folder: string, subject: string, minutesAgo: number): Promise<void> {
  const date = new Date(NOW - minutesAgo * 60_000).toUTCString();
  const id = subject.replace(/\W/g, "-");
  await servers.save(
    user,
    folder,
    `From: Ann <ann@example.org>\r\nTo: ${user}@example.org\r\nSubject: ${subject}\r\nDate: ${date}\r\nMessage-ID: <${id}@example.org>\r\n\r\nAbout ${subject}\r\n`,
  );
}

// The folder each subject is in on the server.
async function folderOf(subject: string): Promise<string[]> {
  const out = await doveadm("-f", "tab", "fetch", "-u", user, "mailbox hdr.subject", "ALL");
  return out
    .trim()
    .split("\n")
    .slice(1)
    .map((l) => l.split("\t"))
    .filter(([, s]) => s === subject)
    .map(([mailbox]) => mailbox)
    .sort();
}

// The port is set once Dovecot runs; nothing here sends (9 is the discard port).
const account = imapAccount({ id: "list-acc", email: "list-acc@example.org", imapPort: 0, smtpPort: 9, imapUsername: user });

const hook = <T>(program: Program, name: string, ...args: unknown[]) => callHook<T>(program, MAIL, name, ...args);

// The rows' accessible labels ("Unread email from Ann: Note 3"), top down,
// drawn or not.
const rows = listRows;
const byTestId = (p: Program, id: string) =>
  p.exec<string | null>("const e = document.querySelector(`[data-testid=\"${arguments[0]}\"]`); return e ? e.textContent : null", id);
const emptyTitle = (p: Program) =>
  p.exec<string | null>("const e = document.querySelector('[data-testid=\"empty-list\"]'); return e ? e.getAttribute('data-empty-title') : null");

// Types as a user would: React sees an input event with the new value.
const typeSearch = (p: Program, text: string) =>
  p.exec(
    `const el = document.querySelector('[data-testid="thread-search"]');
     Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, arguments[0]);
     el.dispatchEvent(new Event('input', { bubbles: true }));`,
    text,
  );
const chooseReadFilter = (p: Program, value: string) =>
  p.exec(
    `const el = document.querySelector('[data-testid="read-filter"]');
     Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(el, arguments[0]);
     el.dispatchEvent(new Event('change', { bubbles: true }));`,
    value,
  );
const clickSelector = (p: Program, selector: string, ctrl = false) =>
  p.exec(
    `const el = document.querySelector(arguments[0]);
     if (!el) throw new Error('nothing matches ' + arguments[0]);
     el.dispatchEvent(new MouseEvent('click', { bubbles: true, ctrlKey: arguments[1] }));`,
    selector,
    ctrl,
  );
const openThreadId = (p: Program) => p.exec<string>("return document.querySelector('[data-page=\"MailLayout\"]').getAttribute('data-thread')");

// Where the page's origin lies on the screen: the pointer is put on the
// window and the page reports where it felt it.
async function pageOrigin(p: Program): Promise<{ x: number; y: number }> {
  const win = await waitUntil("the main window", visibleMainWindow);
  const g = await geometry(win);
  await p.exec("window.__e2ePointer = null; document.addEventListener('pointermove', (e) => { window.__e2ePointer = [e.clientX, e.clientY]; }, true);");
  await xdotool("mousemove", String(g.x + 400), String(g.y + 300));
  await xdotool("mousemove", String(g.x + 401), String(g.y + 301));
  const felt = await waitUntil("the pointer in the page", () => p.exec<[number, number] | null>("return window.__e2ePointer"));
  return { x: g.x + 401 - felt[0], y: g.y + 301 - felt[1] };
}

async function centreOf(p: Program, selector: string, origin: { x: number; y: number }): Promise<{ x: number; y: number }> {
  const r = await p.exec<{ x: number; y: number; width: number; height: number }>(
    `const el = document.querySelector(arguments[0]);
     el.scrollIntoView({ block: 'center' });
     const r = el.getBoundingClientRect();
     return { x: r.x, y: r.y, width: r.width, height: r.height };`,
    selector,
  );
  return { x: Math.round(origin.x + r.x + r.width / 2), y: Math.round(origin.y + r.y + r.height / 2) };
}

const move = (x: number, y: number) => xdotool("mousemove", String(x), String(y));

describe("the thread list in the real program", () => {
  const env = freshHome();
  let program: Program;

  afterAll(async () => {
    await program?.close();
  });

  it("shows the inbox in pages of 50 and says when all are loaded", async () => {
    program = await Program.start([], env);
    await waitForHooks(program, HOOKS, MAIL);
    const added = await addImapAccount(program, { ...account, imapPort: servers.imapPort });
    expect(added).toBe("list-acc");
    // The rows are read without scrolling until the second page is asked
    // for: reading them all scrolls the list to its end.
    const drawn = () => program.exec<string[]>("return [...document.querySelectorAll('[data-thread-row]')].map((e) => e.getAttribute('aria-label').replace(/^.*?: /, ''))");
    await waitUntil("the first page", async () => (await byTestId(program, "list-count")) === "50 conversations", 90_000);
    expect((await drawn()).slice(0, 3)).toEqual(["Note 0", "Note 1", "Note 2"]);
    // Only the rows in view and a margin are in the document.
    expect((await drawn()).length).toBeLessThan(50);
    expect(await byTestId(program, "list-footer")).toBeNull();

    await program.exec("const s = document.querySelector('[data-testid=\"thread-scroller\"]'); s.scrollTop = s.scrollHeight;");
    await waitUntil("the second page", async () => (await byTestId(program, "list-count")) === "61 conversations");
    await waitUntil("the end of the list", async () => (await byTestId(program, "list-footer")) === "All conversations loaded");
    expect(await rows(program)).toHaveLength(61);
    expect((await subjects(program)).at(-1)).toBe("Zebra crossing");
    // Read threads are plain, unread ones say so.
    expect((await rows(program)).filter((l) => l.startsWith("Unread "))).toHaveLength(41);
  }, 150_000);

  it("a search finds its thread and stays through a background pass that brings a new hit", async () => {
    await program.exec("document.querySelector('[data-testid=\"thread-scroller\"]').scrollTop = 0;");
    await typeSearch(program, "zebra");
    await waitUntil("the hit", async () => JSON.stringify(await subjects(program)) === JSON.stringify(["Zebra crossing"]));
    expect(await byTestId(program, "list-count")).toBe("1 conversation");

    await save("INBOX", "Zebra again", 0);
    await waitUntil(
      "the new hit after a background pass",
      async () => JSON.stringify(await subjects(program)) === JSON.stringify(["Zebra again", "Zebra crossing"]),
      60_000,
    );
    expect(await program.exec<string>("return document.querySelector('[data-testid=\"thread-search\"]').value")).toBe("zebra");

    await clickSelector(program, 'button[title="Clear search"]');
    await waitUntil("the whole list", async () => (await rows(program)).length > 50);
    expect((await subjects(program))[0]).toBe("Zebra again");
  }, 90_000);

  it("the read filter keeps unread or read threads, and its count follows", async () => {
    const all = await rows(program);
    for (const [filter, keep] of [
      ["unread", (l: string) => l.startsWith("Unread ")],
      ["read", (l: string) => !l.startsWith("Unread ")],
    ] as const) {
      await chooseReadFilter(program, filter);
      const expected = all.filter(keep);
      await waitUntil(`the ${filter} threads`, async () => JSON.stringify(await rows(program)) === JSON.stringify(expected));
      expect(await byTestId(program, "list-count")).toBe(`${expected.length} conversations`);
    }
    await chooseReadFilter(program, "all");
    await waitUntil("every thread again", async () => (await rows(program)).length === all.length);
  });

  it("the split inbox shows its tabs; a category without mail shows its empty state", async () => {
    await clickSelector(program, '[data-nav="inbox"] [title="Switch to split inbox"]');
    await program.waitForSelector('[data-category-tab="Updates"]');
    expect(await program.exec<string[]>("return [...document.querySelectorAll('[data-category-tab]')].map((e) => e.getAttribute('data-category-tab'))")).toEqual([
      "Primary",
      "Updates",
      "Promotions",
      "Social",
      "Newsletters",
    ]);
    expect(await byTestId(program, "list-title")).toBe("Inbox \u2014 Primary");
    // No categoriser ran: every inbox thread is Primary.
    await waitUntil("the Primary threads", async () => (await rows(program)).length >= 50);

    await clickSelector(program, '[data-category-tab="Updates"]');
    await waitUntil("the Updates tab", async () => (await byTestId(program, "list-title")) === "Inbox \u2014 Updates");
    await waitUntil("its empty state", async () => (await emptyTitle(program)) === "No updates");
    expect(await byTestId(program, "list-count")).toBe("0 conversations");

    await clickSelector(program, '[data-nav="inbox"] [title="Switch to unified inbox"]');
    await clickSelector(program, '[data-nav="inbox"]');
    await waitUntil("the unified inbox", async () => (await byTestId(program, "list-title")) === "Inbox" && (await rows(program)).length >= 50);
  });

  it("bulk archive takes the selected threads off the list and moves them on the server", async () => {
    await clickSelector(program, await rowSelector(program, "Note 21"), true);
    await clickSelector(program, await rowSelector(program, "Note 22"), true);
    await waitUntil("the bulk bar", async () => (await byTestId(program, "bulk-bar"))?.includes("2 selected"));
    await clickSelector(program, 'button[title="Archive selected"]');
    await waitUntil("the rows to leave", async () => !(await subjects(program)).some((s) => s === "Note 21" || s === "Note 22"));
    expect(await byTestId(program, "bulk-bar")).toBeNull();
    await waitUntil("the server's Archive", async () => (await folderOf("Note 21"))[0] === "Archive" && (await folderOf("Note 22"))[0] === "Archive", 30_000);
  }, 60_000);

  it("a routed thread the list has not loaded is read from the store into the pane", async () => {
    const stored = await hook<{ id: string; subject: string | null }[]>(program, "storedThreads", "list-acc");
    const archived = stored.find((t) => t.subject === "Note 21");
    if (!archived) throw new Error(`no stored "Note 21" in ${JSON.stringify(stored.map((t) => t.subject))}`);
    expect(await subjects(program)).not.toContain("Note 21");
    await program.exec("location.hash = '#/mail/inbox/thread/' + encodeURIComponent(arguments[0]);", archived.id);
    await program.waitForSelector(`[data-testid="reading-pane-thread"][data-thread-id="${archived.id}"]`);
    expect(await program.exec<string>("return document.querySelector('[data-testid=\"reading-pane-thread\"] h1').textContent")).toBe("Note 21");
    await program.exec("location.hash = '#/mail/inbox';");
    await waitUntil("the pane's empty state", async () => (await openThreadId(program)) === "");
  });

  it("the trash starts empty", async () => {
    await clickSelector(program, '[data-nav="trash"]');
    await waitUntil("the trash's empty state", async () => (await emptyTitle(program)) === "Trash is empty");
    await clickSelector(program, '[data-nav="inbox"]');
    await waitUntil("the inbox", async () => (await rows(program)).length >= 50);
  });

  it("a press that moves less than 8 px opens the thread; a drag of 8 px or more onto Trash moves it", async () => {
    const origin = await pageOrigin(program);
    const short = await rowSelector(program, "Note 5");
    const shortId = short.slice('[data-thread-row="'.length, -2);
    const a = await centreOf(program, short, origin);
    await move(a.x, a.y);
    await xdotool("mousedown", "1");
    await move(a.x + 5, a.y);
    await xdotool("mouseup", "1");
    await waitUntil("the opened thread", async () => (await openThreadId(program)) === shortId);
    await program.waitForSelector(`[data-testid="reading-pane-thread"][data-thread-id="${shortId}"]`);
    expect(await subjects(program)).toContain("Note 5");

    const long = await rowSelector(program, "Note 30");
    const b = await centreOf(program, long, origin);
    const trash = await centreOf(program, '[data-drop-target="trash"]', origin);
    await move(b.x, b.y);
    await xdotool("mousedown", "1");
    await move(b.x + 10, b.y);
    await sleep(100);
    for (let i = 1; i <= 10; i++) {
      await move(Math.round(b.x + 10 + ((trash.x - b.x - 10) * i) / 10), Math.round(b.y + ((trash.y - b.y) * i) / 10));
      await sleep(30);
    }
    await waitUntil("the drag pill", async () => (await byTestId(program, "drag-pill")) === "1 conversation");
    // The pill is drawn in the window, beside the pointer over Trash, not where the row began.
    const pill = await program.exec<{ inside: boolean; nearTrash: boolean }>(`
      const p = document.querySelector('[data-testid="drag-pill"]').getBoundingClientRect();
      const t = document.querySelector('[data-drop-target="trash"]').getBoundingClientRect();
      return {
        inside: p.left >= 0 && p.top >= 0 && p.right <= innerWidth && p.bottom <= innerHeight,
        nearTrash: Math.abs(p.left - t.left) < 300 && Math.abs(p.top - t.bottom) < 80,
      };`);
    expect(pill).toEqual({ inside: true, nearTrash: true });
    // Released only once the page has seen the pointer over Trash: a loaded
    // machine can deliver the last moves after the button.
    await waitUntil("Trash under the pointer", async () =>
      program.exec<boolean>("return document.querySelector('[data-drop-target=\"trash\"][data-drop-over]') !== null"),
    );
    await xdotool("mouseup", "1");
    await waitUntil("the row to leave", async () => !(await subjects(program)).includes("Note 30"));
    expect(await byTestId(program, "drag-pill")).toBeNull();
    // The press that opened "Note 5" did not move it, the drag did not open "Note 30".
    expect(await openThreadId(program)).toBe(shortId);
    await waitUntil("the server's Trash", async () => (await folderOf("Note 30"))[0] === "Trash", 30_000);
    expect(await folderOf("Note 5")).toEqual(["INBOX"]);
  }, 90_000);
});
