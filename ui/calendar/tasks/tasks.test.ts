import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { runMigrations } from '../../store';
import { getDb } from '../../store/store';
import { quietLog, useStoreHost } from '../../store/testing/host';
import type { SqlHandle } from '../../store/types';
import {
  completeRecurringTask,
  deleteTask,
  getIncompleteTaskCount,
  getSubtasks,
  getSubtasksForParents,
  getTaskById,
  getTasksForAccount,
  getTasksForThread,
  insertTask,
  nextRecurrenceDate,
  parseRecurrenceRule,
  uncompleteTask,
  completeTask,
  updateTask,
  type RecurrenceRule,
} from './tasks';

useStoreHost();

let db: SqlHandle;
beforeAll(async () => {
  await runMigrations(quietLog);
  db = await getDb();
});
beforeEach(async () => {
  await db.execute('DELETE FROM tasks', []);
});
afterEach(() => {
  vi.useRealTimers();
});

async function setCreated(id: string, at: number): Promise<void> {
  await db.execute('UPDATE tasks SET created_at = $1 WHERE id = $2', [at, id]);
}

describe('listing', () => {
  it('orders open tasks by sort order then newest, and with completed ones puts open first', async () => {
    const rows: [string, number, number, boolean][] = [
      ['old', 0, 100, false],
      ['new', 0, 200, false],
      ['first', -1, 50, false],
      ['done-new', -5, 300, true],
      ['done-old', 0, 10, true],
    ];
    for (const [id, sortOrder, created, done] of rows) {
      await insertTask({ id, accountId: 'a', title: id, sortOrder });
      await setCreated(id, created);
      if (done) await completeTask(id);
    }
    expect((await getTasksForAccount('a')).map((t) => t.id)).toEqual(['first', 'new', 'old']);
    expect((await getTasksForAccount('a', true)).map((t) => t.id)).toEqual(['first', 'new', 'old', 'done-new', 'done-old']);
  });

  it('a global task is listed and counted for every account; subtasks count but are not listed', async () => {
    await insertTask({ id: 'g', accountId: null, title: 'global' });
    await insertTask({ id: 'mine', accountId: 'a', title: 'mine' });
    await insertTask({ id: 'sub', accountId: 'a', title: 'sub', parentId: 'mine' });
    await insertTask({ id: 'theirs', accountId: 'b', title: 'theirs' });
    expect((await getTasksForAccount('a')).map((t) => t.id).sort()).toEqual(['g', 'mine']);
    expect((await getTasksForAccount('b')).map((t) => t.id).sort()).toEqual(['g', 'theirs']);
    expect(await getIncompleteTaskCount('a')).toBe(3);
    expect(await getIncompleteTaskCount('b')).toBe(2);
    await completeTask('sub');
    expect(await getIncompleteTaskCount('a')).toBe(2);
    await uncompleteTask('sub');
    expect(await getTaskById('sub')).toMatchObject({ is_completed: 0, completed_at: null });
    expect(await getIncompleteTaskCount('a')).toBe(3);
  });

  it('deleting a parent deletes its subtasks and theirs', async () => {
    await insertTask({ id: 'p', accountId: 'a', title: 'p' });
    await insertTask({ id: 'c', accountId: 'a', title: 'c', parentId: 'p' });
    await insertTask({ id: 'gc', accountId: 'a', title: 'gc', parentId: 'c' });
    await insertTask({ id: 'other', accountId: 'a', title: 'other' });
    await deleteTask('p');
    const left = await db.select<{ id: string }>('SELECT id FROM tasks ORDER BY id', []);
    expect(left.map((r) => r.id)).toEqual(['other']);
  });

  it('thread tasks are found at any level, open first', async () => {
    const link = { threadId: 't1', threadAccountId: 'a' };
    await insertTask({ id: 'top', accountId: 'a', title: 'top', ...link });
    await insertTask({ id: 'sub', accountId: 'a', title: 'sub', parentId: 'top', ...link });
    await insertTask({ id: 'done', accountId: 'a', title: 'done', ...link });
    await insertTask({ id: 'elsewhere', accountId: 'a', title: 'x', threadId: 't1', threadAccountId: 'b' });
    await setCreated('top', 100);
    await setCreated('sub', 200);
    await completeTask('done');
    expect((await getTasksForThread('a', 't1')).map((t) => t.id)).toEqual(['sub', 'top', 'done']);
  });

  it('reads the subtasks of a whole list at once, oldest first', async () => {
    await insertTask({ id: 'p1', accountId: 'a', title: 'p1' });
    await insertTask({ id: 'p2', accountId: 'a', title: 'p2' });
    await insertTask({ id: 'p3', accountId: 'a', title: 'p3' });
    for (const [id, parent, created] of [['s2', 'p1', 20], ['s1', 'p1', 10], ['s3', 'p2', 5]] as const) {
      await insertTask({ id, accountId: 'a', title: id, parentId: parent });
      await setCreated(id, created);
    }
    const map = await getSubtasksForParents(['p1', 'p2', 'p3']);
    expect([...map.entries()].map(([k, v]) => [k, v.map((t) => t.id)]).sort()).toEqual([['p1', ['s1', 's2']], ['p2', ['s3']]]);
    expect((await getSubtasks('p1')).map((t) => t.id)).toEqual(['s1', 's2']);
  });
});

describe('insert and update', () => {
  it('inserts with its defaults', async () => {
    const id = await insertTask({ accountId: 'a', title: 'plain' });
    expect(await getTaskById(id)).toMatchObject({
      description: null, priority: 'none', due_date: null, parent_id: null, thread_id: null,
      thread_account_id: null, sort_order: 0, recurrence_rule: null, tags_json: '[]', is_completed: 0,
    });
  });

  it('without changes touches only updated_at', async () => {
    await insertTask({ id: 'u', accountId: 'a', title: 'keep', description: 'd', priority: 'high', dueDate: 5, tagsJson: '["x"]' });
    await db.execute('UPDATE tasks SET updated_at = 0 WHERE id = $1', ['u']);
    const before = await getTaskById('u');
    await updateTask('u', {});
    const after = await getTaskById('u');
    expect(after!.updated_at).toBeGreaterThan(0);
    expect({ ...after, updated_at: 0 }).toEqual(before);
  });

  it('sets each given field, including clearing one with null', async () => {
    await insertTask({ id: 'u', accountId: 'a', title: 'old', description: 'd', dueDate: 5 });
    await updateTask('u', { title: 'new', description: null, priority: 'low', dueDate: 9, sortOrder: 3, recurrenceRule: '{"type":"daily","interval":1}', nextRecurrenceAt: 9, tagsJson: '["t"]' });
    expect(await getTaskById('u')).toMatchObject({
      title: 'new', description: null, priority: 'low', due_date: 9, sort_order: 3,
      recurrence_rule: '{"type":"daily","interval":1}', next_recurrence_at: 9, tags_json: '["t"]',
    });
  });
});

describe('recurrence', () => {
  const local = (y: number, m: number, d: number, h = 9, min = 30) => new Date(y, m - 1, d, h, min);
  it.each<[string, Date, RecurrenceRule, Date]>([
    ['daily', local(2027, 5, 10), { type: 'daily', interval: 3 }, local(2027, 5, 13)],
    ['daily across the spring change keeps the time of day', local(2027, 3, 13), { type: 'daily', interval: 1 }, local(2027, 3, 14)],
    ['weekly with interval 2', local(2027, 5, 10), { type: 'weekly', interval: 2 }, local(2027, 5, 24)],
    ['31 January monthly', local(2027, 1, 31), { type: 'monthly', interval: 1 }, local(2027, 3, 3)],
    ['31 January monthly in a leap year', local(2028, 1, 31), { type: 'monthly', interval: 1 }, local(2028, 3, 2)],
    ['monthly across the year end', local(2027, 11, 15), { type: 'monthly', interval: 3 }, local(2028, 2, 15)],
    ['29 February yearly', local(2028, 2, 29), { type: 'yearly', interval: 1 }, local(2029, 3, 1)],
  ])('%s', (_name, from, rule, expected) => {
    expect(nextRecurrenceDate(from, rule)).toEqual(expected);
  });

  it.each<[string | null, RecurrenceRule | null]>([
    ['{"type":"weekly","interval":2}', { type: 'weekly', interval: 2 }],
    [null, null],
    ['', null],
    ['not json', null],
    ['"daily"', null],
    ['{"type":"hourly","interval":1}', null],
    ['{"type":"daily","interval":0}', null],
    ['{"type":"daily","interval":1.5}', null],
    ['{"type":"daily"}', null],
  ])('parseRecurrenceRule(%j)', (text, expected) => {
    expect(parseRecurrenceRule(text)).toEqual(expected);
  });

  it('a daily task without due date repeats one day after its completion, with its fields copied', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date(2027, 4, 10, 14, 15, 30, 700));
    const now = Math.floor(Date.now() / 1000);
    await insertTask({
      id: 'r', accountId: 'a', title: 'water plants', description: 'd', priority: 'high', threadId: 't',
      threadAccountId: 'a', sortOrder: 4, recurrenceRule: '{"type":"daily","interval":1}', tagsJson: '["home"]',
    });
    await insertTask({ id: 'r-sub', accountId: 'a', title: 'sub', parentId: 'r' });
    const next = await completeRecurringTask('r');
    expect(next).not.toBeNull();
    const due = Math.floor(new Date(2027, 4, 11, 14, 15, 30, 700).getTime() / 1000);
    expect(await getTaskById('r')).toMatchObject({ is_completed: 1, completed_at: now });
    expect(await getTaskById(next!)).toMatchObject({
      account_id: 'a', title: 'water plants', description: 'd', priority: 'high', thread_id: 't', thread_account_id: 'a',
      sort_order: 4, recurrence_rule: '{"type":"daily","interval":1}', tags_json: '["home"]', due_date: due,
      next_recurrence_at: due, is_completed: 0, parent_id: null,
    });
    expect(await getSubtasks(next!)).toEqual([]);
  });

  it('a monthly task due 31 January comes back on 3 March', async () => {
    const due = Math.floor(new Date(2027, 0, 31, 8).getTime() / 1000);
    await insertTask({ id: 'm', accountId: 'a', title: 'rent', dueDate: due, recurrenceRule: '{"type":"monthly","interval":1}' });
    const next = await completeRecurringTask('m');
    expect((await getTaskById(next!))!.due_date).toBe(new Date(2027, 2, 3, 8).getTime() / 1000);
  });

  it.each([['not json'], [null]])('rule %j: the task is completed and nothing is added', async (rule) => {
    await insertTask({ id: 'x', accountId: 'a', title: 'once', recurrenceRule: rule });
    expect(await completeRecurringTask('x')).toBeNull();
    expect(await getTaskById('x')).toMatchObject({ is_completed: 1 });
    expect(await db.select('SELECT id FROM tasks', [])).toHaveLength(1);
  });

  it('a missing task gives null', async () => {
    expect(await completeRecurringTask('nope')).toBeNull();
  });

  it('when the next occurrence cannot be stored the task is not completed either', async () => {
    await insertTask({ id: 'r', accountId: 'a', title: 'r', recurrenceRule: '{"type":"daily","interval":1}' });
    await db.execute("CREATE TEMP TRIGGER refuse_tasks BEFORE INSERT ON tasks BEGIN SELECT RAISE(ABORT, 'refused'); END", []);
    try {
      await expect(completeRecurringTask('r')).rejects.toThrow(/refused/);
    } finally {
      await db.execute('DROP TRIGGER temp.refuse_tasks', []);
    }
    expect(await getTaskById('r')).toMatchObject({ is_completed: 0, completed_at: null });
    expect(await db.select('SELECT id FROM tasks', [])).toHaveLength(1);
  });
});
