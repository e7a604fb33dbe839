// Driving the mail page in the real program: thread rows by subject, clicks
// as the pointer makes them, menus, and typing into React inputs.
import type { Program } from "./harness";
import { waitUntil } from "./harness";

// The list draws only the rows in view and a margin: its rows are read by
// scrolling it down a view at a time (which loads the next page, as a user's
// scroll does, once the end comes near), then scrolled back. Given a subject,
// the scroll stops where that row is drawn, in view, so it can be clicked.
const LIST_ROWS = `
const subject = arguments[0];
const done = arguments[arguments.length - 1];
const scroller = document.querySelector('[data-testid="thread-scroller"]');
if (!scroller) return done({ labels: [], id: null });
const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
const start = scroller.scrollTop;
const seen = new Map();
(async () => {
  scroller.scrollTop = 0;
  await frame();
  for (;;) {
    for (const row of scroller.querySelectorAll('[data-thread-row]')) {
      const id = row.getAttribute('data-thread-row');
      const label = row.getAttribute('aria-label');
      if (!seen.has(id)) seen.set(id, label);
      if (subject !== null && label.endsWith(': ' + subject)) {
        row.scrollIntoView({ block: 'nearest' });
        await frame();
        return done({ labels: [...seen.values()], id });
      }
    }
    const before = scroller.scrollTop;
    if (before + scroller.clientHeight >= scroller.scrollHeight - 1) break;
    // Half a view at a time, two frames each: rows are never skipped over.
    scroller.scrollTop = before + Math.max(1, Math.floor(scroller.clientHeight / 2));
    await frame();
    await frame();
    if (scroller.scrollTop === before) break;
  }
  scroller.scrollTop = start;
  await frame();
  done({ labels: [...seen.values()], id: null });
})().catch((e) => done({ labels: [String(e)], id: null }));
`;

interface ListedRows {
  labels: string[];
  id: string | null;
}

/** The accessible labels of the list's rows ("Unread email from Ann: Note 3"), top to bottom, drawn or not. */
export const listRows = async (p: Program): Promise<string[]> => (await p.execAsync<ListedRows>(LIST_ROWS, null)).labels;

/** The subjects of the listed thread rows, top to bottom. */
export const subjects = async (p: Program): Promise<string[]> => (await listRows(p)).map((l) => l.replace(/^.*?: /, ""));

/** The selector of the row whose subject is `subject`, scrolled into view; throws with the rows listed when none is. */
export const rowSelector = async (p: Program, subject: string): Promise<string> => {
  const found = await p.execAsync<ListedRows>(LIST_ROWS, subject);
  if (!found.id) throw new Error(`no row "${subject}" in ${JSON.stringify(found.labels.map((l) => l.replace(/^.*?: /, "")))}`);
  return `[data-thread-row="${found.id}"]`;
};

/** A mouse event on the first match (a click unless `init.type` says otherwise). */
export const click = (p: Program, selector: string, init: Record<string, unknown> = {}) =>
  p.exec(
    `const el = document.querySelector(arguments[0]);
     if (!el) throw new Error('nothing matches ' + arguments[0]);
     el.dispatchEvent(new MouseEvent(arguments[1].type || 'click', { bubbles: true, cancelable: true, clientX: 200, clientY: 200, ...arguments[1] }));`,
    selector,
    init,
  );

export const clickMenuItem = (p: Program, label: string) =>
  p.exec(
    `const item = [...document.querySelectorAll('[role="menuitem"]')].find((e) => e.textContent.trim().startsWith(arguments[0]));
     if (!item) throw new Error('no menu item ' + arguments[0] + ' in ' + [...document.querySelectorAll('[role="menuitem"]')].map((e) => e.textContent).join('|'));
     item.click();`,
    label,
  );

export const menuLabels = (p: Program) =>
  p.exec<string[]>("return [...document.querySelectorAll('[role=\"menuitem\"]')].map((e) => e.textContent.trim())");

/** Opens the thread of that subject and waits for its messages. */
export const openThread = async (p: Program, subject: string) => {
  await click(p, await rowSelector(p, subject));
  await waitUntil(`the thread "${subject}"`, () =>
    p.exec<boolean>("const h = document.querySelector('[data-thread-subject]'); return !!h && h.textContent.startsWith(arguments[0]) && !!document.querySelector('[data-messages-loaded]')", subject),
  );
};

/** React reads inputs through their native value setter and an input event. */
export const typeInto = (p: Program, selector: string, text: string) =>
  p.exec(
    `const el = document.querySelector(arguments[0]);
     const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
     Object.getOwnPropertyDescriptor(proto, 'value').set.call(el, arguments[1]);
     el.dispatchEvent(new Event('input', { bubbles: true }));`,
    selector,
    text,
  );

/**
 * Sets "Mark as read" as a user does: Settings, the Composing tab, the
 * choice; then back to the inbox, waiting for its rows when it had any.
 */
export const chooseMarkAsRead = async (p: Program, behavior: "instant" | "2s" | "manual") => {
  const hadRows = (await subjects(p)).length > 0;
  await click(p, 'button[title="Settings"]');
  await p.waitForSelector('[data-page="SettingsPage"] [data-settings-tab="composing"]');
  await click(p, '[data-settings-tab="composing"]');
  // The tab shows what the store holds only once the page has loaded it.
  const select = '[data-page="SettingsPage"][data-loaded] [data-settings-content="composing"]:not([hidden]) select[aria-label="Mark as read"]';
  await p.waitForSelector(select);
  await p.exec(
    `const select = document.querySelector(arguments[0]);
     Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(select, arguments[1]);
     select.dispatchEvent(new Event('change', { bubbles: true }));`,
    select,
    behavior,
  );
  await waitUntil(`"Mark as read" at ${behavior}`, () => p.exec<boolean>("return document.querySelector(arguments[0]).value === arguments[1]", select, behavior));
  await click(p, '[data-nav="inbox"]');
  await p.waitForSelector('[data-page="MailLayout"]');
  if (hadRows) await waitUntil("the inbox's rows", async () => (await subjects(p)).length > 0);
};

/** Closes the open composer with its own Close button, and waits for it to go. */
export const closeComposer = async (p: Program) => {
  await p.waitForSelector('[data-composer-panel] section[aria-label="Composer"] header button[title="Close"]');
  await p.exec("document.querySelector('[data-composer-panel] section[aria-label=\"Composer\"] header button[title=\"Close\"]').click()");
  await waitUntil("the composer to close", () => p.exec<boolean>("return !document.querySelector('[data-composer-panel]')"));
};
