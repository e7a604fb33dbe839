// Input on a controlled field as the web view delivers it when a render was
// waiting. A select choice: the option is set and "input" fires, the waiting
// render runs before "change" fires. Typed text: the value is set and
// "input" fires, and the waiting render runs after React's capturing
// listener, before the bubbling one that reports the change.
import { act, fireEvent } from '@testing-library/react';

export function chooseAsWebView(select: HTMLSelectElement, value: string, renderBetween: () => void): void {
  select.value = value;
  fireEvent.input(select);
  act(renderBetween);
  fireEvent.change(select);
}

type Field = HTMLSelectElement | HTMLInputElement | HTMLTextAreaElement;

// Sets the value past the element's own setter, which React watches, and
// sends "input" with `render` run by a capturing listener on `at`. Not
// through fireEvent: its act() would hold the render until the event had
// been handled, and the web view does not wait.
function inputWithRender(field: Field, value: string, render: () => void, at: EventTarget): void {
  const run = () => act(render);
  at.addEventListener('input', run, { capture: true, once: true });
  Object.getOwnPropertyDescriptor(Object.getPrototypeOf(field) as object, 'value')?.set?.call(field, value);
  try {
    field.dispatchEvent(new Event('input', { bubbles: true }));
  } finally {
    at.removeEventListener('input', run, { capture: true });
  }
}

export function typeAsWebView(field: HTMLInputElement | HTMLTextAreaElement, value: string, renderBetween: () => void): void {
  inputWithRender(field, value, renderBetween, field);
  act(() => {});
}

// Input whose waiting render runs before React's first listener, after a
// listener of the window: the render writes the old value over the one the
// input brought. A select's "change" follows, as the web view sends it.
export function inputAfterWaitingRender(field: Field, value: string, waitingRender: () => void): void {
  inputWithRender(field, value, waitingRender, window);
  if (field instanceof HTMLSelectElement) field.dispatchEvent(new Event('change', { bubbles: true }));
  act(() => {});
}
