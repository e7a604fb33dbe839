import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { TaskRowData } from './tasks';
import {
  DUE_NEUTRAL_CLASS,
  DUE_OVERDUE_CLASS,
  DUE_SOON_CLASS,
  dueDateClass,
  filterTasks,
  formatDueDate,
  groupTasks,
  localDateInputValue,
  localMidnightSeconds,
  PRIORITY_OPTIONS,
  readExtractedTask,
  type GroupBy,
  type TaskFilter,
} from './taskView';

function task(id: string, fields: Partial<TaskRowData> = {}): TaskRowData {
  return {
    id, account_id: 'a', title: id, description: null, priority: 'none', is_completed: 0, completed_at: null,
    due_date: null, parent_id: null, thread_id: null, thread_account_id: null, sort_order: 0, recurrence_rule: null,
    next_recurrence_at: null, tags_json: '[]', created_at: 0, updated_at: 0, ...fields,
  };
}

const seconds = (d: Date) => Math.floor(d.getTime() / 1000);

describe.each(['America/Los_Angeles', 'Asia/Tokyo'])('in %s', (zone) => {
  const saved = process.env.TZ;
  beforeAll(() => {
    process.env.TZ = zone;
  });
  afterAll(() => {
    process.env.TZ = saved;
  });
  // Late evening the day before the spring change in Los Angeles: hour
  // counting would put tomorrow's morning 'Today' there.
  const now = () => new Date(2027, 2, 13, 23, 30);
  const at = (days: number, h = 9) => seconds(new Date(2027, 2, 13 + days, h, 0));

  it('the zone is in force', () => {
    expect(Intl.DateTimeFormat().resolvedOptions().timeZone).toBe(zone);
  });

  const list = [
    task('open-high', { priority: 'high', description: 'call bob' }),
    task('done-low', { priority: 'low', is_completed: 1, title: 'Invoice Bob' }),
    task('open-none', { title: 'Groceries', description: null }),
    task('desc-only', { title: 'Errand', description: 'pick up INVOICE' }),
  ];
  it.each<[string, Partial<TaskFilter>, string[]]>([
    ['active', { status: 'incomplete' }, ['open-high', 'open-none', 'desc-only']],
    ['completed', { status: 'completed' }, ['done-low']],
    ['all', { status: 'all' }, ['open-high', 'done-low', 'open-none', 'desc-only']],
    ['priority', { status: 'all', priority: 'low' }, ['done-low']],
    ['search in title or else description, any case', { status: 'all', search: 'invoice' }, ['done-low', 'desc-only']],
    ['search by title where there is no description', { status: 'all', search: 'GROC' }, ['open-none']],
    ['blank search keeps all', { status: 'all', search: '   ' }, ['open-high', 'done-low', 'open-none', 'desc-only']],
  ])('filter: %s', (_name, filter, expected) => {
    const full: TaskFilter = { status: 'all', priority: 'all', search: '', ...filter };
    expect(filterTasks(list, full).map((t) => t.id)).toEqual(expected);
  });

  // Rows are built inside the test, once the zone is in force.
  it.each<[string, GroupBy, () => TaskRowData[], [string | null, string[]][]]>([
    ['none', 'none', () => [task('a'), task('b')], [[null, ['a', 'b']]]],
    [
      'due date',
      'dueDate',
      () => [
        task('later', { due_date: at(8) }),
        task('none'),
        task('yesterday', { due_date: at(-1, 23) }),
        task('tomorrow-early', { due_date: at(1, 0) }),
        task('today-late', { due_date: at(0, 23) }),
        task('week', { due_date: at(7, 22) }),
        task('later2', { due_date: at(30) }),
      ],
      [['Later', ['later', 'later2']], ['No due date', ['none']], ['Overdue', ['yesterday']], ['Tomorrow', ['tomorrow-early']], ['Today', ['today-late']], ['This week', ['week']]],
    ],
    [
      'tag',
      'tag',
      () => [task('w', { tags_json: '["work","x"]' }), task('bad', { tags_json: 'nope' }), task('empty'), task('h', { tags_json: '["home"]' }), task('w2', { tags_json: '["work"]' })],
      [['work', ['w', 'w2']], ['Untagged', ['bad', 'empty']], ['home', ['h']]],
    ],
    [
      'priority',
      'priority',
      () => [task('n', { priority: 'none' }), task('odd', { priority: 'someday' }), task('u', { priority: 'urgent' }), task('l', { priority: 'low' }), task('u2', { priority: 'urgent' })],
      [['Urgent', ['u', 'u2']], ['Low', ['l']], ['None', ['n']], ['Someday', ['odd']]],
    ],
  ])('group: %s', (_name, groupBy, tasks, expected) => {
    expect(groupTasks(tasks(), groupBy, now()).map((g) => [g.label, g.tasks.map((t) => t.id)])).toEqual(expected);
  });

  it.each<[string, number, number, string]>([
    ['1d overdue', -1, 23, '1d overdue'],
    ['3d overdue', -3, 9, '3d overdue'],
    ['today', 0, 0, 'Today'],
    ['tomorrow early morning', 1, 0, 'Tomorrow'],
    ['tomorrow late', 1, 23, 'Tomorrow'],
    ['in 7 days', 7, 23, '7d'],
    ['in 8 days', 8, 10, 'Mar 21'],
  ])('badge: %s', (_name, days, hour, expected) => {
    expect(formatDueDate(at(days, hour), now())).toBe(expected);
  });

  it('badge with a month and day', () => {
    expect(formatDueDate(seconds(new Date(2027, 4, 5, 0, 0)), now())).toBe('May 5');
  });

  it.each<[string, number, string]>([
    ['past', -1, DUE_OVERDUE_CLASS],
    ['within a day', 86_399, DUE_SOON_CLASS],
    ['a day or more', 86_400, DUE_NEUTRAL_CLASS],
  ])('style: %s', (_name, offset, expected) => {
    const n = now();
    expect(dueDateClass(seconds(n) + offset, n)).toBe(expected);
  });

  it('a date field shows the local date and is stored as local midnight', () => {
    const stored = localMidnightSeconds('2027-03-05');
    expect(stored).toBe(seconds(new Date(2027, 2, 5)));
    expect(localDateInputValue(stored!)).toBe('2027-03-05');
    expect(formatDueDate(stored!, new Date(2027, 0, 1))).toBe('Mar 5');
  });
});

describe('date field values', () => {
  it.each([[''], ['2027-02-30'], ['5 March'], ['2027-3-5']])('%j is no date', (value) => {
    expect(localMidnightSeconds(value)).toBeNull();
  });
});

describe('reading the proposal', () => {
  it.each<[string, string, string | null, object]>([
    ['two objects in a row', '{"title":"A"}\n{"title":"B"}', 'Budget', { title: 'Follow up on: Budget', priority: 'medium', description: null, dueDate: null }],
    ['no object, no subject', 'Sorry, no task here.', null, { title: 'Email task', priority: 'medium' }],
    ['an object inside other text', '[{"title":"A"}]', 'S', { title: 'A' }],
    ['unknown priority', '{"title":"Pay","priority":"critical"}', 'S', { title: 'Pay', priority: 'medium' }],
    ['surrounding prose, trimmed title', 'Here:\n{"title":"  Pay rent ","description":"<b>x</b>","dueDate":1804291200,"priority":"high"}\nDone', 'S', { title: 'Pay rent', description: '<b>x</b>', dueDate: 1804291200, priority: 'high' }],
    ['blank title, date as text', '{"title":"  ","dueDate":"2027-03-05"}', 'S', { title: 'Follow up on: S', dueDate: null }],
  ])('%s', (_name, answer, subject, expected) => {
    expect(readExtractedTask(answer, subject)).toMatchObject(expected);
  });

  it('offers the five priorities in order', () => {
    expect(PRIORITY_OPTIONS.map((o) => o.label)).toEqual(['None', 'Low', 'Medium', 'High', 'Urgent']);
  });
});
