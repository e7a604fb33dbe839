// @vitest-environment jsdom
// The restore wizard's last step says what happened: success only when every
// message sent was taken, else the counts and the first error. Its target
// list holds only accounts that take mail.
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { readFileSync, writeFileSync } from 'node:fs';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { useHostedAccount } from '../../providers/testing/hostedAccount';
import { insertImapAccount, type AccountItem } from '../../store/accounts';
import { useAccountStore } from '../../store/accountStore';
import { runMigrations } from '../../store/index';
import { quietLog } from '../../store/testing/host';
import { writeBackupArchive } from '../archive/writer';
import { chooseAsWebView } from '../../frame/kit/testing/webViewChoice';
import { message, useArchiveHost, writeInput } from '../testing/archiveHost';
import { RestoreWizard } from './RestoreWizard';

const fx = useArchiveHost();
const { fake } = useHostedAccount('hosted-w');

const HOSTED: AccountItem = { id: 'hosted-w', email: 'me@hosted.example', displayName: null, avatarUrl: null, isActive: true, provider: 'gmail_api' };
const REFUSING: AccountItem = { id: 'refusing', email: 'nobody@example.org', displayName: 'Nobody', avatarUrl: null, isActive: true, provider: 'imap' };
const CALENDAR: AccountItem = { id: 'cal', email: 'cal@example.org', displayName: 'Calendar', avatarUrl: null, isActive: true, provider: 'caldav' };

beforeAll(async () => {
  await runMigrations(quietLog);
  vi.stubGlobal('requestAnimationFrame', (f: FrameRequestCallback) => setTimeout(() => f(0), 0));
});
beforeEach(async () => {
  // Nothing listens on port 1: every APPEND fails to connect.
  await insertImapAccount({
    id: 'refusing', email: 'nobody@example.org', displayName: 'Nobody', avatarUrl: null, imapHost: '127.0.0.1', imapPort: 1,
    imapSecurity: 'none', smtpHost: '127.0.0.1', smtpPort: 1, smtpSecurity: 'none', imapUsername: 'nobody',
    authMethod: 'password', password: 'x', acceptInvalidCerts: false,
  });
});
afterEach(() => cleanup());

const figure = (label: string) => document.querySelector(`[data-figure="${label}"]`)?.textContent?.trim();

async function restoreInto(path: string, accounts: AccountItem[], activeAccountId: string): Promise<void> {
  useAccountStore.setState({ accounts, activeAccountId });
  render(<RestoreWizard isOpen onClose={() => {}} archiveFilePath={path} />);
  fireEvent.click(await screen.findByRole('button', { name: 'Start Non-Destructive Restore' }));
  await screen.findByRole('button', { name: 'Done' });
}

describe('the restore wizard', () => {
  it('offers no calendar-only account, not even when it is the active one', async () => {
    const path = `${fx.folder}/wizard-targets.dovrell`;
    await writeBackupArchive(writeInput(path, [message('t1')]));
    useAccountStore.setState({ accounts: [CALENDAR, REFUSING, HOSTED], activeAccountId: 'cal' });
    render(<RestoreWizard isOpen onClose={() => {}} archiveFilePath={path} />);
    await screen.findByText('Folder Destination Mapping');
    expect(screen.getAllByRole('option').map((o) => o.textContent)).toEqual(['Nobody (nobody@example.org) - IMAP', 'me@hosted.example - Gmail API']);
    expect((screen.getByRole('combobox') as HTMLSelectElement).value).toBe('refusing');
  });

  it('restores into the account chosen while a render was waiting, not the active one', async () => {
    const path = `${fx.folder}/wizard-chosen.dovrell`;
    await writeBackupArchive(writeInput(path, [message('w1', { rawMime: 'Subject: w1\r\n\r\nbody\r\n' })]));
    useAccountStore.setState({ accounts: [REFUSING, HOSTED], activeAccountId: 'refusing' });
    const wizard = () => <RestoreWizard isOpen onClose={() => {}} archiveFilePath={path} />;
    const view = render(wizard());
    await screen.findByText('Folder Destination Mapping');
    const target = screen.getByRole('combobox') as HTMLSelectElement;
    chooseAsWebView(target, 'hosted-w', () => view.rerender(wizard()));
    expect(target.value).toBe('hosted-w');
    fireEvent.click(await screen.findByRole('button', { name: 'Start Non-Destructive Restore' }));
    await screen.findByRole('button', { name: 'Done' });
    expect(screen.getByText('Restoration Completed Successfully')).toBeTruthy();
    const inserted = (await fake().requests()).filter((r) => r.method === 'POST' && r.path === '/messages');
    expect(inserted.map((r) => Buffer.from(JSON.parse(r.body).raw, 'base64url').toString().split('\r\n')[0])).toEqual(['Subject: w1']);
  });

  it('says the restore failed, with the first error, when the target refuses every message', async () => {
    const path = `${fx.folder}/wizard-refused.dovrell`;
    await writeBackupArchive(writeInput(path, [message('f1'), message('f2', { subject: 'other' })]));
    await restoreInto(path, [REFUSING], 'refusing');
    expect(screen.queryByText('Restoration Completed Successfully')).toBeNull();
    expect(screen.getByText('Restoration Failed')).toBeTruthy();
    expect(screen.getByTestId('restore-outcome').textContent).toMatch(/^No message was restored: 2 failed\. First error: .+/);
    expect([figure('Restored'), figure('Failed')]).toEqual(['0', '2']);
  });

  it('with one corrupt entry among five, restores four and says one failed, never success', async () => {
    const path = `${fx.folder}/wizard-corrupt.dovrell`;
    const ids = ['c1', 'c2', 'c3', 'c4', 'c5'];
    await writeBackupArchive(writeInput(path, ids.map((id, i) => message(id, { subject: `Subject ${id}`, date: 1_700_000_000_000 + i * 1000, rawMime: `Subject: ${id}\r\n\r\n${'z'.repeat(2000)}\r\n` }))));
    const bytes = readFileSync(path);
    const name = Buffer.from('messages/INBOX/c3.eml');
    bytes[bytes.indexOf(name) + name.length + 4] ^= 0x5a;
    writeFileSync(path, bytes);
    await restoreInto(path, [HOSTED], 'hosted-w');
    expect(screen.queryByText('Restoration Completed Successfully')).toBeNull();
    expect(screen.getByText('Restoration Completed with Failures')).toBeTruthy();
    expect(screen.getByTestId('restore-outcome').textContent).toMatch(/^4 restored, 1 failed\. First error: .+/);
    expect([figure('Restored'), figure('Failed')]).toEqual(['4', '1']);
    const inserted = (await fake().requests()).filter((r) => r.method === 'POST' && r.path === '/messages');
    expect(inserted.map((r) => Buffer.from(JSON.parse(r.body).raw, 'base64url').toString().split('\r\n')[0])).toEqual(['Subject: c1', 'Subject: c2', 'Subject: c4', 'Subject: c5']);
  });

  it('says success when every message was restored', async () => {
    const path = `${fx.folder}/wizard-ok.dovrell`;
    await writeBackupArchive(writeInput(path, [message('o1')]));
    await restoreInto(path, [HOSTED], 'hosted-w');
    expect(screen.getByText('Restoration Completed Successfully')).toBeTruthy();
    expect(screen.getByText('Emails have been non-destructively restored to your live server account.')).toBeTruthy();
  });
});
