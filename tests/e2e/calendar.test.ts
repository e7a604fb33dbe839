// The calendar page of the real program over a CalDAV account on the tests'
// own Radicale, added through the CalDAV dialog and kept in step by the
// account's own sync passes: the month grid, an event created, edited and deleted from
// the page and read back from the server by python3-icalendar, and an event
// removed by another client gone after the next pass.
import { execFile } from "node:child_process";
import { mkdtempSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";

import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";

import { Program, freePort, freshHome, runScript, waitUntil } from "./harness";
import { click as wizardClick, page, set } from "./pageDriver";

const exec = promisify(execFile);
const SERVERS = join(__dirname, "..", "servers");
const PEER = join(__dirname, "..", "..", "ui", "calendar", "testing", "icalendar_peer.py");



const radicaleDir = mkdtempSync(join(tmpdir(), "orvalix-e2e-radicale-"));
let port = 0;
const workUrl = () => `http://127.0.0.1:${port}/alice/work/`;
const workDir = () => join(radicaleDir, "collections/collection-root/alice/work");

// Another client writing to the server.
async function curl(...args: string[]): Promise<void> {
  await exec("curl", ["-sf", "-u", "alice:secret", ...args]);
}
const putEvent = (name: string, summary: string, start: string, end: string) =>
  curl("-X", "PUT", "-H", "Content-Type: text/calendar", "--data-binary",
    ["BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//other client//EN", "BEGIN:VEVENT", `UID:${name}`, `SUMMARY:${summary}`,
      `DTSTART:${start}`, `DTEND:${end}`, "DTSTAMP:20260101T000000Z", "END:VEVENT", "END:VCALENDAR", ""].join("\r\n"),
    `${workUrl()}${name}.ics`);

interface PeerEvent { summary: string | null; location?: string | null }
async function serverSummaries(): Promise<string[]> {
  const out: string[] = [];
  for (const file of readdirSync(workDir()).filter((f) => f.endsWith(".ics"))) {
    const { stdout } = await exec("/usr/bin/python3", [PEER, "read", join(workDir(), file)]);
    for (const e of (JSON.parse(stdout) as { events: PeerEvent[] }).events) out.push(e.summary ?? "");
  }
  return out.sort();
}

let serversFailed: Error | null = null;
beforeAll(async () => {
  try {
    port = await freePort();
    await runScript(join(SERVERS, "radicale/start.sh"), [radicaleDir, String(port), "plain"]);
    // Five events on 10 February 2026 (the program runs in UTC).
    for (const h of [10, 11, 12, 13, 14]) await putEvent(`five-${h}`, `Five ${h}`, `20260210T${h}0000Z`, `20260210T${h}3000Z`);
    // Today, inside the passes' window; another client deletes it.
    const soon = new Date();
    const stamp = (h: number) => `${soon.toISOString().slice(0, 10).replace(/-/g, "")}T${h}0000Z`;
    await putEvent("gone", "Gone soon", stamp(12), stamp(13));
    // A second calendar with one event today, to hide and show again.
    await curl("-X", "MKCALENDAR", "-H", "Content-Type: application/xml", "--data-binary",
      '<?xml version="1.0"?><c:mkcalendar xmlns:d="DAV:" xmlns:c="urn:ietf:params:xml:ns:caldav"><d:set><d:prop><d:displayname>Home</d:displayname></d:prop></d:set></c:mkcalendar>',
      `http://127.0.0.1:${port}/alice/home/`);
    await curl("-X", "PUT", "-H", "Content-Type: text/calendar", "--data-binary",
      ["BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//other client//EN", "BEGIN:VEVENT", "UID:home-1", "SUMMARY:At home",
        `DTSTART:${stamp(15)}`, `DTEND:${stamp(16)}`, "DTSTAMP:20260101T000000Z", "END:VEVENT", "END:VCALENDAR", ""].join("\r\n"),
      `http://127.0.0.1:${port}/alice/home/home-1.ics`);
  } catch (error) {
    serversFailed = error instanceof Error ? error : new Error(String(error));
  }
});
beforeEach(() => {
  if (serversFailed) throw serversFailed;
});
afterAll(async () => {
  await runScript(join(SERVERS, "radicale/stop.sh"), [radicaleDir]).catch(() => undefined);
  rmSync(radicaleDir, { recursive: true, force: true });
});

const title = (program: Program) => program.exec<string>("return document.querySelector('[data-calendar-title]')?.textContent ?? ''");
const chips = (program: Program) => program.exec<string[]>("return [...document.querySelectorAll('[data-event-chip]')].map((c) => c.textContent)");
const clickText = (program: Program, text: string) =>
  program.exec(`const b = [...document.querySelectorAll('button')].find((x) => x.textContent === arguments[0]);
    if (!b) throw new Error('no button ' + arguments[0]); b.click();`, text);
// React reads inputs through their native value setter and an input event.
const fill = (program: Program, selector: string, value: string) =>
  program.exec(`const el = document.querySelector(arguments[0]);
    const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
    Object.getOwnPropertyDescriptor(proto, 'value').set.call(el, arguments[1]);
    el.dispatchEvent(new Event('input', { bubbles: true }));`, selector, value);

describe("the calendar page over CalDAV", () => {
  const env = { ...freshHome(), TZ: "UTC" };
  let program: Program;

  afterAll(async () => {
    await program?.close();
  });

  it("February 2026 fills four rows; a day of five events shows three chips and \"+2 more\"", async () => {
    program = await Program.start([], env);
    // Added as a user adds it: the sidebar's Add Account, the CalDAV dialog
    // testing the server before it stores the account.
    await waitUntil("the sidebar's Add Account", () => page<boolean>(program, "return !!window.__wiz.byText('Add Account')"));
    await wizardClick(program, "Add Account");
    await waitUntil("the chooser", () => page<boolean>(program, "return !!window.__wiz.byText('CalDAV (Calendar Only)', 'span')"));
    await page(program, "window.__wiz.byText('CalDAV (Calendar Only)', 'span').closest('button').click()");
    await waitUntil("the dialog", () => page<boolean>(program, "return !!document.getElementById('caldav-email')"));
    await set(program, "caldav-email", "alice@example.test");
    await wizardClick(program, "Next");
    await waitUntil("the server step", () => page<boolean>(program, "return !!document.getElementById('caldav-url')"), 30_000);
    await set(program, "caldav-url", `http://127.0.0.1:${port}/`);
    await set(program, "caldav-username", "alice");
    await set(program, "caldav-password", "secret");
    await wizardClick(program, "Test & Connect");
    await waitUntil("the tested server", () => page<boolean>(program, "return !!window.__wiz.byText('Add Account')"), 30_000).catch(async (e: unknown) => {
      throw new Error(`${String(e)}; the dialog shows: ${await program.exec<string>("return document.querySelector('[data-testid=caldav-dialog]')?.textContent ?? '(none)'")}`);
    });
    await wizardClick(program, "Add Account");
    await waitUntil("the stored account", () => page<boolean>(program, "return !!window.__wiz.byText('Done')"));
    await wizardClick(program, "Done");
    await program.exec("location.hash = '#/calendar'");
    await program.waitForSelector('[data-page="CalendarPage"] [data-calendar-title]');
    await waitUntil("February 2026", async () => {
      if ((await title(program)) === "February 2026") return true;
      await program.exec("document.querySelector('button[aria-label=Previous]').click()");
      return false;
    });
    // The title changes before the month's grid is drawn.
    const cells = await waitUntil("the month's grid", async () => {
      const n = await program.exec<number>("return document.querySelectorAll('[data-day-cell], [data-empty-cell]').length");
      return n > 0 ? n : null;
    });
    expect(cells / 7).toBe(4);
    const day = await waitUntil("the five events", () =>
      program.exec<{ chips: number; text: string } | null>(`const c = document.querySelector('[data-day-cell="10"]');
        const n = c.querySelectorAll('[data-event-chip]').length;
        return n === 3 ? { chips: n, text: c.textContent } : null;`), 60_000);
    expect(day.text).toContain("+2 more");
  }, 150_000);

  it("create, edit and delete round-trip through the server", async () => {
    await clickText(program, "Create");
    await program.waitForSelector('[role="dialog"] input[placeholder="Event title"]');
    await fill(program, 'input[placeholder="Event title"]', "Planning");
    await fill(program, 'input[name="start"]', "2026-02-20T10:00");
    await fill(program, 'input[name="end"]', "2026-02-20T11:00");
    await fill(program, 'input[placeholder="Add location"]', "Room 4");
    // The primary calendar is the one the server lists first, and Radicale
    // lists in the order its file system does: the user picks "Work".
    await program.exec(`const select = document.querySelector('[role=dialog] select');
      const work = [...select.options].find((o) => o.textContent.startsWith('Work'));
      Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(select, work.value);
      select.dispatchEvent(new Event('change', { bubbles: true }));`);
    await program.exec(`[...document.querySelectorAll('[role=dialog] button')].find((b) => b.textContent === 'Create').click()`);
    await waitUntil("the event on the server", async () => (await serverSummaries()).includes("Planning"), 60_000).catch(
      async (e: unknown) => {
        // What the page shows says why the save did not reach the server.
        const shown = await program.exec<string>("return document.querySelector('[role=dialog]')?.textContent ?? '(no dialog)'");
        throw new Error(`${String(e)}; the page shows: ${shown}`);
      },
    );
    await waitUntil("its chip", async () => (await chips(program)).includes("Planning"));

    await program.exec(`[...document.querySelectorAll('[data-event-chip]')].find((c) => c.textContent === 'Planning').click()`);
    await clickText(program, "Edit");
    await fill(program, '[role=dialog] label:first-of-type input', "Planning 2");
    await clickText(program, "Save");
    await waitUntil("the edit on the server", async () => (await serverSummaries()).includes("Planning 2"), 60_000);

    await waitUntil("the edited chip", async () => (await chips(program)).includes("Planning 2"));
    await program.exec(`[...document.querySelectorAll('[data-event-chip]')].find((c) => c.textContent === 'Planning 2').click()`);
    await clickText(program, "Delete");
    await clickText(program, "Yes, delete");
    await waitUntil("the event gone from the server", async () => !(await serverSummaries()).some((s) => s.startsWith("Planning")), 60_000);
    await waitUntil("and from the page", async () => !(await chips(program)).some((s) => s.startsWith("Planning")));
  }, 240_000);

  it("an event deleted by another client disappears after the next pass", async () => {
    // The passes cover a window around today: the event lies inside it.
    await clickText(program, "Today");
    await waitUntil("the event to delete", async () => (await chips(program)).includes("Gone soon"));
    await curl("-X", "DELETE", `${workUrl()}gone.ics`);
    // The account's next background pass finds it gone.
    await waitUntil("the page without it", async () => !(await chips(program)).includes("Gone soon"), 90_000);
  }, 120_000);

  it("hiding a calendar hides its events, and showing it brings them back", async () => {
    await waitUntil("the second calendar's event", async () => (await chips(program)).includes("At home"));
    await program.exec("document.querySelector('button[aria-label=\"Toggle calendar list\"]').click()");
    await program.waitForSelector("[data-calendar-list]");
    const box = `[...document.querySelectorAll('[data-calendar-list] label')].find((l) => l.textContent.includes('Home')).querySelector('input')`;
    // The list is drawn again by every load; click once it shows the calendar as shown.
    await waitUntil("the calendar listed as shown", () => program.exec<boolean>(`return ${box}.checked`));
    await program.exec(`${box}.click()`);
    // A background pass may hold the store's writes for a while on a busy machine.
    await waitUntil("its event hidden", async () => !(await chips(program)).includes("At home"), 60_000);
    expect(await chips(program)).not.toContain("Gone soon");
    await waitUntil("the calendar listed as hidden", async () => !(await program.exec<boolean>(`return ${box}.checked`)));
    await program.exec(`${box}.click()`);
    await waitUntil("its event shown again", async () => (await chips(program)).includes("At home"));
  });
});
