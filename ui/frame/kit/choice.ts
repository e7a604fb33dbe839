// The handlers of a <select> that take the user's choice at the first event
// the web view sends for it.
//
// For one choice WebKit fires "input" and then "change", and after each
// listener it runs the promise reactions that were waiting (an answer of the
// host that arrived just before). A render they start writes the old
// controlled value back into the element, so a handler of the bubbling
// "input", or of "change", reads the old option and the choice is lost; WebKit
// then fires nothing when the same option is picked again, as it already
// reported that one. The capturing "input" is the first listener the page
// runs for the choice: taken there, the choice is in the state before any
// such render, and the "change" of the same choice is left alone. A "change"
// with no "input" before it (as a test's event) is taken as it comes.
import type { ChangeEvent, FormEvent } from 'react';

const takenAtInput = new WeakSet<EventTarget>();

export interface ChoiceHandlers {
  onInputCapture(event: FormEvent<HTMLSelectElement>): void;
  onChange(event: ChangeEvent<HTMLSelectElement>): void;
}

export function choiceHandlers(choose: (value: string) => void): ChoiceHandlers {
  return {
    onInputCapture: (event) => {
      takenAtInput.add(event.currentTarget);
      choose(event.currentTarget.value);
    },
    onChange: (event) => {
      if (takenAtInput.delete(event.currentTarget)) return;
      choose(event.currentTarget.value);
    },
  };
}
