// @vitest-environment jsdom
// The three dialogs as a user drives them, over the real host and store:
// what they show before anything reaches a mail server.
import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { readFileSync, writeFileSync } from 'node:fs';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { insertImapAccount } from '../store/accounts';
import { useAccountStore } from '../store/accountStore';
import { runMigrations } from '../store/index';
import { getDb } from '../store/store';
import { quietLog } from '../store/testing/host';
import { insertRow } from '../store/testing/seed';
import { readArchive } from './archive/reader';
import { writeBackupArchive } from './archive/writer';
import { insertBackupJob, insertBackupSnapshot, insertImportedArchive } from './backupService';
import { ArchiveMergeDialog } from './merge/ArchiveMergeDialog';
import { PurgeAssistantDialog } from './purge/PurgeAssistantDialog';
import { RestoreWizard } from './restore/RestoreWizard';
import { message, useArchiveHost, writeInput } from './testing/archiveHost';

const picked = vi.hoisted(() => ({ path: null as string | null }));
vi.mock('./merge/pickMaster', () => ({ pickMasterPath: async () => picked.path }));
vi.mock('./restore/pick', () => ({ pickArchiveFile: async () => picked.path }));

const fx = useArchiveHost();
beforeAll(async () => {
  await runMigrations(quietLog);
  vi.stubGlobal('requestAnimationFrame', (f: FrameRequestCallback) => setTimeout(() => f(0), 0));
});
beforeEach(async () => {
  const db = await getDb();
  await db.execute('DELETE FROM accounts');
  await db.execute('DELETE FROM imported_archives');
  await insertImapAccount({
    id: 'dlg', email: 'dlg@example.org', displayName: 'Dee', avatarUrl: null, imapHost: '127.0.0.1', imapPort: 1,
    imapSecurity: 'none', smtpHost: '127.0.0.1', smtpPort: 1, smtpSecurity: 'none', imapUsername: 'dlg',
    authMethod: 'password', password: 'x', acceptInvalidCerts: false,
  });
  useAccountStore.setState({
    accounts: [{ id: 'dlg', email: 'dlg@example.org', displayName: 'Dee', avatarUrl: null, isActive: true, provider: 'imap' }],
    activeAccountId: 'dlg',
  });
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const figure = (label: string) => document.querySelector(`[data-figure="${label}"]`)?.textContent?.trim();

async function register(path: string): Promise<void> {
  const s = await readArchive(path).catch(() => null);
  await insertImportedArchive({
    id: `imp_${path.length}_${Math.random().toString(36).slice(2, 7)}`, filePath: path, accountEmail: 'ann@example.org', provider: 'imap',
    archiveVersion: '1.0.0', createdAtUtc: '2026-01-01T00:00:00.000Z', totalMessages: s?.messages.length ?? 0, totalAttachments: 0,
    archiveSizeBytes: 1000, isEncrypted: false, manifestCache: '{}',
  });
}

describe('ArchiveMergeDialog', () => {
  it('lists the imported archives selected, merges them and shows the failed message of a damaged source', async () => {
    const good = `${fx.folder}/dlg-good.dovrell`;
    const bad = `${fx.folder}/dlg-bad.dovrell`;
    await writeBackupArchive(writeInput(good, [message('g1'), message('g2')]));
    await writeBackupArchive(writeInput(bad, [message('b1', { rawMime: 'Subject: b1\r\n\r\n' + 'z'.repeat(2000) })]));
    const bytes = readFileSync(bad);
    const name = Buffer.from('messages/INBOX/b1.eml');
    bytes[bytes.indexOf(name) + name.length + 4] ^= 0x5a;
    writeFileSync(bad, bytes);
    await register(good);
    await register(bad);
    picked.path = `${fx.folder}/dlg-master.dovrell`;
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const onMerged = vi.fn();
    render(<ArchiveMergeDialog isOpen onClose={() => {}} onMerged={onMerged} />);
    await screen.findByText('Select Archives to Combine (2 selected)', { exact: false });
    fireEvent.click(screen.getByRole('button', { name: 'Merge 2 Archives' }));
    await screen.findByText('Archives Merged Successfully!');
    expect(figure('Combined Messages')).toBe('2');
    expect(figure('Failed')).toBe('1');
    expect(onMerged).toHaveBeenCalledWith(expect.objectContaining({ failedMessagesCount: 1 }));
    expect(screen.getByText(`Saved to: ${picked.path}`)).toBeTruthy();
    // The footer's "Cancel" reads "Close" once the merge is done.
    expect(screen.queryByRole('button', { name: 'Cancel' })).toBeNull();
  });

  it('says so when nothing was imported, and needs two archives', async () => {
    render(<ArchiveMergeDialog isOpen onClose={() => {}} />);
    await screen.findByText('No imported archives found. Please import archives in the Archive Viewer first.');
    expect((screen.getByRole('button', { name: 'Merge 0 Archives' }) as HTMLButtonElement).disabled).toBe(true);
  });
});

describe('PurgeAssistantDialog', () => {
  it('without a snapshot: the guard banner, the box and the button disabled', async () => {
    render(<PurgeAssistantDialog isOpen onClose={() => {}} accountId="dlg" />);
    await screen.findByText('Safety Guard Active:');
    expect((screen.getByRole('checkbox') as HTMLInputElement).disabled).toBe(true);
    expect((screen.getByRole('button', { name: /^Purge \d+ Emails from Server$/ }) as HTMLButtonElement).disabled).toBe(true);
  });

  it('counts only backed-up mail for each choice, a message without a size as 51200 bytes', async () => {
    const db = await getDb();
    const now = Date.now();
    const old = now - 400 * 86_400_000;
    await insertRow(db, 'threads', { id: 't', account_id: 'dlg', subject: 's', last_message_at: now });
    for (const [id, date, size] of [['m-old', old, null], ['m-new', now - 86_400_000, 1000], ['m-unbacked', old, 1000]] as const)
      await insertRow(db, 'messages', { id, account_id: 'dlg', thread_id: 't', subject: id, date, raw_size: size });
    const path = `${fx.folder}/dlg-purge.dovrell`;
    await writeBackupArchive(writeInput(path, [message('m-old', { date: old }), message('m-new', { date: now - 86_400_000 })], { accountId: 'dlg' }));
    await insertBackupJob({ id: 'job_dlg', accountId: 'dlg', jobType: 'full', status: 'completed' });
    await insertBackupSnapshot({ id: 'snap_dlg', accountId: 'dlg', jobId: 'job_dlg', archiveFilePath: path, folderCursors: {}, messageCount: 2, totalSizeBytes: 1, createdAt: Math.floor(now / 1000) });
    render(<PurgeAssistantDialog isOpen onClose={() => {}} accountId="dlg" />);
    await screen.findByText('Verified Local Backup Present:');
    const card = (label: string) => within(screen.getByText(label).closest('button')!).getByText(/emails/).textContent;
    expect(card('Older than 1 Year')).toBe(`1 emails • ~${(51_200 / 1048576).toFixed(1)} MB`);
    expect(card('Older than 2 Years')).toMatch(/^0 emails/);
    expect(card('All Backed Up Emails')).toMatch(/^2 emails/);
    expect(figure('Selected')).toBe('1');
    const purge = screen.getByRole('button', { name: 'Purge 1 Emails from Server' }) as HTMLButtonElement;
    expect(purge.disabled).toBe(true);
    fireEvent.click(screen.getByRole('checkbox'));
    expect(purge.disabled).toBe(false);
    fireEvent.click(screen.getByText('Older than 3 Months').closest('button')!);
    expect(figure('Selected')).toBe('1');
  });
});

describe('RestoreWizard', () => {
  it('without an archive, asks for one and analyses what was picked', async () => {
    picked.path = `${fx.folder}/dlg-picked.dovrell`;
    await writeBackupArchive(writeInput(picked.path, [message('p1')]));
    render(<RestoreWizard isOpen onClose={() => {}} archiveFilePath={null} />);
    fireEvent.click(screen.getByRole('button', { name: 'Choose Archive...' }));
    await screen.findByText('Folder Destination Mapping');
    expect(figure('Archive Messages')).toBe('1');
    expect(screen.queryByRole('button', { name: 'Choose Archive...' })).toBeNull();
  });

  it('asks for the passphrase of an enciphered archive, then previews the restore', async () => {
    const path = `${fx.folder}/dlg-locked.dovrell`;
    await writeBackupArchive(writeInput(path, [message('r1'), message('r2', { folderPath: 'Work' })], { encryptionPassphrase: ' pw ' }));
    render(<RestoreWizard isOpen onClose={() => {}} archiveFilePath={path} />);
    await screen.findByText('Encrypted Archive Detected');
    expect(screen.getByRole('alert').textContent).toBe('This archive is encrypted. Please provide the passphrase.');
    const unlock = screen.getByRole('button', { name: 'Unlock & Continue' }) as HTMLButtonElement;
    expect(unlock.disabled).toBe(true);
    fireEvent.change(screen.getByPlaceholderText('Enter archive encryption passphrase...'), { target: { value: ' pw ' } });
    fireEvent.click(unlock);
    await screen.findByText('Folder Destination Mapping');
    expect(figure('Archive Messages')).toBe('2');
    expect(figure('To Restore')).toBe('2');
    expect((screen.getByLabelText('Target folder for Work') as HTMLInputElement).value).toBe('Work');
    expect(screen.getByRole('option').textContent).toBe('Dee (dlg@example.org) - IMAP');
    await waitFor(() => expect(screen.queryByRole('alert')).toBeNull());
  });
});
