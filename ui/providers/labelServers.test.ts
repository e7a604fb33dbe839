// The label form's server for an IMAP account: the folder refusal of its mail
// provider, not the hosted client's missing set-up; colours stay local.
import { beforeAll, beforeEach, describe, expect, it } from 'vitest';

import { insertImapAccount } from '../store/accounts';
import { runMigrations } from '../store/index';
import { setLabelServerLookup, useLabelStore } from '../store/labelStore';
import { getLabelsForAccount, upsertLabel } from '../store/labels';
import { getDb } from '../store/store';
import { quietLog, useStoreHost } from '../store/testing/host';
import { clearAllProviders } from './emailProvider';
import { labelServerFor } from './labelServers';

useStoreHost();

const ACCOUNT = 'labels-imap';

beforeAll(async () => {
  await runMigrations(quietLog);
  setLabelServerLookup(labelServerFor);
});

beforeEach(async () => {
  await (await getDb()).execute('DELETE FROM accounts');
  clearAllProviders();
  await insertImapAccount({
    id: ACCOUNT, email: 'me@example.org', displayName: 'Me', avatarUrl: null, imapHost: '127.0.0.1', imapPort: 1,
    imapSecurity: 'none', smtpHost: '127.0.0.1', smtpPort: 1, smtpSecurity: 'none', imapUsername: 'me',
    authMethod: 'password', password: 'secret', acceptInvalidCerts: false,
  });
  await upsertLabel({ id: 'folder-Projects', accountId: ACCOUNT, name: 'Projects', type: 'user', imapFolderPath: 'Projects' });
});

describe('labels of an IMAP account', () => {
  it.each([
    ['create', () => useLabelStore.getState().createLabel(ACCOUNT, 'Receipts'), 'Creating folders is not supported for IMAP accounts via the current command set. Please create the folder directly on the mail server.'],
    ['rename', () => useLabelStore.getState().updateLabel(ACCOUNT, 'folder-Projects', { name: 'Work' }), 'Renaming folders is not supported for IMAP accounts via the current command set. Please rename the folder directly on the mail server.'],
    ['delete', () => useLabelStore.getState().deleteLabel(ACCOUNT, 'folder-Projects'), 'Deleting folders is not supported for IMAP accounts via the current command set. Please delete the folder directly on the mail server.'],
  ])('%s is refused with the folder text', async (_, run, text) => {
    await expect(run()).rejects.toThrow(text);
    const rows = await getLabelsForAccount(ACCOUNT);
    expect(rows.map((r) => r.name).filter((n) => n === 'Projects' || n === 'Receipts' || n === 'Work')).toEqual(['Projects']);
  });

  it('a colour change is kept locally, with the folder path', async () => {
    await useLabelStore.getState().updateLabel(ACCOUNT, 'folder-Projects', { color: { backgroundColor: '#fb4c2f', textColor: '#ffffff' } });
    const row = (await getLabelsForAccount(ACCOUNT)).find((r) => r.id === 'folder-Projects');
    expect(row).toMatchObject({ name: 'Projects', color_bg: '#fb4c2f', color_fg: '#ffffff', imap_folder_path: 'Projects' });
  });
});
