// @vitest-environment jsdom
// The dashboard and its dialogs on the real store of a test host, with the
// object store of tests/servers/s3 behind them.
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { existsSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { chooseAsWebView } from '../../frame/kit/testing/webViewChoice';
import { startHomeHost, type HomeHost } from '../../shell/testing/homeHost';
import { useAccountStore } from '../../store/accountStore';
import { runMigrations } from '../../store/index';
import { getDb } from '../../store/store';
import { seedAccount } from '../../store/testing/mail';
import { quietLog } from '../../store/testing/host';
import { getBackupDestinations, insertBackupDestination, insertBackupJob } from '../backupService';
import { installDashboardDialog, type RestoreDialogProps } from '../dashboardHooks';
import { listRemoteArchives } from '../objectStorage';
import { readArchive } from '../archive/reader';
import type { EmailFolder } from '../../providers/emailProvider';
import { setEngineDeps } from '../engine/run';
import { setBackupDir } from '../engine/folder';
import { insertRow } from '../../store/testing/seed';
import { startS3Peer, type S3Peer } from '../objectStorage/testing/s3Peer';
import { resetBackupStore, useBackupStore } from './backupStore';
import { BackupDashboard } from './BackupDashboard';
import { CloudDestinationDialog, STORED_SECRET_HINT } from './CloudDestinationDialog';

const prompts = vi.hoisted(() => ({ alerts: [] as string[], confirms: [] as string[], answer: true }));
vi.mock('./prompts', () => ({
  alertUser: async (text: string) => void prompts.alerts.push(text),
  confirmUser: async (text: string) => {
    prompts.confirms.push(text);
    return prompts.answer;
  },
}));

let peer: S3Peer;
let fixture: HomeHost | undefined;
let home: string;
let downloads: string;

beforeAll(async () => {
  peer = await startS3Peer(['first', 'second', 'browse']);
  fixture = startHomeHost('orvalix-dash-');
  ({ home, downloads } = fixture);
  await runMigrations(quietLog);
  await seedAccount(await getDb(), 'a1', 'ann@example.org');
}, 30_000);
afterAll(async () => {
  await fixture?.close();
  await peer?.stop();
});
beforeEach(async () => {
  resetBackupStore();
  prompts.alerts.length = 0;
  prompts.confirms.length = 0;
  prompts.answer = true;
  useAccountStore.setState({
    accounts: [{ id: 'a1', email: 'ann@example.org', displayName: 'Ann', avatarUrl: null, isActive: true, provider: 'imap' }],
    activeAccountId: 'a1',
  });
  const db = await getDb();
  for (const table of ['backup_jobs', 'backup_destinations']) await db.execute(`DELETE FROM ${table}`, []);
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const button = (name: string | RegExp, within_: HTMLElement = document.body) =>
  within(within_).getByRole('button', { name }) as HTMLButtonElement;
const field = (name: string) => document.querySelector(`[name="${name}"]`) as HTMLInputElement;
const type = (name: string, value: string) => fireEvent.change(field(name), { target: { value } });

function peerDestination(id: string, bucket: string, isDefault = false) {
  return insertBackupDestination({
    id,
    name: `Dest ${bucket}`,
    type: 's3',
    endpointUrl: peer.endpoint,
    bucketName: bucket,
    region: 'us-east-1',
    accessKeyId: peer.accessKeyId,
    secretAccessKey: peer.secretAccessKey,
    prefix: 'EmailBackups',
    isDefault,
  });
}

describe('the destination dialog', () => {
  it('shows its fields in order, swaps the region with the type, tests and saves', async () => {
    const onClose = vi.fn();
    render(<CloudDestinationDialog isOpen destination={null} onClose={onClose} />);
    const dialog = document.querySelector('[data-dialog="cloud-destination"]') as HTMLElement;
    const text = dialog.textContent ?? '';
    const order = ['Provider Type', 'Cloudflare R2', 'Zero egress fees S3 API', 'AWS S3 / MinIO', 'Standard S3 compliant storage', 'Destination Name', 'Bucket Name', 'Region', 'Endpoint URL (Optional for AWS S3)', 'Access Key ID', 'Secret Access Key', 'Remote Prefix / Folder', 'Set as default cloud destination'];
    const at = order.map((t) => text.indexOf(t));
    expect(at.every((i) => i >= 0)).toBe(true);
    expect([...at].sort((a, b) => a - b)).toEqual(at);
    expect(screen.getByText('Add Cloud Storage Destination')).toBeTruthy();
    expect(field('region').value).toBe('us-east-1');
    expect(field('prefix').value).toBe('EmailBackups');

    fireEvent.click(dialog.querySelector('[data-type="r2"]')!);
    expect(field('region').value).toBe('auto');
    expect(dialog.textContent).toContain('Endpoint URL (Cloudflare R2 Endpoint)');
    expect(dialog.textContent).toContain('Find your Endpoint URL in Cloudflare Dashboard under R2 Overview.');
    fireEvent.click(dialog.querySelector('[data-type="s3"]')!);
    expect(field('region').value).toBe('us-east-1');
    type('region', 'eu-west-1');
    fireEvent.click(dialog.querySelector('[data-type="r2"]')!);
    expect(field('region').value).toBe('eu-west-1');
    fireEvent.click(dialog.querySelector('[data-type="s3"]')!);
    type('region', '');

    fireEvent.click(button('Test Connection'));
    expect(dialog.textContent).toContain('Please fill in Bucket Name, Access Key ID, and Secret Key first.');
    type('bucketName', ' first ');
    type('endpointUrl', `${peer.endpoint}/`);
    type('accessKeyId', peer.accessKeyId);
    type('secretAccessKey', peer.secretAccessKey);
    fireEvent.click(button('Test Connection'));
    await waitFor(() => expect(dialog.textContent).toContain("Connected to bucket 'first' successfully!"));

    for (const [fill, wanted] of [
      [() => undefined, 'Destination name is required.'],
      [() => (type('name', ' Peer '), type('bucketName', ' ')), 'Bucket name is required.'],
      [() => (type('bucketName', 'first'), type('secretAccessKey', '  ')), 'Access Key ID and Secret Access Key are required.'],
    ] as const) {
      fill();
      fireEvent.click(button('Save Destination'));
      await waitFor(() => expect(screen.getByRole('alert').textContent).toBe(wanted));
    }
    type('secretAccessKey', peer.secretAccessKey);
    fireEvent.click(button('Save Destination'));
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    const [saved] = await getBackupDestinations();
    expect(saved).toMatchObject({
      id: expect.stringMatching(/^dest_\d+_[0-9a-z]{1,5}$/),
      name: 'Peer',
      bucketName: 'first',
      region: 'us-east-1',
      endpointUrl: `${peer.endpoint}/`,
      prefix: 'EmailBackups',
      secretAccessKey: peer.secretAccessKey,
    });
  });

  it('never puts the stored secret back into its field; a blank field keeps it, a typed one replaces it', async () => {
    await peerDestination('d1', 'first');
    const [stored] = await getBackupDestinations();
    const onClose = vi.fn();
    render(<CloudDestinationDialog isOpen destination={stored!} onClose={onClose} />);
    expect(screen.getByText('Edit Cloud Destination')).toBeTruthy();
    expect(field('accessKeyId').value).toBe(peer.accessKeyId);
    expect(field('secretAccessKey').value).toBe('');
    expect(field('secretAccessKey').placeholder).toBe(STORED_SECRET_HINT);
    expect(document.body.innerHTML).not.toContain(peer.secretAccessKey);
    fireEvent.click(button('Test Connection'));
    await waitFor(() => expect(document.querySelector('[data-role="test-result"]')?.textContent).toBe("Connected to bucket 'first' successfully!"));
    type('name', 'Renamed');
    fireEvent.click(button('Update'));
    await waitFor(() => expect(onClose).toHaveBeenCalledTimes(1));
    expect((await getBackupDestinations())[0]).toMatchObject({ name: 'Renamed', secretAccessKey: peer.secretAccessKey });

    cleanup();
    const [renamed] = await getBackupDestinations();
    render(<CloudDestinationDialog isOpen destination={renamed!} onClose={onClose} />);
    type('secretAccessKey', ' other-secret ');
    fireEvent.click(button('Update'));
    await waitFor(() => expect(onClose).toHaveBeenCalledTimes(2));
    expect((await getBackupDestinations())[0]?.secretAccessKey).toBe('other-secret');
  });
});

describe('the dashboard', () => {
  it('keeps the start button disabled with encryption on and an empty or blank passphrase', async () => {
    render(<BackupDashboard />);
    const start = () => document.querySelector('[data-role="start-backup"]') as HTMLButtonElement;
    await waitFor(() => expect(start().disabled).toBe(false));
    expect(start().textContent).toBe('Back Up New Messages');
    fireEvent.change(field('strategy'), { target: { value: 'full' } });
    expect(start().textContent).toBe('Create Full Backup');
    fireEvent.click(field('encrypt'));
    expect(start().disabled).toBe(true);
    expect(screen.getByText('Warning: If you lose this passphrase, this archive cannot be decrypted.')).toBeTruthy();
    type('passphrase', '   ');
    expect(start().disabled).toBe(true);
    expect(document.querySelector('[data-role="start-reason"]')?.textContent).toMatch(/unencrypted/);
    type('passphrase', ' a ');
    expect(start().disabled).toBe(false);
  });

  it('keeps the strategy chosen while a render was waiting', async () => {
    const view = render(<BackupDashboard />);
    const start = () => document.querySelector('[data-role="start-backup"]') as HTMLButtonElement;
    await waitFor(() => expect(start().disabled).toBe(false));
    chooseAsWebView(field('strategy') as unknown as HTMLSelectElement, 'full', () => view.rerender(<BackupDashboard />));
    expect(field('strategy').value).toBe('full');
    expect(start().textContent).toBe('Create Full Backup');
  });

  it('shows as last backup the newest completed job, not a newer failed one', async () => {
    await insertBackupJob({ id: 'ok', accountId: 'a1', jobType: 'full', status: 'completed', completedAt: 1_700_000_000, processedMessages: 7, archiveSize: 2048, createdAt: 1 });
    await insertBackupJob({ id: 'bad', accountId: 'a1', jobType: 'full', status: 'failed', completedAt: 1_800_000_000, processedMessages: 3, createdAt: 2 });
    render(<BackupDashboard />);
    const figure = (label: string) => document.querySelector(`[data-figure="${label}"]`)?.textContent;
    await waitFor(() => expect(figure('Protected Messages')).toBe('Protected Messages7'));
    expect(figure('Archive Storage')).toBe('Archive Storage2.0 KB');
    expect(figure('Last Backup')).toBe(`Last Backup${new Date(1_700_000_000_000).toLocaleString()}`);
    expect(screen.getByText('2 total operations recorded')).toBeTruthy();
  });

  it('uploads to the destination marked default, the second of two', async () => {
    const archive = join(downloads, 'job.dovrell');
    writeFileSync(archive, 'an archive');
    await peerDestination('d1', 'first');
    await peerDestination('d2', 'second', true);
    await insertBackupJob({ id: 'j', accountId: 'a1', jobType: 'full', status: 'completed', completedAt: 1_700_000_000, archiveFilePath: archive });
    render(<BackupDashboard />);
    await waitFor(() => expect(screen.getByText('Dest second')).toBeTruthy());
    fireEvent.click(button('Upload to Cloud'));
    await waitFor(() => expect(screen.getByText('Uploaded to Dest second successfully!')).toBeTruthy());
    const [first, second] = await getBackupDestinations();
    expect(await listRemoteArchives(second!)).toMatchObject([{ key: 'EmailBackups/job.dovrell' }]);
    expect(await listRemoteArchives(first!)).toEqual([]);
  });

  it('tests a destination on its card, alerting a failure', async () => {
    await peerDestination('d1', 'first');
    await insertBackupDestination({ id: 'd2', name: 'Broken', type: 's3', endpointUrl: peer.endpoint, bucketName: 'nope', accessKeyId: 'x', secretAccessKey: 'y' });
    render(<BackupDashboard />);
    await waitFor(() => expect(screen.getByText('Broken')).toBeTruthy());
    const card = (id: string) => document.querySelector(`[data-destination="${id}"]`) as HTMLElement;
    fireEvent.click(button('Test Connection', card('d1')));
    await waitFor(() => expect(button('Connected', card('d1'))).toBeTruthy());
    fireEvent.click(button('Test Connection', card('d2')));
    await waitFor(() => expect(prompts.alerts).toEqual([expect.stringMatching(/^Connection failed: Cloud connection failed \(403\): /)]));
  });

  it('browses a bucket: downloads into Downloads and deletes after asking', async () => {
    await peerDestination('d1', 'browse');
    const local = join(downloads, 'remote.dovrell');
    writeFileSync(local, 'remote bytes');
    const [d] = await getBackupDestinations();
    await useBackupStore.getState().loadDestinations();
    await useBackupStore.getState().uploadSnapshotToCloud(local, d!.id);
    rmSync(local);
    render(<BackupDashboard />);
    await waitFor(() => expect(screen.getByText('Dest browse')).toBeTruthy());
    fireEvent.click(button('Browse Cloud Backups'));
    await waitFor(() => expect(screen.getByText('Cloud Backups: Dest browse')).toBeTruthy());
    const row = await waitFor(() => document.querySelector('[data-key="EmailBackups/remote.dovrell"]') as HTMLElement);
    expect(row.textContent).toContain('12 B');
    fireEvent.click(button('Download', row));
    await waitFor(() => expect(prompts.alerts).toEqual(['Archive downloaded successfully from cloud!']));
    expect(readFileSync(local, 'utf8')).toBe('remote bytes');

    prompts.answer = false;
    fireEvent.click(button('Delete', row));
    await waitFor(() => expect(prompts.confirms).toHaveLength(1));
    expect(await listRemoteArchives(d!)).toHaveLength(1);
    prompts.answer = true;
    fireEvent.click(button('Delete', row));
    await waitFor(() => expect(screen.getByText('No archives found in this bucket')).toBeTruthy());
    expect(prompts.confirms).toEqual([
      "Are you sure you want to delete 'EmailBackups/remote.dovrell' from cloud storage?",
      "Are you sure you want to delete 'EmailBackups/remote.dovrell' from cloud storage?",
    ]);
    expect(await listRemoteArchives(d!)).toEqual([]);
    expect(existsSync(local)).toBe(true);
  });

  it('hides Restore, Merge Dumps and Clean Server Storage until their dialogs are installed', async () => {
    await insertBackupJob({ id: 'j', accountId: 'a1', jobType: 'full', status: 'completed', completedAt: 1, archiveFilePath: '/x/a.dovrell' });
    render(<BackupDashboard />);
    await waitFor(() => expect(screen.getByText('Upload to Cloud')).toBeTruthy());
    for (const name of ['Restore', 'Merge Dumps', 'Clean Server Storage']) expect(screen.queryByRole('button', { name })).toBeNull();
    const seen: RestoreDialogProps[] = [];
    const uninstall = [
      installDashboardDialog('restore', (p) => (seen.push(p), <div>restore wizard</div>)),
      installDashboardDialog('merge', () => <div>merge dialog</div>),
      installDashboardDialog('purge', (p) => <div>purge {p.accountId}</div>),
    ];
    try {
      await waitFor(() => expect(screen.getByRole('button', { name: 'Restore' })).toBeTruthy());
      fireEvent.click(button('Restore'));
      expect(screen.getByText('restore wizard')).toBeTruthy();
      expect(seen.at(-1)).toMatchObject({ archivePath: '/x/a.dovrell', accountId: 'a1' });
      act(() => seen.at(-1)!.onClose());
      fireEvent.click(button('Clean Server Storage'));
      expect(screen.getByText('purge a1')).toBeTruthy();
    } finally {
      for (const u of uninstall) u();
    }
    await waitFor(() => expect(screen.queryByRole('button', { name: 'Merge Dumps' })).toBeNull());
  });
});

describe('running backups from the dashboard', () => {
  // Each raw fetch waits for its own release, in call order.
  let releases: (() => void)[] = [];
  let fetches = 0;
  const release = async (n: number) => {
    await waitFor(() => expect(releases.length).toBeGreaterThan(n));
    releases[n]!();
  };
  const folder = (name: string): EmailFolder => ({ id: name.toLowerCase(), name, path: name, type: 'user', specialUse: null, delimiter: '/', messageCount: 1, unreadCount: 0 });
  const start = () => document.querySelector('[data-role="start-backup"]') as HTMLButtonElement;
  const jobStatuses = async () => (await (await getDb()).select<{ status: string }>('SELECT status FROM backup_jobs ORDER BY started_at, id', [])).map((r) => r.status);

  beforeEach(async () => {
    releases = [];
    fetches = 0;
    setBackupDir(join(fixture!.documents, 'TamselBackups'));
    const db = await getDb();
    await db.execute('DELETE FROM threads WHERE account_id = $1', ['a1']);
    for (const [id, box] of [['m-in', 'INBOX'], ['m-trash', 'Trash']] as const) {
      await insertRow(db, 'threads', { id: `t-${id}`, account_id: 'a1', subject: id });
      await insertRow(db, 'messages', { id, account_id: 'a1', thread_id: `t-${id}`, subject: id, date: 1_700_000_000_000, imap_folder: box, imap_uid: 1 });
    }
    setEngineDeps({
      provider: async () => ({
        listFolders: async () => [folder('INBOX'), folder('Trash')],
        fetchRawMessage: async (id) => {
          fetches++;
          await new Promise<void>((resolve) => releases.push(resolve));
          return { bytes: new TextEncoder().encode(`Subject: ${id}\r\n\r\nbody\r\n`), labelIds: null };
        },
        fetchAttachment: async () => ({ data: '', size: 0 }),
      }),
    });
  });
  afterEach(() => setEngineDeps(null));

  it('a cancelled run that ends while the next one runs leaves the new run its panel, its Cancel and its disabled start', async () => {
    render(<BackupDashboard />);
    await waitFor(() => expect(start().disabled).toBe(false));
    fireEvent.click(start());
    const cancel = () => screen.queryByRole('button', { name: 'Cancel' }) as HTMLButtonElement | null;
    // Cancelled in the middle of a fetch, so the run ends only after it.
    await waitFor(() => expect(releases.length).toBe(1));
    await waitFor(() => expect(cancel()?.disabled).toBe(false));
    fireEvent.click(cancel()!);
    await waitFor(() => expect(start().disabled).toBe(false));
    fireEvent.click(start());
    await waitFor(() => expect(cancel()?.disabled).toBe(false));
    // The first run sees its cancellation and ends while the second waits.
    await release(0);
    await waitFor(async () => expect(await jobStatuses()).toEqual(['cancelled', 'running']));
    await act(async () => new Promise((r) => setTimeout(r, 50)));
    expect(document.querySelector('[data-role="progress"]')).not.toBeNull();
    expect(cancel()?.disabled).toBe(false);
    expect(start().disabled).toBe(true);
    expect(screen.queryByText('Backup cancelled by user')).toBeNull();
    await release(1);
    await waitFor(async () => expect(await jobStatuses()).toEqual(['cancelled', 'completed']));
    await waitFor(() => expect(start().disabled).toBe(false));
    expect(document.querySelector('[data-role="progress"]')).toBeNull();
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('a cancelled run with nothing after it says so in the banner', async () => {
    render(<BackupDashboard />);
    await waitFor(() => expect(start().disabled).toBe(false));
    fireEvent.click(start());
    await waitFor(() => expect(releases.length).toBe(1));
    await waitFor(() => expect((screen.queryByRole('button', { name: 'Cancel' }) as HTMLButtonElement | null)?.disabled).toBe(false));
    fireEvent.click(button('Cancel'));
    await release(0);
    await waitFor(() => expect(screen.getByRole('alert').textContent).toContain('Backup cancelled by user'));
  });

  it.each<[string, boolean, string[]]>([
    ['off, leaves Trash out', false, ['m-in']],
    ['on, writes Trash too', true, ['m-in', 'm-trash']],
  ])('"Include Trash & Spam Folders" %s; the passphrase is gone from the page once the run has it', async (_name, include, ids) => {
    render(<BackupDashboard />);
    await waitFor(() => expect(start().disabled).toBe(false));
    fireEvent.change(field('strategy'), { target: { value: 'full' } });
    if (include) fireEvent.click(field('includeTrash'));
    fireEvent.click(field('encrypt'));
    type('passphrase', 'pw');
    fireEvent.click(start());
    expect(field('passphrase').value).toBe('');
    for (let n = 0; n < ids.length; n++) await release(n);
    await waitFor(async () => expect(await jobStatuses()).toEqual(['completed']));
    const [row] = await (await getDb()).select<{ archive_file_path: string }>('SELECT archive_file_path FROM backup_jobs', []);
    expect((await readArchive(row!.archive_file_path, 'pw')).messages.map((m) => m.id).sort()).toEqual(ids);
    expect(fetches).toBe(ids.length);
  });
});
