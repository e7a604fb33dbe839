// The page of "/backup": back an account up now and follow it, the history of
// backups, object-storage destinations, the schedule, and the openings of the
// restore, merge and purge dialogs (shown once those are installed).
import { useCallback, useEffect, useState } from 'react';
import { Button, choiceHandlers } from '../../frame/kit';
import { useAccountStore } from '../../store/accountStore';
import type { BackupDestination, BackupJob } from '../backupService';
import { useDashboardDialog } from '../dashboardHooks';
import { getBackupDir, pickBackupDir } from '../engine';
import { textOf, useBackupStore } from './backupStore';
import { CloudBackupBrowser } from './CloudBackupBrowser';
import { CloudDestinationDialog } from './CloudDestinationDialog';
import { backupFigures, EXCLUDED_FOLDERS, progressPercent, startState, uploadTarget } from './dashboardLogic';
import { capitalised, formatBytes, formatTime } from './format';
import { alertUser, confirmUser } from './prompts';
import { inputHandlers } from '../../frame/kit/choice';

export interface BackupDashboardProps {
  onNavigate?: (view: string) => void;
}

type OpenDialog =
  | { kind: 'destination'; destination: BackupDestination | null }
  | { kind: 'browser'; destination: BackupDestination }
  | { kind: 'restore'; archivePath: string | null }
  | { kind: 'merge' }
  | { kind: 'purge'; accountId: string }
  | null;

const SUCCESS_MS = 5000;
const section = 'rounded-lg border border-border-primary p-4 flex flex-col gap-3';

export function BackupDashboard({ onNavigate }: BackupDashboardProps) {
  const accounts = useAccountStore((s) => s.accounts);
  const activeAccountId = useAccountStore((s) => s.activeAccountId);
  const setActiveAccount = useAccountStore((s) => s.setActiveAccount);
  const store = useBackupStore();
  const Restore = useDashboardDialog('restore');
  const Merge = useDashboardDialog('merge');
  const Purge = useDashboardDialog('purge');

  const [accountId, setAccountId] = useState<string | null>(activeAccountId ?? accounts[0]?.id ?? null);
  const [strategy, setStrategy] = useState<'incremental' | 'full'>('incremental');
  const [encrypt, setEncrypt] = useState(false);
  const [passphrase, setPassphrase] = useState('');
  const [showPassphrase, setShowPassphrase] = useState(false);
  const [includeTrash, setIncludeTrash] = useState(false);
  const [backupDir, setBackupDirShown] = useState<string | null>(null);
  const [testStatus, setTestStatus] = useState<Record<string, 'testing' | 'ok' | 'failed'>>({});
  const [success, setSuccess] = useState<string | null>(null);
  const [dialog, setDialog] = useState<OpenDialog>(null);

  useEffect(() => {
    if (accountId === null && accounts[0]) setAccountId(activeAccountId ?? accounts[0].id);
  }, [accounts, activeAccountId, accountId]);

  useEffect(() => {
    getBackupDir().then(setBackupDirShown, () => setBackupDirShown(null));
  }, []);

  const reload = useCallback(() => {
    const s = useBackupStore.getState();
    void s.loadJobs(accountId ?? undefined);
    if (accountId) void s.loadLatestSnapshot(accountId);
    void s.loadScheduleConfig();
    void s.loadDestinations();
  }, [accountId]);
  useEffect(reload, [reload]);

  useEffect(() => {
    if (!success) return;
    const timer = setTimeout(() => setSuccess(null), SUCCESS_MS);
    return () => clearTimeout(timer);
  }, [success]);

  const chooseAccount = (id: string) => {
    setAccountId(id);
    setActiveAccount(id);
  };

  const start = startState({ isLoading: store.isLoading, accountId, encrypt, passphrase });
  const startBackup = () => {
    if (start.disabled || !accountId) return;
    void store.startBackup({
      accountId,
      backupType: strategy,
      encryptionPassphrase: encrypt ? passphrase : null,
      excludeFolders: includeTrash ? [] : EXCLUDED_FOLDERS,
      includeTrashAndSpam: includeTrash,
    });
    // The run holds its own copy; the page keeps no secret after the start.
    setPassphrase('');
  };

  const uploadToCloud = async (job: BackupJob) => {
    const target = uploadTarget(store.destinations);
    if (!target) return setDialog({ kind: 'destination', destination: null });
    try {
      await store.uploadSnapshotToCloud(job.archiveFilePath!, target.id);
      setSuccess(`Uploaded to ${target.name} successfully!`);
    } catch {
      // Shown in the error banner by the store.
    }
  };

  const testConnection = async (d: BackupDestination) => {
    setTestStatus((s) => ({ ...s, [d.id]: 'testing' }));
    const result = await store.testDestination(d);
    setTestStatus((s) => ({ ...s, [d.id]: result.success ? 'ok' : 'failed' }));
    if (!result.success) await alertUser(`Connection failed: ${result.message}`);
  };

  const removeDestination = async (d: BackupDestination) => {
    if (!(await confirmUser(`Remove cloud destination '${d.name}'?`))) return;
    try {
      await store.deleteDestination(d.id);
    } catch (e) {
      useBackupStore.setState({ error: textOf(e) });
    }
  };

  const afterChange = () => void store.loadJobs(accountId ?? undefined);
  const figures = backupFigures(store.jobs);
  const progress = store.currentProgress;
  const schedule = store.scheduleConfig;
  const snapshot = store.latestSnapshot;

  return (
    <div className="flex h-full flex-1 flex-col gap-4 overflow-y-auto p-6 text-sm" data-page="BackupDashboard">
      <header className="flex items-start justify-between gap-4">
        <div>
          <h1 className="text-xl font-semibold">Email Backup &amp; Archive Platform</h1>
          <p className="text-text-tertiary">One-click backup, incremental synchronization, portable .dovrell archives, and cloud replication</p>
        </div>
        <div className="flex gap-2">
          {Purge && (
            <Button variant="secondary" disabled={!accountId} onClick={() => accountId && setDialog({ kind: 'purge', accountId })}>
              Clean Server Storage
            </Button>
          )}
          {Merge && (
            <Button variant="secondary" onClick={() => setDialog({ kind: 'merge' })}>
              Merge Dumps
            </Button>
          )}
          <Button variant="secondary" onClick={() => onNavigate?.('archives')}>
            Open Archive Viewer
          </Button>
          <Button variant="secondary" onClick={reload}>
            Refresh
          </Button>
        </div>
      </header>

      {store.error && (
        <div role="alert" data-banner="error" className="flex items-center justify-between rounded bg-red-50 p-3 text-red-700">
          <span>{store.error}</span>
          <Button size="sm" variant="ghost" onClick={store.clearError}>
            Dismiss
          </Button>
        </div>
      )}
      {success && (
        <div data-banner="success" className="flex items-center justify-between rounded bg-green-50 p-3 text-green-700">
          <span>{success}</span>
          <Button size="sm" variant="ghost" onClick={() => setSuccess(null)}>
            Dismiss
          </Button>
        </div>
      )}
      {store.isCloudUploading && (
        <div data-banner="uploading" className="rounded bg-blue-50 p-3">
          <div>Uploading archive to cloud storage ({store.cloudUploadProgress}%)...</div>
          <div className="h-1 rounded bg-blue-100">
            <div className="h-1 rounded bg-blue-500" style={{ width: `${store.cloudUploadProgress}%` }} />
          </div>
        </div>
      )}

      <div className="grid grid-cols-4 gap-3" data-role="figures">
        <Figure label="Protected Messages" value={figures.protectedMessages.toLocaleString()} />
        <Figure label="Archive Storage" value={formatBytes(figures.archiveBytes)} />
        <Figure label="Cloud Destinations" value={String(store.destinations.length)} />
        <Figure label="Last Backup" value={formatTime(figures.lastBackupAt)} />
      </div>

      {snapshot && (
        <div className={section} data-role="snapshot">
          <div>
            Latest Snapshot Cursor: <code>{snapshot.id}</code> ({snapshot.messageCount.toLocaleString()} total messages, {formatBytes(snapshot.totalSizeBytes)})
          </div>
          <div className="text-text-tertiary">
            Created: {formatTime(snapshot.createdAt)} | File: {snapshot.archiveFilePath.split(/[\\/]/).pop()}
          </div>
          <span className="self-start rounded bg-green-100 px-2 text-xs">Delta Tracking Active</span>
        </div>
      )}

      {store.isLoading && progress && (
        <div className={section} data-role="progress">
          <div className="flex justify-between">
            <span>
              {capitalised(progress.phase)}
              {progress.currentFolder ? ` (${progress.currentFolder})` : ''}
            </span>
            <span>{progressPercent(progress)}%</span>
          </div>
          <div className="h-2 rounded bg-bg-secondary">
            <div className="h-2 rounded bg-blue-500" style={{ width: `${progressPercent(progress)}%` }} />
          </div>
          <div className="flex gap-4 text-text-tertiary">
            <span>
              Messages: {progress.processedMessages} / {progress.totalMessages}
            </span>
            <span>
              Folders: {progress.processedFolders} / {progress.totalFolders}
            </span>
            <span>Transferred: {formatBytes(progress.bytesTransferred)}</span>
          </div>
          <Button size="sm" variant="danger" disabled={!store.activeJobId} onClick={() => store.activeJobId && store.cancelBackup(store.activeJobId)}>
            Cancel
          </Button>
        </div>
      )}

      <section className={section} data-section="backup-now">
        <h2 className="font-semibold">One-Click Account Backup</h2>
        <p className="text-text-tertiary">
          Creates standalone, verifiable <code>.dovrell</code> archives
        </p>
        <label>
          Select Email Account
          <select className="ml-2" name="account" value={accountId ?? ''} {...choiceHandlers(chooseAccount)}>
            {accounts.map((a) => (
              <option key={a.id} value={a.id}>
                {a.displayName ? `${a.displayName} (${a.email})` : a.email} - {a.provider === 'gmail_api' ? 'Gmail API' : 'IMAP/SMTP'}
              </option>
            ))}
          </select>
        </label>
        <label>
          Backup Strategy
          <select className="ml-2" name="strategy" value={strategy} {...choiceHandlers((value) => setStrategy(value === 'full' ? 'full' : 'incremental'))}>
            <option value="incremental">Incremental (Delta Only)</option>
            <option value="full">Full Snapshot</option>
          </select>
        </label>
        <label className="flex items-center gap-2">
          <input type="checkbox" name="encrypt" checked={encrypt} onChange={(e) => setEncrypt(e.target.checked)} />
          AES-256-GCM Encryption
        </label>
        <label className="flex items-center gap-2">
          <input type="checkbox" name="includeTrash" checked={includeTrash} onChange={(e) => setIncludeTrash(e.target.checked)} />
          Include Trash &amp; Spam Folders
        </label>
        {encrypt && (
          <div className="flex flex-col gap-1 rounded bg-bg-secondary p-3" data-role="passphrase">
            <span>Archive Encryption Passphrase</span>
            <div className="flex gap-2">
              <input
                className="flex-1 rounded border px-2 py-1"
                name="passphrase"
                type={showPassphrase ? 'text' : 'password'}
                placeholder="Enter strong passphrase for .dovrell encryption..."
                value={passphrase}
                {...inputHandlers((e) => setPassphrase(e.target.value))}
              />
              <label className="flex items-center gap-1">
                <input type="checkbox" name="showPassphrase" checked={showPassphrase} onChange={(e) => setShowPassphrase(e.target.checked)} />
                Show
              </label>
            </div>
            <span className="text-xs text-amber-700">Warning: If you lose this passphrase, this archive cannot be decrypted.</span>
            {start.reason && (
              <span className="text-xs text-red-600" data-role="start-reason">
                {start.reason}
              </span>
            )}
          </div>
        )}
        <div className="flex items-center gap-2">
          <span>Storage Drive:</span>
          <code data-role="backup-dir">{backupDir ?? 'Default Folder'}</code>
          <Button size="sm" variant="secondary" onClick={() => void pickBackupDir().then((p) => p && setBackupDirShown(p))}>
            Change Drive
          </Button>
        </div>
        <Button variant="primary" data-role="start-backup" disabled={start.disabled} onClick={startBackup}>
          {store.isLoading ? 'Backing Up Account...' : strategy === 'incremental' ? 'Back Up New Messages' : 'Create Full Backup'}
        </Button>
      </section>

      <section className={section} data-section="destinations">
        <div className="flex items-center justify-between">
          <h2 className="font-semibold">Cloud Storage Destinations</h2>
          <Button size="sm" onClick={() => setDialog({ kind: 'destination', destination: null })}>
            Add Cloud Destination
          </Button>
        </div>
        <p className="text-text-tertiary">Configure AWS S3 or Cloudflare R2 buckets for automated offsite replication and zero-loss disaster recovery.</p>
        {store.destinations.length === 0 ? (
          <div>
            <div>No cloud destinations configured yet</div>
            <div className="text-text-tertiary">Add a Cloudflare R2 (zero egress fees) or AWS S3 bucket to mirror and restore backups anywhere.</div>
          </div>
        ) : (
          store.destinations.map((d) => (
            <div key={d.id} className="flex items-center justify-between rounded border p-3" data-destination={d.id}>
              <div>
                <div>
                  {d.name} {d.isDefault && <span className="rounded bg-blue-100 px-1 text-xs">Default</span>}
                </div>
                <div className="text-text-tertiary">
                  {d.bucketName} ({d.region || 'auto'})
                </div>
              </div>
              <div className="flex gap-1">
                <Button size="xs" variant="ghost" title="Edit Destination" aria-label="Edit Destination" onClick={() => setDialog({ kind: 'destination', destination: d })}>
                  Edit Destination
                </Button>
                <Button size="xs" variant="ghost" title="Delete Destination" aria-label="Delete Destination" onClick={() => void removeDestination(d)}>
                  Delete Destination
                </Button>
                <Button size="xs" variant="secondary" disabled={testStatus[d.id] === 'testing'} onClick={() => void testConnection(d)}>
                  {testStatus[d.id] === 'testing' ? 'Testing...' : testStatus[d.id] === 'ok' ? 'Connected' : 'Test Connection'}
                </Button>
                <Button size="xs" variant="secondary" onClick={() => setDialog({ kind: 'browser', destination: d })}>
                  Browse Cloud Backups
                </Button>
              </div>
            </div>
          ))
        )}
      </section>

      <section className={section} data-section="schedule">
        <div className="flex items-center justify-between">
          <h2 className="font-semibold">Automated Backup Schedule</h2>
          <label className="flex items-center gap-2">
            <input
              type="checkbox"
              name="scheduleEnabled"
              checked={schedule?.enabled ?? false}
              onChange={(e) => void store.updateScheduleConfig({ enabled: e.target.checked })}
            />
            {schedule?.enabled ? 'Scheduler Active' : 'Scheduler Disabled'}
          </label>
        </div>
        {schedule?.enabled && (
          <div className="grid grid-cols-3 gap-3">
            <label>
              Backup Frequency
              <select name="interval" value={schedule.interval} {...choiceHandlers((interval) => void store.updateScheduleConfig({ interval }))}>
                <option value="daily">Daily (Every 24 Hours)</option>
                <option value="weekly">Weekly (Every 7 Days)</option>
                <option value="hourly">Hourly (Continuous)</option>
              </select>
            </label>
            <label>
              Accounts Included
              <select name="scheduleAccount" value={schedule.accountId} {...choiceHandlers((accountId) => void store.updateScheduleConfig({ accountId }))}>
                <option value="all">All Connected Accounts</option>
                {accounts.map((a) => (
                  <option key={a.id} value={a.id}>
                    {a.email}
                  </option>
                ))}
              </select>
            </label>
            <label>
              Scheduled Backup Mode
              <select
                name="scheduleType"
                value={schedule.backupType}
                {...choiceHandlers((value) => void store.updateScheduleConfig({ backupType: value === 'full' ? 'full' : 'incremental' }))}
              >
                <option value="incremental">Incremental Delta (Fast, Recommended)</option>
                <option value="full">Full Snapshot</option>
              </select>
            </label>
          </div>
        )}
      </section>

      <section className={section} data-section="history">
        <h2 className="font-semibold">Backup History</h2>
        <p className="text-text-tertiary">{store.jobs.length} total operations recorded</p>
        {store.jobs.length === 0 ? (
          <p>No backups created yet. Select an account above and click "Back Up Now".</p>
        ) : (
          <table className="w-full text-left">
            <thead>
              <tr>
                {['Status', 'Type', 'Date', 'Messages', 'Size', 'SHA-256 Digest', 'Archive Path', 'Actions'].map((h) => (
                  <th key={h}>{h}</th>
                ))}
              </tr>
            </thead>
            <tbody>
              {store.jobs.map((j) => (
                <tr key={j.id} data-job={j.id} data-status={j.status}>
                  <td>
                    <span className="rounded px-1 text-xs" data-role="status">
                      {STATUS_ICON[j.status] ?? ''} {capitalised(j.status)}
                    </span>
                  </td>
                  <td>{capitalised(j.jobType)}</td>
                  <td>{formatTime(j.completedAt ?? j.startedAt)}</td>
                  <td>{j.processedMessages}</td>
                  <td>{formatBytes(j.archiveSize || j.totalBytes)}</td>
                  <td>{j.archiveSha256 ? `${j.archiveSha256.slice(0, 10)}...` : '—'}</td>
                  <td className="max-w-xs truncate">{j.archiveFilePath ?? '—'}</td>
                  <td className="flex gap-1">
                    {j.status === 'completed' && j.archiveFilePath && (
                      <>
                        {Restore && (
                          <Button size="xs" variant="secondary" onClick={() => setDialog({ kind: 'restore', archivePath: j.archiveFilePath })}>
                            Restore
                          </Button>
                        )}
                        <Button size="xs" variant="secondary" disabled={store.isCloudUploading} onClick={() => void uploadToCloud(j)}>
                          Upload to Cloud
                        </Button>
                      </>
                    )}
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        )}
      </section>

      <CloudDestinationDialog
        isOpen={dialog?.kind === 'destination'}
        destination={dialog?.kind === 'destination' ? dialog.destination : null}
        onClose={() => setDialog(null)}
      />
      {dialog?.kind === 'browser' && <CloudBackupBrowser destination={dialog.destination} onClose={() => setDialog(null)} onNavigate={onNavigate} />}
      {dialog?.kind === 'restore' && Restore && (
        <Restore archivePath={dialog.archivePath} accountId={accountId} onClose={() => setDialog(null)} onCompleted={afterChange} />
      )}
      {dialog?.kind === 'merge' && Merge && <Merge accountId={accountId} onClose={() => setDialog(null)} onCompleted={afterChange} />}
      {dialog?.kind === 'purge' && Purge && <Purge accountId={dialog.accountId} onClose={() => setDialog(null)} onCompleted={afterChange} />}
    </div>
  );
}

const STATUS_ICON: Record<string, string> = { completed: '✓', running: '⟳', failed: '✗', cancelled: '⊘' };

function Figure({ label, value }: { label: string; value: string }) {
  return (
    <div className="rounded-lg border border-border-primary p-3" data-figure={label}>
      <div className="text-xs text-text-tertiary">{label}</div>
      <div className="text-lg font-semibold">{value}</div>
    </div>
  );
}
