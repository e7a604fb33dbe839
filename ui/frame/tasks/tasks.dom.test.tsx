// @vitest-environment jsdom
// The task screens against the real database and the assistant's loopback
// fake. New York, so a date stored at 00:00 UTC would read as the day before.
process.env.TZ = 'America/New_York';

import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { ACCOUNT, useAiFixture } from '../../assistant/testing/fixture';
import { extractTaskWithAi } from '../../calendar/tasks/extract';
import { getTaskById, getTasksForThread, insertTask } from '../../calendar/tasks/tasks';
import { formatDueDate } from '../../calendar/tasks/taskView';
import { useAccountStore } from '../../store/accountStore';
import type { MessageRow } from '../../store/messages';
import { getDb } from '../../store/store';
import { chooseAsWebView } from '../kit/testing/webViewChoice';
import { useTaskStore } from '../stores/taskStore';
import { ExtractTaskDialog } from './ExtractTaskDialog';
import { TasksPage } from './TasksPage';
import { ThreadTaskPanel } from './ThreadTaskPanel';

const fx = useAiFixture();

const chat = (content: string) => ({ choices: [{ index: 0, message: { role: 'assistant', content } }] });
const messages = [{ subject: 'Budget', from_name: 'Ann', from_address: 'ann@example.org', date: 0, body_text: 'Please send the slides', snippet: null } as unknown as MessageRow];

beforeEach(async () => {
  await (await getDb()).execute('DELETE FROM tasks', []);
  await fx.settings({ ai_provider: 'openai', openai_api_key: 'sk-task-tests' });
  useTaskStore.setState({ tasks: [], threadTasks: [], incompleteCount: 0, filterStatus: 'incomplete', filterPriority: 'all', searchQuery: '', groupBy: 'none', selectedTaskId: null });
  useAccountStore.getState().setAccounts([{ id: ACCOUNT, email: 'me@example.org', displayName: null, avatarUrl: null, isActive: true, provider: 'imap' }]);
});
afterEach(() => cleanup());

function openDialog(onCreated?: (id: string) => void) {
  const onClose = vi.fn();
  render(<ExtractTaskDialog isOpen onClose={onClose} threadId="t1" accountId={ACCOUNT} messages={messages} onCreated={onCreated} />);
  return onClose;
}

describe('task proposal dialog', () => {
  it.each<[string, string, string, string]>([
    ['two objects in a row give the follow-up task', '{"title":"A"}\n{"title":"B"}', 'Follow up on: Budget', 'medium'],
    ['an unknown priority gives medium', '{"title":"Pay the invoice","priority":"critical"}', 'Pay the invoice', 'medium'],
    ['markup in a proposal stays text', '{"title":"<img src=x onerror=alert(1)>","priority":"high"}', '<img src=x onerror=alert(1)>', 'high'],
  ])('%s', async (_name, answer, title, priority) => {
    await fx.fake().script('openai', { body: chat(answer) });
    openDialog();
    const field = (await screen.findByTestId('extract-title')) as HTMLInputElement;
    expect(field.value).toBe(title);
    expect((screen.getByTestId('extract-priority') as HTMLSelectElement).value).toBe(priority);
    expect(document.querySelector('img')).toBeNull();
  });

  it('fills the date field with the local date, stores the chosen day as local midnight and links the thread', async () => {
    // 00:00 UTC on 5 March is the evening of 4 March in New York.
    const proposed = Date.UTC(2027, 2, 5) / 1000;
    await fx.fake().script('openai', { body: chat(JSON.stringify({ title: 'Send slides', description: ' by Friday ', dueDate: proposed, priority: 'high' })) });
    const created = vi.fn();
    const onClose = openDialog(created);
    const due = (await screen.findByTestId('extract-due')) as HTMLInputElement;
    expect(due.value).toBe('2027-03-04');
    fireEvent.change(due, { target: { value: '2027-03-05' } });
    fireEvent.click(screen.getByTestId('extract-create'));
    await waitFor(() => expect(created).toHaveBeenCalledTimes(1));
    const id = created.mock.calls[0][0] as string;
    const row = await getTaskById(id);
    expect(row).toMatchObject({ title: 'Send slides', description: 'by Friday', priority: 'high', thread_id: 't1', thread_account_id: ACCOUNT });
    expect(row!.due_date).toBe(new Date(2027, 2, 5).getTime() / 1000);
    expect(formatDueDate(row!.due_date!, new Date(2027, 0, 10))).toBe('Mar 5');
    expect(useTaskStore.getState().incompleteCount).toBe(1);
    expect(onClose).toHaveBeenCalled();
  });

  it('a failed request shows its message instead of the form', async () => {
    await fx.fake().script('openai', { status: 500, body: { error: { message: 'down', type: 'server_error', code: null } } });
    const failure = await extractTaskWithAi('t1', ACCOUNT, messages).then(
      () => 'no failure',
      (reason: unknown) => (reason instanceof Error ? reason.message : String(reason)),
    );
    expect(failure).not.toBe('no failure');
    await fx.fake().script('openai', { status: 500, body: { error: { message: 'down', type: 'server_error', code: null } } });
    openDialog();
    const error = await screen.findByTestId('extract-task-error');
    expect(error.textContent).toBe(failure);
    expect(screen.queryByTestId('extract-title')).toBeNull();
    expect(screen.queryByTestId('extract-create')).toBeNull();
  });
});

describe('thread task panel', () => {
  it('reads "No tasks linked to this thread" and its quick add links the task and raises the count', async () => {
    useTaskStore.setState({ incompleteCount: 4 });
    render(<ThreadTaskPanel accountId={ACCOUNT} threadId="t1" />);
    await screen.findByText('No tasks linked to this thread');
    const input = screen.getByTestId('task-quick-add');
    fireEvent.change(input, { target: { value: '  Reply to Ann  ' } });
    fireEvent.keyDown(input, { key: 'Enter' });
    await screen.findByText('Reply to Ann');
    const linked = await getTasksForThread(ACCOUNT, 't1');
    expect(linked).toHaveLength(1);
    expect(linked[0]).toMatchObject({ account_id: ACCOUNT, thread_id: 't1', thread_account_id: ACCOUNT, title: 'Reply to Ann' });
    expect(useTaskStore.getState().incompleteCount).toBe(5);
  });

  it('drops an answer that arrives after the thread changed', async () => {
    await insertTask({ id: 'of-t1', accountId: ACCOUNT, title: 'first thread', threadId: 't1', threadAccountId: ACCOUNT });
    await insertTask({ id: 'of-t2', accountId: ACCOUNT, title: 'second thread', threadId: 't2', threadAccountId: ACCOUNT });
    const seen: string[][] = [];
    let switched = false;
    const stop = useTaskStore.subscribe((s) => {
      if (switched) seen.push(s.threadTasks.map((t) => t.id));
    });
    try {
      const view = render(<ThreadTaskPanel accountId={ACCOUNT} threadId="t1" />);
      switched = true;
      view.rerender(<ThreadTaskPanel accountId={ACCOUNT} threadId="t2" />);
      await screen.findByText('second thread');
      await act(async () => {
        await getTasksForThread(ACCOUNT, 't1');
      });
    } finally {
      stop();
    }
    expect(seen.flat()).not.toContain('of-t1');
    expect(screen.queryByText('first thread')).toBeNull();
  });
});

describe('tasks page', () => {
  const titles = () => screen.queryAllByTestId('task-title').map((e) => e.textContent);
  const rowOf = (title: string) => screen.getByText(title).closest('[data-testid="task-row"]') as HTMLElement;

  it('adds a trimmed task, keeps the focus and follows each change in the count', async () => {
    render(<TasksPage />);
    await screen.findByText("Add a task above or press 't' on any email thread");
    const input = screen.getByTestId('task-quick-add') as HTMLInputElement;
    input.focus();
    fireEvent.change(input, { target: { value: '  Book flights  ' } });
    fireEvent.keyDown(input, { key: 'Enter' });
    await screen.findByText('Book flights');
    await waitFor(() => expect(useTaskStore.getState().incompleteCount).toBe(1));
    expect(input.value).toBe('');
    expect(document.activeElement).toBe(input);
    fireEvent.change(input, { target: { value: '   ' } });
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(titles()).toEqual(['Book flights']);

    fireEvent.click(rowOf('Book flights').querySelector('[data-testid="task-toggle"]')!);
    await screen.findByText("Add a task above or press 't' on any email thread");
    await waitFor(() => expect(useTaskStore.getState().incompleteCount).toBe(0));
  });

  it('completing a repeating task keeps the completed row under "All" and adds the next one', async () => {
    const due = new Date(2027, 0, 31, 9).getTime() / 1000;
    await insertTask({ id: 'rent', accountId: ACCOUNT, title: 'Pay rent', dueDate: due, recurrenceRule: '{"type":"monthly","interval":1}' });
    useTaskStore.setState({ filterStatus: 'all' });
    render(<TasksPage />);
    await screen.findByText('Pay rent');
    fireEvent.click(rowOf('Pay rent').querySelector('[data-testid="task-toggle"]')!);
    await waitFor(() => expect(screen.getAllByText('Pay rent')).toHaveLength(2));
    const rows = screen.getAllByTestId('task-row');
    expect(rows.map((r) => r.dataset.completed)).toEqual(['0', '1']);
    await waitFor(() => expect(useTaskStore.getState().incompleteCount).toBe(1));
  });

  it('a change that ends after the status filter changed reloads with the new filter', async () => {
    await insertTask({ id: 'rent', accountId: ACCOUNT, title: 'Pay rent', recurrenceRule: '{"type":"daily","interval":1}' });
    render(<TasksPage />);
    await screen.findByText('Pay rent');
    fireEvent.click(rowOf('Pay rent').querySelector('[data-testid="task-toggle"]')!);
    fireEvent.change(screen.getByTestId('tasks-status'), { target: { value: 'all' } });
    await waitFor(() => expect(screen.getAllByTestId('task-row').map((r) => r.dataset.completed)).toEqual(['0', '1']));
    // Both loads have answered: the list still holds the completed row.
    await act(async () => {
      await getTasksForThread(ACCOUNT, 'none');
      await new Promise((resolve) => setTimeout(resolve, 200));
    });
    expect(screen.getAllByTestId('task-row').map((r) => r.dataset.completed)).toEqual(['0', '1']);
  });

  it('a status chosen while a render was waiting stays chosen', async () => {
    await insertTask({ id: 'open', accountId: ACCOUNT, title: 'Open one' });
    await insertTask({ id: 'done', accountId: ACCOUNT, title: 'Done one' });
    await (await getDb()).execute('UPDATE tasks SET is_completed = 1 WHERE id = $1', ['done']);
    const view = render(<TasksPage />);
    await screen.findByText('Open one');
    const status = screen.getByTestId('tasks-status') as HTMLSelectElement;
    chooseAsWebView(status, 'completed', () => view.rerender(<TasksPage />));
    expect(status.value).toBe('completed');
    expect(useTaskStore.getState().filterStatus).toBe('completed');
    await waitFor(() => expect(titles()).toEqual(['Done one']));
  });

  it.each<[action: string, trigger: string]>([
    ['add', 'BEFORE INSERT'],
    ['toggle', 'BEFORE UPDATE'],
    ['delete', 'BEFORE DELETE'],
  ])('a failed %s shows why and the list as the store holds it', async (action, when) => {
    await insertTask({ id: 'kept', accountId: ACCOUNT, title: 'Kept task' });
    const db = await getDb();
    await db.execute(`CREATE TRIGGER refuse_tasks ${when} ON tasks BEGIN SELECT RAISE(ABORT, 'the disk is full'); END`, []);
    const rejections: unknown[] = [];
    const onRejection = (reason: unknown) => rejections.push(reason);
    process.on('unhandledRejection', onRejection);
    try {
      render(<TasksPage />);
      await screen.findByText('Kept task');
      if (action === 'add') {
        const input = screen.getByTestId('task-quick-add') as HTMLInputElement;
        fireEvent.change(input, { target: { value: 'New task' } });
        fireEvent.keyDown(input, { key: 'Enter' });
      } else {
        fireEvent.click(rowOf('Kept task').querySelector(`[data-testid="task-${action}"]`)!);
      }
      expect((await screen.findByTestId('tasks-error')).textContent).toContain('the disk is full');
      expect(titles()).toEqual(['Kept task']);
      expect(rowOf('Kept task').dataset.completed).toBe('0');
      await act(async () => new Promise((resolve) => setTimeout(resolve, 50)));
      expect(rejections).toEqual([]);
    } finally {
      process.off('unhandledRejection', onRejection);
      await db.execute('DROP TRIGGER refuse_tasks', []);
    }
  });

  it('deletes without asking, filters by status and search, and says what is empty', async () => {
    await insertTask({ id: 'open', accountId: ACCOUNT, title: 'Open one', description: 'quarterly report' });
    await insertTask({ id: 'done', accountId: ACCOUNT, title: 'Done one' });
    await (await getDb()).execute('UPDATE tasks SET is_completed = 1 WHERE id = $1', ['done']);
    await insertTask({ id: 'gone', accountId: ACCOUNT, title: 'Delete me' });
    const confirm = vi.spyOn(window, 'confirm');
    render(<TasksPage />);
    await screen.findByText('Delete me');
    expect(titles().sort()).toEqual(['Delete me', 'Open one']);

    fireEvent.click(rowOf('Delete me').querySelector('[data-testid="task-delete"]')!);
    await waitFor(() => expect(titles()).toEqual(['Open one']));
    expect(confirm).not.toHaveBeenCalled();
    expect(await getTaskById('gone')).toBeNull();

    fireEvent.change(screen.getByTestId('tasks-status'), { target: { value: 'completed' } });
    await waitFor(() => expect(titles()).toEqual(['Done one']));

    fireEvent.change(screen.getByTestId('tasks-status'), { target: { value: 'all' } });
    fireEvent.change(screen.getByTestId('tasks-search'), { target: { value: 'QUARTERLY' } });
    await waitFor(() => expect(titles()).toEqual(['Open one']));
    fireEvent.change(screen.getByTestId('tasks-search'), { target: { value: 'nothing like it' } });
    await screen.findByText('Try a different search term');
  });
});
