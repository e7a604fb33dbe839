// Draft auto-save against the run's Dovecot through the email-action
// executor: one save 3 s after the last key, later saves replacing the
// draft, Send removing it, and offline saves leaving one queued row.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { useComposerStore } from '../frame/stores/composerStore';
import { createDraft, deleteDraft, sendEmail, setActionEnvironment, updateDraft } from '../providers/emailActions';
import { clearAllProviders } from '../providers/emailProvider';
import { dropQueuedDraft, findQueuedDraft, replaceQueuedDraft } from '../providers/queuedDrafts';
import { resetSyncManagerForTests } from '../providers/syncManager';
import { useDovecot } from '../providers/testing/dovecot';
import { useSmtpServer } from '../providers/testing/smtpServer';
import { useAccountStore } from '../store/accountStore';
import { getAllAccounts, insertImapAccount, toAccountItem } from '../store/accounts';
import { upsertContact } from '../store/contacts';
import { runMigrations } from '../store/index';
import { getReplyHeaders } from '../store/replyHeaders';
import { getSetting, setSetting } from '../store/settings';
import { getDb } from '../store/store';
import { quietLog, useStoreHost } from '../store/testing/host';
import { discardComposed, sendComposed, setComposeDeps } from './composerActions';
import { AUTOSAVE_DELAY_MS, setDraftDeps, startDraftAutoSave, stopDraftAutoSave, waitForDraftSave } from './draftAutoSave';
import { resetSendQueueForTests, sendQueue, setDeliveryDeps } from './sendQueue';

useStoreHost();
const dovecot = useDovecot();
const smtp = useSmtpServer();

const ACCOUNT = 'autosave-acc';
let user: string;
let online = true;

beforeAll(async () => {
  await runMigrations(quietLog);
  setDraftDeps({ createDraft, updateDraft, findQueuedDraft, replaceQueuedDraft, dropQueuedDraft });
  setComposeDeps({ getSetting, sanitizeHtml: (h) => h, getReplyHeaders, deleteDraft });
  setDeliveryDeps({
    sendEmail: (a, raw, t) => sendEmail(a, raw, t),
    deleteDraft,
    dropQueuedDraft,
    archiveThread: async () => {},
    sendAndArchive: () => false,
    upsertContact: (address) => upsertContact(address, null),
  });
  setActionEnvironment({ isOnline: () => online, triggerSync: async () => {} });
});

beforeEach(async () => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  const db = await getDb();
  await db.execute('DELETE FROM accounts');
  await db.execute('DELETE FROM pending_operations');
  clearAllProviders();
  resetSyncManagerForTests();
  resetSendQueueForTests();
  online = true;
  user = dovecot().freshUser('drafts');
  await dovecot().createFolders(user, ['Drafts', 'Sent']);
  await insertImapAccount({
    id: ACCOUNT, email: `${user}@example.org`, displayName: 'Me', avatarUrl: null, imapHost: '127.0.0.1',
    imapPort: dovecot().port('none'), imapSecurity: 'none', smtpHost: '127.0.0.1', smtpPort: smtp().port,
    smtpSecurity: 'none', imapUsername: user, authMethod: 'password', password: 'secret', acceptInvalidCerts: false,
  });
  useAccountStore.getState().setAccounts((await getAllAccounts()).map(toAccountItem), ACCOUNT);
  await setSetting('undo_send_delay_seconds', '0');
  useComposerStore.getState().openComposer({ to: ['ann@example.org'] });
  startDraftAutoSave(ACCOUNT);
});

afterEach(async () => {
  stopDraftAutoSave();
  await waitForDraftSave();
  useComposerStore.getState().closeComposer();
  vi.useRealTimers();
});

afterAll(async () => {
  await (await getDb()).execute('DELETE FROM accounts');
});

async function drafts(): Promise<string[]> {
  const out = await dovecot().doveadm(['-f', 'tab', 'fetch', '-u', user, 'hdr.subject', 'mailbox', 'Drafts', 'ALL']);
  return out.trim().split('\n').slice(1).filter((l) => l !== '');
}

const queuedDrafts = async () =>
  (await getDb()).select<{ params: string }>("SELECT params FROM pending_operations WHERE operation_type = 'createDraft'", []);

async function typeFor(keys: number, subject: string): Promise<void> {
  for (let i = 1; i <= keys; i++) {
    useComposerStore.getState().setSubject(subject);
    useComposerStore.getState().setBodyHtml(`<p>${subject} ${'x'.repeat(i)}</p>`);
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS - 500);
  }
}

async function quietTime(): Promise<void> {
  await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
  await waitForDraftSave();
}

describe('draft auto-save against Dovecot', () => {
  it('saves one draft 3 s after the last key, replaces it on later changes, and Send removes it', async () => {
    await typeFor(6, 'first');
    await waitForDraftSave();
    expect(await drafts()).toEqual([]);
    await quietTime();
    expect(await drafts()).toEqual(['first']);
    expect(useComposerStore.getState().draftId).toMatch(/^imap-autosave-acc-Drafts-\d+$/);
    expect(useComposerStore.getState().lastSavedAt).not.toBeNull();

    await typeFor(2, 'second');
    await quietTime();
    expect(await drafts()).toEqual(['second']);

    useComposerStore.getState().setCc(['cc@example.org']);
    await quietTime();
    expect(await drafts()).toEqual(['second']);

    const before = smtp().received().length;
    await sendComposed();
    await vi.waitFor(() => expect(sendQueue.getState().pending).toEqual([]), { timeout: 20_000 });
    expect(smtp().received().length).toBe(before + 1);
    expect(await drafts()).toEqual([]);
  });

  it('saves nothing for a change made less than 3 s before the composer closes', async () => {
    await typeFor(1, 'late');
    stopDraftAutoSave();
    await quietTime();
    expect(await drafts()).toEqual([]);
  });

  it('offline, later saves rewrite the one queued draft creation, and Discard drops it', async () => {
    online = false;
    await typeFor(1, 'offline one');
    await quietTime();
    await typeFor(1, 'offline two');
    await quietTime();
    const rows = await queuedDrafts();
    expect(rows).toHaveLength(1);
    const raw = (JSON.parse(rows[0]!.params) as { rawBase64Url: string }).rawBase64Url;
    expect(Buffer.from(raw, 'base64url').toString('utf8')).toContain('Subject: offline two');
    expect(useComposerStore.getState().lastSavedAt).not.toBeNull();
    await discardComposed();
    expect(await queuedDrafts()).toEqual([]);
  });

  it('offline, Send takes the queued draft with it', async () => {
    online = false;
    await typeFor(1, 'offline send');
    await quietTime();
    expect(await queuedDrafts()).toHaveLength(1);
    await sendComposed();
    await vi.waitFor(() => expect(sendQueue.getState().pending).toEqual([]), { timeout: 20_000 });
    expect(await queuedDrafts()).toEqual([]);
    const sends = await (await getDb()).select("SELECT id FROM pending_operations WHERE operation_type = 'sendMessage'", []);
    expect(sends).toHaveLength(1);
  });
});
