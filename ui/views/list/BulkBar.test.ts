// Which executor call each bulk action makes in each view; a permanent
// delete leaves the local rows to the executor.
import { beforeEach, describe, expect, it, vi } from 'vitest';

const calls: string[] = [];

vi.mock('../../providers/emailActions', () => ({
  archiveThread: async (_a: string, id: string) => (calls.push(`archive ${id}`), { success: true }),
  trashThread: async (_a: string, id: string) => (calls.push(`trash ${id}`), { success: true }),
  permanentDeleteThread: async (_a: string, id: string) => (calls.push(`permanentDelete ${id}`), { success: true }),
  spamThread: async (_a: string, id: string, _m: string[], isSpam: boolean) => (calls.push(`spam ${id} ${isSpam}`), { success: true }),
}));

const { runBulkAction } = await import('./BulkBar');
const { useThreadStore } = await import('../../store/threadStore');

beforeEach(() => {
  calls.length = 0;
});

describe('runBulkAction', () => {
  it.each<[string, 'archive' | 'delete' | 'spam', string, string[]]>([
    ['archive', 'archive', 'inbox', ['archive a', 'archive b']],
    ['delete outside the trash moves to the trash', 'delete', 'inbox', ['trash a', 'trash b']],
    ['delete in the drafts view moves to the trash', 'delete', 'drafts', ['trash a', 'trash b']],
    ['delete in the trash deletes for good', 'delete', 'trash', ['permanentDelete a', 'permanentDelete b']],
    ['spam', 'spam', 'inbox', ['spam a true', 'spam b true']],
    ['"Not spam" in the spam view', 'spam', 'spam', ['spam a false', 'spam b false']],
  ])('%s', async (_what, action, view, expected) => {
    useThreadStore.setState({ threads: [], threadMap: new Map(), selectedThreadIds: new Set(['a', 'b']) });
    await runBulkAction(action, 'acc', view, ['a', 'b']);
    expect(calls).toEqual(expected);
    expect(useThreadStore.getState().selectedThreadIds.size).toBe(0);
  });
});
