import { describe, expect, it, vi } from 'vitest';

vi.mock('../../store/settings', () => ({ getSetting: async () => null, setSetting: async () => {} }));

const { runShortcutAction, PERMANENT_DELETE_QUESTION } = await import('./shortcutActions');
import type { ActionContext } from './shortcutActions';
import type { ThreadItem } from '../../store/threadStore';

const thread = (id: string, over: Partial<ThreadItem> = {}): ThreadItem => ({
  id,
  accountId: 'acc',
  subject: id,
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

// A recording context: every effect is written to `log`.
function context(over: { threads?: ThreadItem[]; open?: string | null; selection?: string[]; view?: string; account?: string | null; split?: boolean; confirm?: boolean; fail?: string[] } = {}) {
  const log: unknown[][] = [];
  let threads = over.threads ?? [thread('t1'), thread('t2'), thread('t3')];
  const rec = (name: string) => async (...args: unknown[]) => {
    log.push([name, ...args]);
    if (over.fail?.includes(name)) throw new Error(`${name} failed`);
  };
  const ctx: ActionContext = {
    threads: () => threads,
    selection: () => over.selection ?? [],
    openThreadId: () => over.open ?? null,
    activeAccountId: () => (over.account === undefined ? 'acc' : over.account),
    view: () => over.view ?? 'inbox',
    inboxViewMode: () => (over.split ? 'split' : 'unified'),
    defaultReplyMode: () => 'replyAll',
    composerOpen: () => false,
    openComposer: (o) => void log.push(['openComposer', o]),
    closeComposer: () => void log.push(['closeComposer']),
    clearSelection: () => void log.push(['clearSelection']),
    selectAll: () => void log.push(['selectAll']),
    selectFromHere: () => void log.push(['selectFromHere']),
    updateThread: (id, changes) => {
      log.push(['updateThread', id, changes]);
      threads = threads.map((t) => (t.id === id ? { ...t, ...changes } : t));
    },
    removeThread: (id) => void log.push(['removeThread', id]),
    navigateTo: rec('navigateTo'),
    openThread: rec('openThread'),
    closeThread: rec('closeThread'),
    raise: (name, detail) => void log.push(['raise', name, detail]),
    toggleSidebar: () => void log.push(['toggleSidebar']),
    setSyncingFolder: (v) => void log.push(['setSyncingFolder', v]),
    setPinned: rec('setPinned'),
    setMuted: rec('setMuted'),
    openUrl: rec('openUrl'),
    confirm: (q) => {
      log.push(['confirm', q]);
      return over.confirm ?? true;
    },
    triggerSync: rec('triggerSync'),
    engines: {
      archiveThread: rec('archiveThread'),
      trashThread: rec('trashThread'),
      permanentDeleteThread: rec('permanentDeleteThread'),
      spamThread: rec('spamThread'),
      starThread: rec('starThread'),
      deleteThreadDrafts: rec('deleteThreadDrafts'),
      getThreadLabelClient: async () => ({ modifyThreadLabels: async () => {} }),
      getTemplatesForAccount: async () => [],
      getUnsubscribeSources: async () => [
        { listUnsubscribe: null },
        { listUnsubscribe: '<https://u.example/x>', listUnsubscribePost: 'List-Unsubscribe=One-Click', fromAddress: 'news@u.example', fromName: 'News' },
      ],
      extractUnsubscribeLink: (s) => (s.listUnsubscribe ? 'https://u.example/x' : null),
      executeUnsubscribe: async (...args: unknown[]) => {
        log.push(['executeUnsubscribe', ...args]);
        return { method: 'http_post', success: !over.fail?.includes('executeUnsubscribe') };
      },
      saveComposerDraft: async () => false,
      stopDraftAutoSave: () => {},
      ThreadView: null,
      Composer: null,
      UndoSendToast: null,
      LabelEditor: null,
    },
  };
  return { ctx, log };
}

describe('runShortcutAction', () => {
  it.each([
    ['nav.next', null, 't1'],
    ['nav.next', 't2', 't3'],
    ['nav.next', 't3', 't3'],
    ['nav.prev', 't1', 't1'],
    ['nav.prev', 't3', 't2'],
    ['nav.prev', 'gone', 't1'],
  ])('%s from %s opens %s', async (id, open, expected) => {
    const { ctx, log } = context({ open });
    await runShortcutAction(id, ctx);
    expect(log).toEqual([['openThread', expected]]);
  });

  it('category shortcuts act only in the split inbox', async () => {
    const unified = context();
    await runShortcutAction('nav.goUpdates', unified.ctx);
    expect(unified.log).toEqual([]);
    const split = context({ split: true });
    await runShortcutAction('nav.goUpdates', split.ctx);
    expect(split.log).toEqual([['navigateTo', 'inbox', { category: 'Updates' }]]);
  });

  it('archives the selection one after another, else the open thread', async () => {
    const selected = context({ selection: ['t1', 't3'], open: 't2' });
    await runShortcutAction('action.archive', selected.ctx);
    expect(selected.log).toEqual([['archiveThread', 'acc', 't1'], ['archiveThread', 'acc', 't3']]);
    const none = context({ account: null, open: 't2' });
    await runShortcutAction('action.archive', none.ctx);
    expect(none.log).toEqual([]);
  });

  it.each([
    ['inbox', true, [['trashThread', 'acc', 't2']]],
    ['trash', true, [['confirm', PERMANENT_DELETE_QUESTION], ['permanentDeleteThread', 'acc', 't2'], ['removeThread', 't2']]],
    ['trash', false, [['confirm', PERMANENT_DELETE_QUESTION]]],
    ['drafts', true, [['deleteThreadDrafts', 'acc', 't2'], ['removeThread', 't2']]],
  ])('delete in %s (confirmed %s)', async (view, confirm, expected) => {
    const { ctx, log } = context({ view, open: 't2', confirm });
    await runShortcutAction('action.delete', ctx);
    expect(log).toEqual(expected);
  });

  it('spam marks as not spam in the spam view', async () => {
    const { ctx, log } = context({ view: 'spam', open: 't1' });
    await runShortcutAction('action.spam', ctx);
    expect(log).toEqual([['spamThread', 'acc', 't1', false]]);
  });

  it('a failed pin is put back', async () => {
    const err = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { ctx, log } = context({ open: 't1', fail: ['setPinned'] });
    await runShortcutAction('action.pin', ctx);
    expect(log.filter((e) => e[0] === 'updateThread')).toEqual([
      ['updateThread', 't1', { isPinned: true }],
      ['updateThread', 't1', { isPinned: false }],
    ]);
    expect(err).toHaveBeenCalledWith('Pin failed:', expect.any(Error));
    err.mockRestore();
  });

  it('mute unmutes a muted thread and mutes and archives the others', async () => {
    const { ctx, log } = context({ threads: [thread('t1', { isMuted: true }), thread('t2')], selection: ['t1', 't2'] });
    await runShortcutAction('action.mute', ctx);
    expect(log).toEqual([
      ['setMuted', 'acc', 't1', false],
      ['updateThread', 't1', { isMuted: false }],
      ['setMuted', 'acc', 't2', true],
      ['updateThread', 't2', { isMuted: true }],
      ['archiveThread', 'acc', 't2'],
    ]);
  });

  it('unsubscribe runs the first message with a link and archives after a success', async () => {
    const { ctx, log } = context({ open: 't1' });
    await runShortcutAction('action.unsubscribe', ctx);
    expect(log).toEqual([
      ['executeUnsubscribe', 'acc', 't1', 'news@u.example', 'News', '<https://u.example/x>', 'List-Unsubscribe=One-Click'],
      ['archiveThread', 'acc', 't1'],
    ]);
  });

  it('a failed unsubscribe leaves the thread where it is', async () => {
    const { ctx, log } = context({ open: 't1', fail: ['executeUnsubscribe'] });
    await runShortcutAction('action.unsubscribe', ctx);
    expect(log.map((l) => l[0])).toEqual(['executeUnsubscribe']);
  });

  it('reply uses the default reply mode, only with a thread open', async () => {
    const closed = context();
    await runShortcutAction('action.reply', closed.ctx);
    expect(closed.log).toEqual([]);
    const open = context({ open: 't1' });
    await runShortcutAction('action.reply', open.ctx);
    await runShortcutAction('action.forward', open.ctx);
    expect(open.log).toEqual([
      ['raise', 'tamsel-inline-reply', { mode: 'replyAll' }],
      ['raise', 'tamsel-inline-reply', { mode: 'forward' }],
    ]);
  });

  it('sync folder marks the view and syncs the active account', async () => {
    const { ctx, log } = context({ view: 'sent' });
    await runShortcutAction('app.syncFolder', ctx);
    expect(log).toEqual([['setSyncingFolder', 'sent'], ['triggerSync', ['acc']]]);
  });

  it('escape clears a selection before closing the thread', async () => {
    const { ctx, log } = context({ selection: ['t1'], open: 't1' });
    await runShortcutAction('nav.escape', ctx);
    expect(log).toEqual([['clearSelection']]);
  });
});
