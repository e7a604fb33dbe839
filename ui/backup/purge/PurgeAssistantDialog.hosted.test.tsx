// @vitest-environment jsdom
// The purge dialog's outcome on the hosted-mail fake: a purged message whose
// copy sits in an older verified archive, not the latest, is not said to be
// in the latest.
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { useHostedAccount } from '../../providers/testing/hostedAccount';
import { runMigrations } from '../../store/index';
import { getDb } from '../../store/store';
import { quietLog } from '../../store/testing/host';
import { insertRow } from '../../store/testing/seed';
import { writeBackupArchive } from '../archive/writer';
import { insertBackupJob, insertBackupSnapshot } from '../backupService';
import { message, useArchiveHost, writeInput } from '../testing/archiveHost';
import { PurgeAssistantDialog } from './PurgeAssistantDialog';

const fx = useArchiveHost();
const { fake } = useHostedAccount('hosted-pd');
beforeAll(async () => {
  await runMigrations(quietLog);
  vi.stubGlobal('requestAnimationFrame', (f: FrameRequestCallback) => setTimeout(() => f(0), 0));
});
afterEach(() => cleanup());

describe('the purge dialog', () => {
  it('names the verified archives as where the purged mail stays, the latest only as the latest', async () => {
    const old = Date.now() - 800 * 86_400_000;
    await fake().addMail({ id: 'po1', threadId: 'pt', raw: 'Subject: old\r\n\r\nold\r\n', labelIds: ['INBOX'] });
    const db = await getDb();
    await insertRow(db, 'threads', { id: 'pt', account_id: 'hosted-pd', subject: 'old', last_message_at: old });
    await insertRow(db, 'messages', { id: 'po1', account_id: 'hosted-pd', thread_id: 'pt', subject: 'old', date: old, raw_size: 10 });
    // The older archive holds the message; the latest (an increment) does not.
    const older = `${fx.folder}/purge-older.dovrell`;
    const latest = `${fx.folder}/purge-latest.dovrell`;
    await writeBackupArchive(writeInput(older, [message('po1', { date: old })], { accountId: 'hosted-pd', provider: 'gmail_api' }));
    await writeBackupArchive(writeInput(latest, [message('other', { date: Date.now() })], { accountId: 'hosted-pd', provider: 'gmail_api', backupType: 'incremental' }));
    const now = Math.floor(Date.now() / 1000);
    for (const [id, path, at] of [['1', older, now - 100], ['2', latest, now]] as const) {
      await insertBackupJob({ id: `job_pd${id}`, accountId: 'hosted-pd', jobType: 'full', status: 'completed' });
      await insertBackupSnapshot({ id: `snap_pd${id}`, accountId: 'hosted-pd', jobId: `job_pd${id}`, archiveFilePath: path, folderCursors: {}, messageCount: 1, totalSizeBytes: 1, createdAt: at });
    }
    render(<PurgeAssistantDialog isOpen onClose={() => {}} accountId="hosted-pd" />);
    await screen.findByText('Verified Local Backup Present:');
    fireEvent.click(screen.getByRole('checkbox'));
    fireEvent.click(screen.getByRole('button', { name: 'Purge 1 Emails from Server' }));
    await screen.findByText('Server Quota Cleaned Successfully!');
    const outcome = screen.getByTestId('purge-dialog').textContent ?? '';
    expect(outcome).toContain('All purged emails remain 100% accessible locally inside your verified archives.');
    expect(outcome).not.toContain(`inside your verified archive: ${latest}`);
    expect(outcome).toContain(`Latest verified archive: ${latest}`);
  });
});
