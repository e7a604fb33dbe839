// Drives the page's forms as a user would, through scripts in the page.
import type { Program } from "./harness";

// In-page helpers: React reads values through the native setters and its
// own listeners, so fields are set and events raised as the engine would.
const PAGE = `
  window.__wiz = {
    // Inside the open dialog when there is one: the sidebar has its own "Add Account".
    byText(text, tag = 'button') {
      const scope = [...document.querySelectorAll('[role="dialog"]')].pop() || document;
      return [...scope.querySelectorAll(tag)].find((el) => el.textContent.trim() === text || el.title === text) || null;
    },
    click(text) {
      const el = this.byText(text);
      if (!el) throw new Error('no button ' + text);
      if (el.disabled) throw new Error('button ' + text + ' is disabled');
      el.click();
    },
    disabled(text) {
      const el = this.byText(text);
      if (!el) throw new Error('no button ' + text);
      return el.disabled;
    },
    set(id, value) {
      const el = document.getElementById(id) || document.querySelector('[aria-label="' + id + '"]');
      if (!el) throw new Error('no field ' + id);
      const proto = el instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
      Object.getOwnPropertyDescriptor(proto, 'value').set.call(el, String(value));
      el.dispatchEvent(new Event(el instanceof HTMLSelectElement ? 'change' : 'input', { bubbles: true }));
    },
    leave(id) {
      const el = document.getElementById(id);
      el.focus();
      el.blur();
    },
    value(id) {
      const el = document.getElementById(id);
      return el ? el.value : null;
    },
    row(id) {
      const el = document.querySelector('[data-testid="' + id + '"]');
      return el ? { state: el.getAttribute('data-state'), text: el.textContent } : null;
    },
  };`;

export async function page<T>(program: Program, body: string, ...args: unknown[]): Promise<T> {
  return program.exec<T>(`if (!window.__wiz) { ${PAGE} } ${body}`, ...args);
}

export const click = (program: Program, text: string) => page(program, "window.__wiz.click(arguments[0])", text);
export const set = (program: Program, id: string, value: string | number) => page(program, "window.__wiz.set(arguments[0], arguments[1])", id, value);
export const value = (program: Program, id: string) => page<string | null>(program, "return window.__wiz.value(arguments[0])", id);
export const disabled = (program: Program, text: string) => page<boolean>(program, "return window.__wiz.disabled(arguments[0])", text);
export const row = (program: Program, id: string) => page<{ state: string; text: string } | null>(program, "return window.__wiz.row(arguments[0])", id);

