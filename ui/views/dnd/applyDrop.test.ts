import { beforeEach, describe, expect, it, vi } from 'vitest';

import type { EmailActionResult } from '../../providers/emailActions';
import { useThreadStore, type ThreadItem } from '../../store/threadStore';
import { applyThreadDrop, type DropLabelCalls } from './applyDrop';

const thread = (id: string): ThreadItem => ({
  id,
  accountId: 'acc',
  subject: id,
  snippet: null,
  lastMessageAt: 0,
  messageCount: 1,
  isRead: true,
  isStarred: false,
  isPinned: false,
  isMuted: false,
  hasAttachments: false,
  labelIds: ['INBOX'],
  fromName: null,
  fromAddress: null,
});

// Calls that answer per thread id; every call is recorded in order.
function calls(answer: (threadId: string, labelId: string, kind: 'add' | 'remove') => EmailActionResult | Error) {
  const log: string[] = [];
  const run = (kind: 'add' | 'remove') => async (_account: string, threadId: string, labelId: string) => {
    log.push(`${kind} ${threadId} ${labelId}`);
    const result = answer(threadId, labelId, kind);
    if (result instanceof Error) throw result;
    return result;
  };
  const api: DropLabelCalls = { addThreadLabel: run('add'), removeThreadLabel: run('remove') };
  return { api, log };
}

const ok: EmailActionResult = { success: true };
const queued: EmailActionResult = { success: true, queued: true };
const refused: EmailActionResult = { success: false, error: 'Mailbox is read-only' };

beforeEach(() => {
  useThreadStore.getState().setThreads(['a', 'b', 'c'].map(thread));
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

const listed = () => useThreadStore.getState().threads.map((t) => t.id);

describe('applyThreadDrop', () => {
  it('adds then removes for each thread in order, and takes the moved threads off the list', async () => {
    const { api, log } = calls(() => ok);
    expect(await applyThreadDrop('acc', 'trash', 'inbox', ['a', 'b', 'c'], api)).toEqual(['a', 'b', 'c']);
    expect(log).toEqual(['add a TRASH', 'remove a INBOX', 'add b TRASH', 'remove b INBOX', 'add c TRASH', 'remove c INBOX']);
    expect(listed()).toEqual([]);
  });

  it.each<[string, (id: string, label: string, kind: string) => EmailActionResult, string[]]>([
    ['a queued change counts as done', () => queued, []],
    ['a refused add keeps that thread', (id, _l, kind) => (id === 'b' && kind === 'add' ? refused : ok), ['b']],
    ['a refused remove keeps that thread', (id, _l, kind) => (id === 'c' && kind === 'remove' ? refused : ok), ['c']],
    ['all refused keeps all', () => refused, ['a', 'b', 'c']],
  ])('%s', async (_what, answer, stays) => {
    const { api } = calls(answer);
    await applyThreadDrop('acc', 'Label_1', 'inbox', ['a', 'b', 'c'], api);
    expect(listed()).toEqual(stays);
  });

  it('a rejected call ends the drop; threads moved before it leave, the rest stay', async () => {
    const { api, log } = calls((id) => (id === 'b' ? new Error('database is locked') : ok));
    expect(await applyThreadDrop('acc', 'trash', 'inbox', ['a', 'b', 'c'], api)).toEqual(['a']);
    expect(log).toEqual(['add a TRASH', 'remove a INBOX', 'add b TRASH']);
    expect(listed()).toEqual(['b', 'c']);
    expect(console.error).toHaveBeenCalledWith('Failed to move threads:', expect.any(Error));
  });

  it.each([
    ['onto its own view', 'inbox', 'inbox'],
    ['onto "all"', 'all', 'inbox'],
  ])('a drop %s calls nothing and keeps the threads', async (_what, target, source) => {
    const { api, log } = calls(() => ok);
    expect(await applyThreadDrop('acc', target, source, ['a'], api)).toEqual([]);
    expect(log).toEqual([]);
    expect(listed()).toEqual(['a', 'b', 'c']);
  });

  it('from a smart folder onto a label only adds the label', async () => {
    const { api, log } = calls(() => ok);
    await applyThreadDrop('acc', 'Label_1', 'smart-folder:sf-1', ['a'], api);
    expect(log).toEqual(['add a Label_1']);
  });
});
