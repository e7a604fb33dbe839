import { describe, expect, it, vi } from 'vitest';

import type { ThreadItem } from '../../store/threadStore';
import { filterMoveTargets, MOVE_TARGETS } from './MoveToFolderDialog';
import { menuTargets, messageMenuItems, threadMenuItems, threadMenuState, type ThreadMenuActions } from './threadMenuItems';

const thread = (over: Partial<ThreadItem>): ThreadItem => ({
  id: 't',
  accountId: 'a',
  subject: null,
  snippet: null,
  lastMessageAt: 0,
  messageCount: 1,
  isRead: false,
  isStarred: false,
  isPinned: false,
  isMuted: false,
  hasAttachments: false,
  labelIds: [],
  fromName: null,
  fromAddress: null,
  ...over,
});

const actions = (): ThreadMenuActions => ({
  reply: vi.fn(),
  replyAll: vi.fn(),
  forward: vi.fn(),
  archive: vi.fn(),
  delete: vi.fn(),
  setRead: vi.fn(),
  setStarred: vi.fn(),
  snooze: null,
  setPinned: vi.fn(),
  setMuted: vi.fn(),
  spam: vi.fn(),
  toggleLabel: vi.fn(),
  moveToFolder: vi.fn(),
  setCategory: null,
  runQuickStep: vi.fn(),
  popOut: vi.fn(),
});

describe('menuTargets', () => {
  it.each<[string, string, string[], string[]]>([
    ['a row of a selection of three acts on all three', 'b', ['a', 'b', 'c'], ['a', 'b', 'c']],
    ['a row outside the selection acts alone', 'd', ['a', 'b', 'c'], ['d']],
    ['a selection of one is the row alone', 'a', ['a'], ['a']],
    ['no selection', 'a', [], ['a']],
  ])('%s', (_, row, selected, want) => expect(menuTargets(row, new Set(selected))).toEqual(want));
});

describe('threadMenuItems', () => {
  const build = (targets: ThreadItem[], view = 'inbox', extra: Partial<Parameters<typeof threadMenuItems>[0]> = {}) =>
    threadMenuItems({
      state: threadMenuState(targets),
      view,
      labels: [],
      targetLabelIds: [],
      categories: null,
      quickSteps: [],
      actions: actions(),
      ...extra,
    });
  const labelOf = (items: ReturnType<typeof build>, id: string) => items.find((i) => i.id === id)?.label;

  it.each<[string, ThreadItem[], string, Record<string, string>]>([
    ['one unread thread', [thread({})], 'inbox', { 'toggle-read': 'Mark as Read', 'toggle-star': 'Star', 'toggle-pin': 'Pin', 'toggle-mute': 'Mute', delete: 'Delete', spam: 'Report Spam' }],
    ['one read, starred, pinned, muted thread', [thread({ isRead: true, isStarred: true, isPinned: true, isMuted: true })], 'inbox', { 'toggle-read': 'Mark as Unread', 'toggle-star': 'Unstar', 'toggle-pin': 'Unpin', 'toggle-mute': 'Unmute' }],
    ['several threads, whatever their state', [thread({ isStarred: true }), thread({ id: 'u', isPinned: true })], 'inbox', { 'toggle-read': 'Mark as Unread', 'toggle-star': 'Star', 'toggle-pin': 'Pin', 'toggle-mute': 'Mute' }],
    ['in the trash', [thread({})], 'trash', { delete: 'Delete Permanently' }],
    ['in spam', [thread({})], 'spam', { spam: 'Not Spam' }],
  ])('%s', (_, targets, view, labels) => {
    const items = build(targets, view);
    for (const [id, label] of Object.entries(labels)) expect(labelOf(items, id)).toBe(label);
  });

  it('disables replies and the pop-out for several targets', () => {
    const items = build([thread({}), thread({ id: 'u' })]);
    expect(items.filter((i) => i.disabled).map((i) => i.id)).toEqual(['reply', 'reply-all', 'forward', 'pop-out']);
  });

  it('lists entries in their order; absent subsystems leave theirs out', () => {
    expect(build([thread({})]).map((i) => i.id)).toEqual([
      'reply', 'reply-all', 'forward', 'sep-1', 'archive', 'delete', 'toggle-read', 'toggle-star', 'sep-2',
      'toggle-pin', 'toggle-mute', 'spam', 'sep-3', 'move-to-folder', 'pop-out',
    ]);
    const full = build([thread({ labelIds: ['L1'] })], 'inbox', {
      labels: [{ id: 'L1', name: 'Work' }, { id: 'L2', name: 'Home' }],
      targetLabelIds: ['L1'],
      categories: ['Primary', 'Updates'],
      quickSteps: [{ id: 'q', name: 'Tidy' }],
      actions: { ...actions(), snooze: vi.fn(), setCategory: vi.fn() },
    });
    expect(full.map((i) => i.id)).toEqual([
      'reply', 'reply-all', 'forward', 'sep-1', 'archive', 'delete', 'toggle-read', 'toggle-star', 'sep-2', 'snooze',
      'toggle-pin', 'toggle-mute', 'spam', 'sep-3', 'apply-label', 'move-to-folder', 'move-to-category', 'sep-4', 'quick-steps', 'pop-out',
    ]);
    expect(full.find((i) => i.id === 'apply-label')!.children!.map((c) => [c.id, c.checked])).toEqual([['label-L1', true], ['label-L2', false]]);
    expect(full.find((i) => i.id === 'move-to-category')!.children!.map((c) => c.id)).toEqual(['cat-Primary', 'cat-Updates']);
    expect(full.find((i) => i.id === 'quick-steps')!.children!.map((c) => c.id)).toEqual(['qs-q']);
  });

  it('"Mark as Unread" over several asks for unread', () => {
    const a = actions();
    const items = threadMenuItems({ state: threadMenuState([thread({}), thread({ id: 'u', isRead: true })]), view: 'inbox', labels: [], targetLabelIds: [], categories: null, quickSteps: [], actions: a });
    items.find((i) => i.id === 'toggle-read')!.action!();
    expect(a.setRead).toHaveBeenCalledWith(false);
  });
});

describe('messageMenuItems', () => {
  const noop = { reply() {}, replyAll() {}, forward() {}, copyText() {}, viewSource() {} };
  it.each<[boolean, string[]]>([
    [true, ['reply', 'reply-all', 'forward', 'sep-1', 'copy-text', 'sep-2', 'view-source']],
    [false, ['reply', 'reply-all', 'forward', 'sep-1', 'copy-text']],
  ])('with an account: %s', (hasAccount, ids) => expect(messageMenuItems(hasAccount, noop).map((i) => i.id)).toEqual(ids));
});

describe('filterMoveTargets', () => {
  const targets = [...MOVE_TARGETS, { type: 'label' as const, id: 'L1', label: 'Spare parts' }, { type: 'label' as const, id: 'L2', label: 'Receipts' }];
  it.each<[string, string[]]>([
    ['', ['INBOX', '__archive__', 'TRASH', 'SPAM', 'L1', 'L2']],
    ['  ', ['INBOX', '__archive__', 'TRASH', 'SPAM', 'L1', 'L2']],
    ['spa', ['SPAM', 'L1']],
    ['SPA', ['SPAM', 'L1']],
    ['zzz', []],
  ])('%j', (filter, ids) => expect(filterMoveTargets(targets, filter).map((t) => t.id)).toEqual(ids));
});
