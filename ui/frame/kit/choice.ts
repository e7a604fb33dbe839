// The handlers of a controlled field that take the user's input at the first
// event the web view sends for it.
//
// A render the page was waiting on can run while the web view is still
// dispatching the field's "input": WebKit runs waiting promise reactions and
// React's queued work after each listener, and the first listener is React's
// own capturing one. That render writes the old controlled value back into
// the element, so a handler of the bubbling "input" (React's onChange of a
// text field) finds no change and the typed text is lost, and a handler of a
// select's "change" reads the old option — WebKit fires nothing when the same
// option is picked again, as it already reported that one. React runs the
// capturing handlers inside that first listener, before any such render:
// taken there, the input is in the state before the render, and the later
// event of the same input is left alone. An event with no capturing "input"
// before it (a test's lone "change") is taken as it comes.
//
// Such a render can also run before React's listener, after any listener of
// the window that comes first. So the window's own capturing listener, the
// first of all, notes the value each "input" brought, and the handler puts
// it back into the field when a render wrote the old one over it.
import type { ChangeEvent, FormEvent } from 'react';

type Field = HTMLSelectElement | HTMLInputElement | HTMLTextAreaElement;

const takenAtInput = new WeakSet<EventTarget>();
const brought = new WeakMap<Event, string>();

const isField = (target: EventTarget | null): target is Field =>
  target instanceof HTMLSelectElement || target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement;

if (typeof window !== 'undefined') {
  window.addEventListener('input', (event) => isField(event.target) && void brought.set(event, event.target.value), { capture: true });
}

// Past the element's own setter, which React watches: the change the input
// brought is still one to React's later listener.
function putBack(field: Field, value: string): void {
  Object.getOwnPropertyDescriptor(Object.getPrototypeOf(field) as object, 'value')?.set?.call(field, value);
}

export interface FieldHandlers<E extends Field> {
  onInputCapture(event: FormEvent<E>): void;
  onChange(event: ChangeEvent<E>): void;
}

export type ChoiceHandlers = FieldHandlers<HTMLSelectElement>;

// Wraps a field's change handler. The capturing "input" targets the field
// itself, so its event is the field's change event.
export function inputHandlers<E extends Field>(onChange: (event: ChangeEvent<E>) => void): FieldHandlers<E> {
  return {
    onInputCapture: (event) => {
      const value = brought.get(event.nativeEvent);
      if (value !== undefined && event.currentTarget.value !== value) putBack(event.currentTarget, value);
      takenAtInput.add(event.currentTarget);
      onChange(event as ChangeEvent<E>);
    },
    onChange: (event) => {
      if (takenAtInput.delete(event.currentTarget)) return;
      onChange(event);
    },
  };
}

export function choiceHandlers(choose: (value: string) => void): ChoiceHandlers {
  return inputHandlers<HTMLSelectElement>((event) => choose(event.currentTarget.value));
}
