// Scheduling from the composer: one row with the composed body, the chosen
// From address and the files, then the draft is gone and the composer closed.
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import { useComposerStore } from '../frame/stores/composerStore';
import { useAccountStore } from '../store/accountStore';
import { runMigrations } from '../store/index';
import { getDb } from '../store/store';
import { quietLog, useStoreHost } from '../store/testing/host';
import { seedAccount } from '../store/testing/mail';
import { scheduleComposed, setComposeDeps } from './composerActions';

useStoreHost();

const deleted: string[] = [];
beforeAll(async () => {
  await runMigrations(quietLog);
  await seedAccount(await getDb(), 'acc', 'me@example.org');
  setComposeDeps({
    sanitizeHtml: (html) => html.replace(/<script.*?<\/script>/g, ''),
    deleteDraft: async (_account, draftId) => void deleted.push(draftId),
  });
});
beforeEach(async () => {
  deleted.length = 0;
  await (await getDb()).execute('DELETE FROM scheduled_emails', []);
  useAccountStore.getState().setAccounts([{ id: 'acc', email: 'me@example.org', displayName: 'Me', avatarUrl: null, isActive: true, provider: 'imap' }]);
});
afterEach(() => useComposerStore.getState().closeComposer());

const rows = async () => (await getDb()).select<Record<string, unknown>>('SELECT * FROM scheduled_emails', []);

describe('scheduling from the composer', () => {
  it('stores one row with everything the job needs, deletes the draft and closes', async () => {
    const store = useComposerStore.getState();
    store.openComposer({ mode: 'reply', to: ['a@example.org', 'b@example.org'], cc: ['c@example.org'], subject: 'Re: Plans', bodyHtml: '<p>Later</p>', threadId: 't1', inReplyToMessageId: 'm1', draftId: 'd1' });
    store.setFromEmail('alias@example.org');
    store.setSignatureHtml('<p>Sig</p><script>x()</script>');
    store.addAttachment({ id: 'f1', filename: 'notes.txt', mimeType: 'text/plain', size: 5, content: btoa('hello') } as never);
    expect(await scheduleComposed(2_000_000_000)).toBe(true);
    const [row, ...more] = await rows();
    expect(more).toEqual([]);
    expect(row).toMatchObject({
      account_id: 'acc',
      to_addresses: 'a@example.org, b@example.org',
      cc_addresses: 'c@example.org',
      bcc_addresses: null,
      subject: 'Re: Plans',
      reply_to_message_id: 'm1',
      thread_id: 't1',
      scheduled_at: 2_000_000_000,
      signature_id: null,
      status: 'pending',
      from_email: 'alias@example.org',
    });
    expect(row!.body_html).toBe('<p>Later</p><div style="margin-top:16px;border-top:1px solid #e5e5e5;padding-top:12px"><p>Sig</p></div>');
    expect(JSON.parse(String(row!.attachment_paths))).toEqual([{ filename: 'notes.txt', mimeType: 'text/plain', content: btoa('hello') }]);
    expect(deleted).toEqual(['d1']);
    expect(useComposerStore.getState().isOpen).toBe(false);
  });

  it('without recipients nothing is stored and the composer stays', async () => {
    useComposerStore.getState().openComposer({ mode: 'new', subject: 'No one', draftId: 'd2' });
    expect(await scheduleComposed(2_000_000_000)).toBe(false);
    expect(await rows()).toEqual([]);
    expect(deleted).toEqual([]);
    expect(useComposerStore.getState().isOpen).toBe(true);
  });

  it('a row that cannot be stored keeps the composer and its draft', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    useComposerStore.getState().openComposer({ mode: 'new', to: ['a@example.org'], subject: 'Kept', draftId: 'd3' });
    useAccountStore.getState().setAccounts([{ id: 'gone', email: 'x@example.org', displayName: null, avatarUrl: null, isActive: true, provider: 'imap' }]);
    await (await getDb()).execute('PRAGMA foreign_keys = ON', []);
    expect(await scheduleComposed(2_000_000_000)).toBe(false);
    expect(deleted).toEqual([]);
    expect(useComposerStore.getState().isOpen).toBe(true);
  });
});
