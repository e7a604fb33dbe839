import { describe, expect, it, vi } from 'vitest';

import { openThreadWindow } from './openPopout';
import { composerWindowQuery, decodeBody, readComposerWindowQuery, threadWindowLabel, threadWindowUrl } from './popoutQuery';

describe('pop-out addresses', () => {
  it('labels carry the account and replace unsafe characters', () => {
    expect(threadWindowLabel('acc.1', 'a:b/c_d-e')).toBe('thread-acc_1-a_b_c_d-e');
    expect(threadWindowLabel('a1', 't')).not.toBe(threadWindowLabel('a2', 't'));
    expect(threadWindowUrl('a&1', 't 1')).toBe('index.html?thread=t%201&account=a%261');
  });

  it('a composer round-trips through its query, UTF-8 body included', () => {
    const fields = {
      account: 'acc2',
      mode: 'replyAll' as const,
      to: ['a@x.org', 'b@x.org'],
      cc: ['c@x.org'],
      bcc: [],
      subject: 'Grüße & more',
      bodyHtml: '<p>héllo — 👋</p>',
      threadId: 't1',
      inReplyToMessageId: null,
      draftId: null,
      fromEmail: 'me@x.org',
    };
    expect(readComposerWindowQuery(composerWindowQuery(fields))).toEqual(fields);
  });

  it.each(['%%%', '/w==', 'gA=='])('an undecodable body %s reads as empty', (body) => {
    expect(decodeBody(body)).toBe('');
    expect(readComposerWindowQuery(`compose=true&body=${encodeURIComponent(body)}`).bodyHtml).toBe('');
  });

  it('a missing mode is "new" and missing lists are empty', () => {
    expect(readComposerWindowQuery('compose=true&to=,a@x.org,')).toMatchObject({ mode: 'new', to: ['a@x.org'], cc: [], subject: '' });
  });
});

describe('opening a thread window', () => {
  // A shell of windows by label, creating asynchronously like the real one.
  function fakeShell() {
    const windows: string[] = [];
    const calls: string[] = [];
    const deps = {
      windowLabels: async () => [...windows],
      show: async (label: string) => void calls.push(`show ${label}`),
      setFocus: async (label: string) => void calls.push(`focus ${label}`),
      createWindow: async (options: Record<string, unknown>) => {
        calls.push(`create ${String(options.label)}`);
        await new Promise((r) => setTimeout(r, 5));
        if (windows.includes(options.label as string)) throw new Error('a window with the label already exists');
        windows.push(options.label as string);
        return true;
      },
    };
    return { deps, calls, windows };
  }

  it('creates the window at its size, centred, and focuses it on the next open', async () => {
    const { deps, calls } = fakeShell();
    const create = vi.spyOn(deps, 'createWindow');
    const thread = { id: 't:1', accountId: 'acc', subject: null };
    await openThreadWindow(thread, deps);
    await openThreadWindow(thread, deps);
    expect(create).toHaveBeenCalledWith({
      label: 'thread-acc-t_1',
      url: 'index.html?thread=t%3A1&account=acc',
      title: 'Thread',
      width: 800,
      height: 700,
      dragDropEnabled: false,
    });
    expect(calls).toEqual(['create thread-acc-t_1', 'show thread-acc-t_1', 'focus thread-acc-t_1']);
  });

  it('two opens at once make one window and focus it; another account gets its own', async () => {
    const { deps, calls, windows } = fakeShell();
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const thread = { id: 't1', accountId: 'a1', subject: 'Hi' };
    await Promise.all([openThreadWindow(thread, deps), openThreadWindow(thread, deps), openThreadWindow({ ...thread, accountId: 'a2' }, deps)]);
    expect(windows.sort()).toEqual(['thread-a1-t1', 'thread-a2-t1']);
    expect(calls.filter((c) => c.startsWith('focus'))).toEqual(['focus thread-a1-t1']);
    expect(error).not.toHaveBeenCalled();
    error.mockRestore();
  });

  it('logs a failing look-up and opens nothing', async () => {
    const { deps, calls } = fakeShell();
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    deps.windowLabels = async () => {
      throw new Error('bridge gone');
    };
    await openThreadWindow({ id: 't', accountId: 'a', subject: null }, deps);
    expect(calls).toEqual([]);
    expect(error).toHaveBeenCalledWith('Failed to open pop-out window:', expect.any(Error));
    error.mockRestore();
  });
});
