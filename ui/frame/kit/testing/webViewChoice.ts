// A choice on a <select> as the web view makes it when a render was waiting:
// the option is set and "input" fires, the waiting render runs before
// "change" fires.
import { act, fireEvent } from '@testing-library/react';

export function chooseAsWebView(select: HTMLSelectElement, value: string, renderBetween: () => void): void {
  select.value = value;
  fireEvent.input(select);
  act(renderBetween);
  fireEvent.change(select);
}
