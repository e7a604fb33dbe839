// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { InputDialog } from './InputDialog';
import { moveHighlight, placeMenu, placeSubmenu, type MenuItem } from './menuPlacement';
import { Modal, MODAL_EXIT_MS } from './Modal';
import { PopupMenu } from './PopupMenu';
import { TextField } from './TextField';
import { choiceHandlers } from './choice';
import { inputAfterWaitingRender, typeAsWebView } from './testing/webViewChoice';

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const viewport = { width: 1000, height: 800 };

describe('menu placement', () => {
  it('moves a menu opened at the bottom right corner 4 px inside both edges', () => {
    expect(placeMenu({ x: 999, y: 799 }, { width: 200, height: 300 }, viewport)).toEqual({ x: 796, y: 496 });
    expect(placeMenu({ x: -20, y: 10 }, { width: 200, height: 300 }, viewport)).toEqual({ x: 4, y: 10 });
  });

  it('opens a submenu to the right of its row, or to its left when the right has no room', () => {
    const size = { width: 180, height: 100 };
    expect(placeSubmenu({ left: 100, top: 50, right: 300, bottom: 80 }, size, viewport)).toEqual({ x: 300, y: 50 });
    expect(placeSubmenu({ left: 700, top: 750, right: 900, bottom: 780 }, size, viewport)).toEqual({ x: 520, y: 696 });
  });

  const items: MenuItem[] = [
    { id: 'rule0', label: '', separator: true },
    { id: 'a', label: 'A' },
    { id: 'rule', label: '', separator: true },
    { id: 'b', label: 'B' },
  ];
  it.each([
    [null, 1, 1],
    [1, 1, 3],
    [3, 1, 3],
    [3, -1, 1],
    [1, -1, 1],
  ] as const)('from %s in direction %i the highlight is on %s', (from, dir, to) => {
    expect(moveHighlight(items, from, dir)).toBe(to);
  });
});

describe('PopupMenu', () => {
  function open(items: MenuItem[]) {
    const onClose = vi.fn();
    render(<PopupMenu items={items} position={{ x: 10, y: 10 }} onClose={onClose} />);
    return onClose;
  }
  const key = (k: string) => {
    const e = new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true });
    act(() => void window.dispatchEvent(e));
    return e;
  };
  const highlighted = () => document.querySelector('[data-highlighted]')?.textContent;

  it('keeps its keys from the page, runs the highlighted item on Enter and closes', () => {
    const run = vi.fn();
    const onClose = open([
      { id: 'a', label: 'Archive', action: run },
      { id: 'x', label: '', separator: true },
      { id: 'b', label: 'Delete', disabled: true },
    ]);
    const page = vi.fn();
    window.addEventListener('keydown', page);
    key('Enter');
    expect(run).not.toHaveBeenCalled();
    key('ArrowDown');
    expect(highlighted()).toBe('Archive');
    key('ArrowDown');
    key('ArrowDown');
    expect(highlighted()).toBe('Delete');
    key('Enter');
    expect(onClose).not.toHaveBeenCalled();
    key('ArrowUp');
    key('Enter');
    expect(run).toHaveBeenCalledTimes(1);
    expect(page).not.toHaveBeenCalled();
    window.removeEventListener('keydown', page);
  });

  it('closes on Escape without the page seeing it', () => {
    const onClose = open([{ id: 'a', label: 'A' }]);
    const page = vi.fn();
    document.addEventListener('keydown', page);
    key('Escape');
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(page).not.toHaveBeenCalled();
    document.removeEventListener('keydown', page);
  });

  it('opens a submenu after 100 ms of hover only, and keeps the menu for checkable rows', () => {
    const toggle = vi.fn();
    const plain = vi.fn();
    const onClose = open([
      {
        id: 'labels',
        label: 'Labels',
        children: [
          { id: 'l1', label: 'Work', checked: true, action: toggle },
          { id: 'l2', label: 'Move here', action: plain },
        ],
      },
      { id: 'other', label: 'Other' },
    ]);
    fireEvent.mouseEnter(screen.getByText('Labels').closest('button')!);
    act(() => void vi.advanceTimersByTime(99));
    fireEvent.mouseEnter(screen.getByText('Other').closest('button')!);
    act(() => void vi.advanceTimersByTime(500));
    expect(document.querySelector('[data-submenu-portal]')).toBeNull();

    fireEvent.mouseEnter(screen.getByText('Labels').closest('button')!);
    act(() => void vi.advanceTimersByTime(100));
    fireEvent.click(screen.getByText('Work'));
    expect(toggle).toHaveBeenCalled();
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.mouseDown(screen.getByText('Move here'));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.click(screen.getByText('Move here'));
    expect(plain).toHaveBeenCalled();
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('closes on a press outside', () => {
    const onClose = open([{ id: 'a', label: 'A' }]);
    fireEvent.mouseDown(document.body);
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});

describe('Modal', () => {
  it('closes on Escape, backdrop and ×, and leaves the document 150 ms after closing', () => {
    const onClose = vi.fn();
    const { rerender } = render(
      <Modal isOpen onClose={onClose} title="Rename">
        body
      </Modal>,
    );
    fireEvent.keyDown(window, { key: 'Escape' });
    fireEvent.click(screen.getByTestId('modal-backdrop'));
    fireEvent.click(screen.getByText('×'));
    expect(onClose).toHaveBeenCalledTimes(3);
    rerender(
      <Modal isOpen={false} onClose={onClose} title="Rename">
        body
      </Modal>,
    );
    act(() => void vi.advanceTimersByTime(MODAL_EXIT_MS - 1));
    expect(screen.queryByText('body')).not.toBeNull();
    act(() => void vi.advanceTimersByTime(1));
    expect(screen.queryByText('body')).toBeNull();
  });

  it('keeps a right click inside from the page', () => {
    render(
      <Modal isOpen onClose={() => {}} title="T">
        <span>inside</span>
      </Modal>,
    );
    const page = vi.fn();
    document.addEventListener('contextmenu', page);
    fireEvent.contextMenu(screen.getByText('inside'));
    expect(page).not.toHaveBeenCalled();
    document.removeEventListener('contextmenu', page);
  });
});

describe('InputDialog', () => {
  it('submits a single required field on Enter only with text other than spaces', () => {
    const onSubmit = vi.fn();
    const onClose = vi.fn();
    render(<InputDialog isOpen onClose={onClose} onSubmit={onSubmit} title="New label" fields={[{ key: 'name', label: 'Name' }]} />);
    const input = screen.getByLabelText('Name') as HTMLInputElement;
    act(() => void vi.advanceTimersByTime(50));
    expect(document.activeElement).toBe(input);
    fireEvent.change(input, { target: { value: '   ' } });
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(onSubmit).not.toHaveBeenCalled();
    expect((screen.getByText('Save') as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(input, { target: { value: ' Receipts ' } });
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(onSubmit).toHaveBeenCalledWith({ name: ' Receipts ' });
    expect(onClose).toHaveBeenCalled();
  });

  it('does not submit on Enter with two fields, and resets to the defaults on each opening', () => {
    const onSubmit = vi.fn();
    const fields = [
      { key: 'a', label: 'First', defaultValue: 'one' },
      { key: 'b', label: 'Second', required: false },
    ];
    const { rerender } = render(<InputDialog isOpen onClose={() => {}} onSubmit={onSubmit} title="T" fields={fields} />);
    const first = screen.getByLabelText('First') as HTMLInputElement;
    fireEvent.change(first, { target: { value: 'changed' } });
    fireEvent.keyDown(first, { key: 'Enter' });
    expect(onSubmit).not.toHaveBeenCalled();
    rerender(<InputDialog isOpen={false} onClose={() => {}} onSubmit={onSubmit} title="T" fields={fields} />);
    act(() => void vi.advanceTimersByTime(200));
    rerender(<InputDialog isOpen onClose={() => {}} onSubmit={onSubmit} title="T" fields={fields} />);
    expect((screen.getByLabelText('First') as HTMLInputElement).value).toBe('one');
  });
});

describe('TextField', () => {
  it('takes its id from the label when none is given', () => {
    render(<TextField label="Server URL" error="Required" />);
    expect(screen.getByLabelText('Server URL').id).toBe('server-url');
    expect(screen.getByText('Required')).toBeTruthy();
  });

  it('keeps text typed while a render was waiting', () => {
    function Form() {
      const [name, setName] = useState('');
      return <TextField label="Name" value={name} onChange={(e) => setName(e.target.value)} />;
    }
    const view = render(<Form />);
    const field = screen.getByLabelText('Name') as HTMLInputElement;
    typeAsWebView(field, 'Ann', () => view.rerender(<Form />));
    typeAsWebView(field, 'Anna', () => view.rerender(<Form />));
    expect(field.value).toBe('Anna');
  });
});

describe('a field whose input meets a render waiting before the page sees it', () => {
  it('keeps what was typed and what was chosen', () => {
    function Form() {
      const [name, setName] = useState('');
      const [kind, setKind] = useState('archive');
      return (
        <>
          <TextField label="Name" value={name} onChange={(e) => setName(e.target.value)} />
          <select aria-label="Kind" value={kind} {...choiceHandlers(setKind)}>
            <option value="archive">Archive</option>
            <option value="reply">Reply</option>
          </select>
        </>
      );
    }
    const view = render(<Form />);
    const name = screen.getByLabelText('Name') as HTMLInputElement;
    const kind = screen.getByLabelText('Kind') as HTMLSelectElement;
    inputAfterWaitingRender(name, 'Ann', () => view.rerender(<Form />));
    inputAfterWaitingRender(kind, 'reply', () => view.rerender(<Form />));
    view.rerender(<Form />);
    expect([name.value, kind.value]).toEqual(['Ann', 'reply']);
  });
});
