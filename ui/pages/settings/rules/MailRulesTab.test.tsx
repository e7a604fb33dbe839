// @vitest-environment jsdom
// The Mail Rules editors on the real store through the test host: labels
// against the hosted-mail fake (and an IMAP account, which has no label
// service), filters, smart labels with the assistant's loopback fake, smart
// folders and the sidebar's store, quick steps.
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import type { ComponentType } from 'react';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import { ACCOUNT, useAiFixture } from '../../../assistant/testing/fixture';
import { getFiltersForAccount, insertFilter } from '../../../organisation/filters';
import { getQuickSteps } from '../../../organisation/quickSteps';
import { getSmartLabelRules, insertSmartLabelRule } from '../../../organisation/smartLabels';
import { getGmailClient, resetGmailClientsForTests } from '../../../providers/hosted/gmailClient';
import { storeHostedAccount } from '../../../providers/testing/hostedAccount';
import { FakeTokenEndpoint } from '../../../providers/testing/oauthFakes';
import { useAccountStore } from '../../../store/accountStore';
import { setLabelServerLookup, useLabelStore } from '../../../store/labelStore';
import { getLabelsForAccount, upsertLabel } from '../../../store/labels';
import { useSmartFolderStore } from '../../../store/smartFolderStore';
import { getSmartFolders } from '../../../store/smartFolders';
import { getDb } from '../../../store/store';
import { messageRecord, threadRecord } from '../../../store/testing/mail';
import { insertThreadLabels, upsertThreads } from '../../../store/threads';
import { upsertMessages } from '../../../store/messages';
import { startHostedMailFake, type HostedMailFake } from '../../../../tests/servers/hosted-mail/fake';
import { chooseAsWebView } from '../../../frame/kit/testing/webViewChoice';
import { FilterSettings } from './FilterSettings';
import { LabelSettings } from './LabelSettings';
import { QuickStepSettings } from './QuickStepSettings';
import { SmartFolderSettings } from './SmartFolderSettings';
import { SmartLabelSettings } from './SmartLabelSettings';

const fx = useAiFixture();
let hosted: HostedMailFake;
let tokens: FakeTokenEndpoint;
let restoreLookup: () => void = () => {};

beforeAll(async () => {
  hosted = await startHostedMailFake();
  // The test endpoints are honoured only in a session under automation.
  Object.defineProperty(window.navigator, 'webdriver', { value: true, configurable: true });
});
afterAll(async () => {
  await hosted.stop();
});

const account = (id: string, provider: string) => ({ id, email: `${id}@example.org`, displayName: null, avatarUrl: null, provider, isActive: true });

beforeEach(async () => {
  const db = await getDb();
  for (const table of ['filter_rules', 'smart_label_rules', 'quick_steps', 'threads', 'labels']) await db.execute(`DELETE FROM ${table}`);
  await db.execute('DELETE FROM smart_folders WHERE is_default = 0');
  await db.execute("DELETE FROM accounts WHERE id <> 'acc'");
  await hosted.reset();
  tokens = await FakeTokenEndpoint.start();
  resetGmailClientsForTests();
  await storeHostedAccount(hosted, tokens, { id: 'hosted', accessToken: 'token-1', tokenExpiresAt: Math.floor(Date.now() / 1000) + 3600 });
  await db.execute("INSERT INTO accounts (id, email, provider) VALUES ('imap', 'me@imap.example', 'imap')");
  restoreLookup = setLabelServerLookup((id) => getGmailClient(id));
  useLabelStore.getState().clearLabels();
  act(() => useAccountStore.setState({ accounts: [account(ACCOUNT, 'gmail_api'), account('imap', 'imap')], activeAccountId: ACCOUNT } as never));
});
afterEach(async () => {
  cleanup();
  restoreLookup();
  vi.restoreAllMocks();
  await tokens.close();
});

const selectAccount = (id: string) => act(() => useAccountStore.setState({ activeAccountId: id }));
const userLabel = (id: string, name: string, accountId = ACCOUNT, colorBg: string | null = null) =>
  upsertLabel({ id, accountId, name, type: 'user', colorBg, colorFg: colorBg === null ? null : '#ffffff' });
const button = (scope: HTMLElement, name: string) => within(scope).getByRole('button', { name });
const found = (selector: string) =>
  waitFor(() => {
    const element = document.querySelector<HTMLElement>(selector);
    expect(element).not.toBeNull();
    return element!;
  });

describe('labels', () => {
  it('disables the first "Move up"; moving the second up stores sort orders 0 and 1 swapped', async () => {
    await userLabel('L1', 'Alpha');
    await userLabel('L2', 'Beta');
    render(<LabelSettings />);
    const first = await found('[data-label-row="L1"]');
    expect((button(first, 'Move up') as HTMLButtonElement).disabled).toBe(true);
    const second = document.querySelector<HTMLElement>('[data-label-row="L2"]')!;
    expect((button(second, 'Move down') as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(button(second, 'Move up'));
    await waitFor(async () =>
      expect((await getLabelsForAccount(ACCOUNT)).map((l) => [l.id, l.sort_order])).toEqual([
        ['L2', 0],
        ['L1', 1],
      ]),
    );
    await waitFor(() => expect(useLabelStore.getState().labels.map((l) => l.id)).toEqual(['L2', 'L1']));
  });

  it("on an IMAP account, Delete shows the service's error and the label stays", async () => {
    await userLabel('Work', 'Work', 'imap');
    selectAccount('imap');
    render(<LabelSettings />);
    const row = await found('[data-label-row="Work"]');
    fireEvent.click(button(row, 'Delete'));
    expect((await screen.findByRole('alert')).textContent).toBe('Account imap is not a hosted-mail account');
    expect((await getLabelsForAccount('imap')).map((l) => l.id)).toEqual(['Work']);
    expect(document.querySelector('[data-label-row="Work"]')).not.toBeNull();
  });

  it('the editor: a blank name does nothing, Enter saves, a refusal keeps it open with the text, Escape closes', async () => {
    selectAccount('hosted');
    render(<LabelSettings />);
    expect(await screen.findByText('No user labels')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: '+ Add label' }));
    const name = screen.getByPlaceholderText('Label name');
    expect(document.activeElement).toBe(name);
    fireEvent.change(name, { target: { value: '   ' } });
    expect((screen.getByRole('button', { name: 'Save' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.keyDown(name, { key: 'Enter' });
    await new Promise((r) => setTimeout(r, 100));
    expect((await hosted.requests()).filter((r) => r.path === '/labels' && r.method === 'POST')).toEqual([]);

    fireEvent.change(name, { target: { value: ' Receipts ' } });
    fireEvent.click(screen.getByRole('button', { name: '#16a765' }));
    fireEvent.keyDown(name, { key: 'Enter' });
    await waitFor(() => expect(document.querySelector('[data-label-editor]')).toBeNull());
    const stored = await getLabelsForAccount('hosted');
    expect(stored.filter((l) => l.type === 'user').map((l) => [l.name, l.color_bg, l.color_fg])).toEqual([['Receipts', '#16a765', '#ffffff']]);

    fireEvent.click(screen.getByRole('button', { name: '+ Add label' }));
    fireEvent.change(screen.getByPlaceholderText('Label name'), { target: { value: 'receipts' } });
    fireEvent.keyDown(screen.getByPlaceholderText('Label name'), { key: 'Enter' });
    const alert = await within(document.querySelector<HTMLElement>('[data-label-editor]')!).findByRole('alert');
    expect(alert.textContent).toContain('Label name exists or conflicts');
    expect(document.querySelector('[data-label-editor]')).not.toBeNull();
    fireEvent.keyDown(screen.getByPlaceholderText('Label name'), { key: 'Escape' });
    expect(document.querySelector('[data-label-editor]')).toBeNull();
  });
});

describe('the sidebar label editor', () => {
  it('is installed into the frame, finds its label by id and saves through the same service', async () => {
    const { engines } = await import('../../../frame/engines');
    await import('../../../frame/startup/labelEditorWiring');
    const Editor = engines.LabelEditor!;
    selectAccount('imap');
    await userLabel('Trips', 'Trips', 'imap', '#4a86e8');
    await useLabelStore.getState().loadLabels('imap');
    const done = vi.fn();
    render(<Editor accountId="imap" labelId="Trips" variant="sidebar" onDone={done} />);
    const editor = document.querySelector<HTMLElement>('[data-label-editor="sidebar"]')!;
    expect((within(editor).getByPlaceholderText('Label name') as HTMLInputElement).value).toBe('Trips');
    expect(within(editor).getByRole('button', { name: '#4a86e8' }).getAttribute('aria-pressed')).toBe('true');
    fireEvent.click(within(editor).getByRole('button', { name: 'Update' }));
    expect((await within(editor).findByRole('alert')).textContent).toBe('Account imap is not a hosted-mail account');
    expect(done).not.toHaveBeenCalled();
  });
});

describe('filters', () => {
  it('summarises each rule, damaged criteria included, and opens damaged JSON as an empty form', async () => {
    await insertFilter({ accountId: ACCOUNT, name: 'Attachments', criteria: { hasAttachment: true }, actions: {} });
    await insertFilter({ accountId: ACCOUNT, name: 'Two', criteria: { from: 'a', subject: 'b' }, actions: {} });
    await insertFilter({ accountId: ACCOUNT, name: 'Empty', criteria: {}, actions: {} });
    const damaged = await insertFilter({ accountId: ACCOUNT, name: 'Damaged', criteria: {}, actions: {} });
    await (await getDb()).execute("UPDATE filter_rules SET criteria_json = '{\"from\":', actions_json = 'nope' WHERE id = $1", [damaged]);
    render(<FilterSettings />);
    await waitFor(() => expect(document.querySelectorAll('[data-filter-summary]')).toHaveLength(4));
    expect([...document.querySelectorAll('[data-filter-summary]')].map((e) => e.textContent)).toEqual([
      'has attachment',
      'from: a, subject: b',
      'No criteria',
      'Invalid criteria',
    ]);
    fireEvent.click(button(document.querySelector<HTMLElement>(`[data-filter-row="${damaged}"]`)!, 'Edit'));
    const form = document.querySelector<HTMLElement>('[data-filter-form]')!;
    expect((within(form).getByLabelText('Filter name') as HTMLInputElement).value).toBe('Damaged');
    for (const field of ['From contains...', 'To contains...', 'Subject contains...', 'Body contains...'])
      expect((within(form).getByPlaceholderText(field) as HTMLInputElement).value).toBe('');
    expect(within(form).getAllByRole('checkbox').every((c) => !(c as HTMLInputElement).checked)).toBe(true);
  });

  it("the switch's tooltip follows the stored flag; deleting the rule open in the form closes it", async () => {
    const id = await insertFilter({ accountId: ACCOUNT, name: 'News', criteria: { from: 'news' }, actions: { archive: true } });
    render(<FilterSettings />);
    const row = await found(`[data-filter-row="${id}"]`);
    const toggle = within(row).getByRole('switch');
    expect(toggle.getAttribute('title')).toBe('Disable');
    fireEvent.click(toggle);
    await waitFor(() => expect(within(row).getByRole('switch').getAttribute('title')).toBe('Enable'));
    expect(within(row).getByText('Disabled')).toBeTruthy();
    const rows = await (await getDb()).select<{ is_enabled: number }>('SELECT is_enabled FROM filter_rules WHERE id = $1', [id]);
    expect(rows).toEqual([{ is_enabled: 0 }]);

    fireEvent.click(button(row, 'Edit'));
    expect(document.querySelector('[data-filter-form]')).not.toBeNull();
    fireEvent.click(button(row, 'Delete'));
    await waitFor(() => expect(document.querySelector(`[data-filter-row="${id}"]`)).toBeNull());
    expect(document.querySelector('[data-filter-form]')).toBeNull();
    expect(screen.getByRole('button', { name: '+ Add filter' })).toBeTruthy();
  });
});

describe('a label chosen while a render was waiting', () => {
  it.each<[editor: string, Editor: ComponentType, add: string, text: [label: string, value: string], select: string, stored: () => Promise<unknown>]>([
    ['a filter', FilterSettings, '+ Add filter', ['Filter name', 'Deals'], 'Apply label', async () => JSON.parse((await getFiltersForAccount(ACCOUNT))[0]?.actions_json ?? '{}').applyLabel],
    ['a smart label', SmartLabelSettings, '+ Add smart label', ['AI Description', 'Shopping deals'], 'Label', async () => (await getSmartLabelRules(ACCOUNT))[0]?.label_id],
  ])('is the one %s stores', async (_editor, Editor, add, [textLabel, text], select, stored) => {
    await userLabel('lab-bills', 'Bills');
    await userLabel('lab-deals', 'Deals');
    const view = render(<Editor />);
    fireEvent.click(await screen.findByRole('button', { name: add }));
    fireEvent.change(screen.getByLabelText(textLabel), { target: { value: text } });
    const choice = (await screen.findByLabelText(select)) as HTMLSelectElement;
    await waitFor(() => expect(choice.options).toHaveLength(3));
    chooseAsWebView(choice, 'lab-deals', () => view.rerender(<Editor />));
    expect(choice.value).toBe('lab-deals');
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(async () => expect(await stored()).toBe('lab-deals'));
  });
});

async function seedInbox(count: number): Promise<void> {
  const ids = Array.from({ length: count }, (_, i) => `t${i + 1}`);
  await upsertThreads(ids.map((id, i) => threadRecord(id, { accountId: ACCOUNT, lastMessageAt: 1_000 + i })));
  await insertThreadLabels(ACCOUNT, ids.map((threadId) => ({ threadId, labelId: 'INBOX' })));
  await upsertMessages(ids.map((id) => messageRecord(`${id}-m`, id, { accountId: ACCOUNT, fromAddress: `${id}@shop.example` })));
}

const chat = (content: string) => ({ choices: [{ index: 0, message: { role: 'assistant', content } }] });
const resultLine = () => document.querySelector('[data-backfill-result]')?.textContent;

describe('smart labels', () => {
  beforeEach(async () => {
    await fx.settings({ ai_provider: 'openai', openai_api_key: 'sk-settings' });
  });

  it('offers no backfill without rules; with one it reports the count in the singular and the plural', async () => {
    await userLabel('lab-deals', 'Deals');
    render(<SmartLabelSettings />);
    await screen.findByRole('button', { name: '+ Add smart label' });
    expect(screen.queryByRole('button', { name: 'Apply to existing emails' })).toBeNull();
    cleanup();

    await insertSmartLabelRule({ accountId: ACCOUNT, labelId: 'lab-deals', aiDescription: 'Shopping deals' });
    await seedInbox(3);
    await fx.fake().script('openai', { body: chat('t2:lab-deals') });
    const added = vi.fn(async () => ({ success: true }));
    render(<SmartLabelSettings backfill={(id) => import('../../../organisation/smartLabelBackfill').then((m) => m.backfillSmartLabels(id, 50, added))} />);
    fireEvent.click(await screen.findByRole('button', { name: 'Apply to existing emails' }));
    await waitFor(() => expect(resultLine()).toBe('Applied 1 label to existing emails.'));
    fireEvent.click(screen.getByRole('button', { name: 'Apply to existing emails' }));
    await waitFor(() => expect(resultLine()).toBe('Applied 0 labels to existing emails.'));
    expect(added).toHaveBeenCalledTimes(1);
  });

  it('a failing thread read shows the failure line', async () => {
    await insertSmartLabelRule({ accountId: ACCOUNT, labelId: 'lab-x', aiDescription: 'X' });
    vi.spyOn(console, 'error').mockImplementation(() => {});
    render(<SmartLabelSettings />);
    const apply = await screen.findByRole('button', { name: 'Apply to existing emails' });
    const db = await getDb();
    await db.execute('ALTER TABLE thread_labels RENAME TO thread_labels_hidden');
    try {
      fireEvent.click(apply);
      await waitFor(() => expect(resultLine()).toBe('Backfill failed. Check your AI provider settings.'));
    } finally {
      await db.execute('ALTER TABLE thread_labels_hidden RENAME TO thread_labels');
    }
    expect(console.error).toHaveBeenCalledWith('Smart label backfill failed:', expect.anything());
  });

  it('clearing every criterion removes the stored criteria; a rule whose label is gone shows the label id', async () => {
    await userLabel('lab-jobs', 'Jobs');
    const id = await insertSmartLabelRule({ accountId: ACCOUNT, labelId: 'lab-jobs', aiDescription: 'Job offers', criteria: { from: 'recruiter' } });
    await insertSmartLabelRule({ accountId: ACCOUNT, labelId: 'Label_gone', aiDescription: 'Old' });
    render(<SmartLabelSettings />);
    await waitFor(() =>
      expect([...document.querySelectorAll('[data-smart-label-name]')].map((e) => e.textContent)).toEqual(['Jobs', 'Label_gone']),
    );
    fireEvent.click(button(document.querySelector<HTMLElement>(`[data-smart-label-row="${id}"]`)!, 'Edit'));
    const from = screen.getByPlaceholderText('From contains...') as HTMLInputElement;
    expect(from.value).toBe('recruiter');
    fireEvent.change(from, { target: { value: '  ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Update' }));
    await waitFor(async () => expect((await getSmartLabelRules(ACCOUNT)).find((r) => r.id === id)?.criteria_json).toBeNull());
  });
});

describe('smart folders', () => {
  it('a default folder has no Delete but saves edits; an emptied colour keeps the stored one', async () => {
    const shared = await getSmartFolders(ACCOUNT);
    const builtIn = shared.find((f) => f.is_default === 1)!;
    await (await getDb()).execute("UPDATE smart_folders SET color = '#123456' WHERE id = $1", [builtIn.id]);
    render(<SmartFolderSettings />);
    const row = await found(`[data-smart-folder-row="${builtIn.id}"]`);
    expect(within(row).queryByRole('button', { name: 'Delete' })).toBeNull();
    expect(within(row).getByText('Default')).toBeTruthy();
    fireEvent.click(button(row, 'Edit'));
    fireEvent.change(screen.getByLabelText('Folder name'), { target: { value: ' Renamed ' } });
    fireEvent.change(screen.getByLabelText('Color (optional)'), { target: { value: '  ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Update' }));
    await waitFor(async () =>
      expect((await getSmartFolders(ACCOUNT)).find((f) => f.id === builtIn.id)).toMatchObject({ name: 'Renamed', color: '#123456' }),
    );
  });

  it('a blank icon becomes "Search", and a new folder is in the sidebar store at once', async () => {
    render(<SmartFolderSettings />);
    fireEvent.click(await screen.findByRole('button', { name: '+ Add smart folder' }));
    expect((screen.getByLabelText('Icon name') as HTMLInputElement).value).toBe('Search');
    fireEvent.change(screen.getByLabelText('Folder name'), { target: { value: 'Boss' } });
    fireEvent.change(screen.getByLabelText('Search query (e.g. is:unread from:boss)'), { target: { value: 'from:boss' } });
    fireEvent.change(screen.getByLabelText('Icon name'), { target: { value: '   ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(useSmartFolderStore.getState().folders.find((f) => f.name === 'Boss')).toBeTruthy());
    const stored = (await getSmartFolders(ACCOUNT)).find((f) => f.name === 'Boss');
    expect(stored).toMatchObject({ account_id: ACCOUNT, query: 'from:boss', icon: 'Search', color: null });
  });
});

describe('quick steps', () => {
  const form = () => document.querySelector<HTMLElement>('[data-quick-step-form]')!;

  it('seeds the presets, summarises a label chain, and stores what the form says', async () => {
    await userLabel('Label_9', 'Later');
    render(<QuickStepSettings />);
    await waitFor(() => expect(document.querySelectorAll('[data-quick-step-row]')).toHaveLength(3));
    expect((await getQuickSteps(ACCOUNT)).map((r) => r.name)).toEqual(['Reply & Archive', 'Mark Read & Archive', 'Star & Pin']);

    fireEvent.click(screen.getByRole('button', { name: '+ Add quick step' }));
    fireEvent.change(within(form()).getByLabelText('Quick step name'), { target: { value: 'Later' } });
    fireEvent.change(within(form()).getByLabelText('Shortcut (optional)'), { target: { value: 'Ctrl+Shift+1' } });
    fireEvent.change(within(form()).getByLabelText('Description (optional)'), { target: { value: 'Keep for later' } });
    fireEvent.click(within(form()).getByRole('button', { name: 'Add action' }));
    fireEvent.change(within(form()).getByLabelText('Action 1'), { target: { value: 'applyLabel' } });
    fireEvent.change(within(form()).getByLabelText('Label of action 1'), { target: { value: 'Label_9' } });
    fireEvent.click(within(form()).getByRole('button', { name: 'Add action' }));
    fireEvent.click(within(form()).getByRole('button', { name: 'Add action' }));
    fireEvent.change(within(form()).getByLabelText('Action 3'), { target: { value: 'snooze' } });
    fireEvent.change(within(form()).getByLabelText('Duration of action 3'), { target: { value: '86400000' } });
    fireEvent.click(within(form()).getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(document.querySelectorAll('[data-quick-step-row]')).toHaveLength(4));
    const saved = (await getQuickSteps(ACCOUNT)).find((r) => r.name === 'Later')!;
    expect(JSON.parse(saved.actions_json)).toEqual([
      { type: 'applyLabel', params: { labelId: 'Label_9' } },
      { type: 'archive' },
      { type: 'snooze', params: { snoozeDuration: 86_400_000 } },
    ]);
    const row = document.querySelector<HTMLElement>(`[data-quick-step-row="${saved.id}"]`)!;
    expect(row.querySelector('[data-quick-step-summary]')!.textContent).toBe('Apply Label (Label_9) -> Archive -> Snooze');

    // Edit: applyLabel becomes archive (its label goes), the shortcut and
    // the description are cleared.
    fireEvent.click(button(row, 'Edit'));
    fireEvent.change(within(form()).getByLabelText('Action 1'), { target: { value: 'archive' } });
    fireEvent.change(within(form()).getByLabelText('Shortcut (optional)'), { target: { value: '' } });
    fireEvent.change(within(form()).getByLabelText('Description (optional)'), { target: { value: ' ' } });
    fireEvent.click(within(form()).getByRole('button', { name: 'Update' }));
    await waitFor(async () => expect((await getQuickSteps(ACCOUNT)).find((r) => r.id === saved.id)?.shortcut).toBeNull());
    const updated = (await getQuickSteps(ACCOUNT)).find((r) => r.id === saved.id)!;
    expect(JSON.parse(updated.actions_json)[0]).toEqual({ type: 'archive' });
    expect(updated.description).toBe('Keep for later');
  });

  it('keeps the action chosen while a render was waiting', async () => {
    const view = render(<QuickStepSettings />);
    await waitFor(() => expect(document.querySelectorAll('[data-quick-step-row]')).toHaveLength(3));
    fireEvent.click(screen.getByRole('button', { name: '+ Add quick step' }));
    fireEvent.change(within(form()).getByLabelText('Quick step name'), { target: { value: 'Answer it' } });
    fireEvent.click(within(form()).getByRole('button', { name: 'Add action' }));
    const action = within(form()).getByLabelText('Action 1') as HTMLSelectElement;
    chooseAsWebView(action, 'reply', () => view.rerender(<QuickStepSettings />));
    expect(action.value).toBe('reply');
    fireEvent.click(within(form()).getByRole('button', { name: 'Save' }));
    await waitFor(async () =>
      expect((JSON.parse((await getQuickSteps(ACCOUNT)).find((r) => r.name === 'Answer it')?.actions_json ?? '[]') as { type: string }[]).map((a) => a.type)).toEqual(['reply']),
    );
  });

  it('brings the presets back after all are deleted, and follows the selected account', async () => {
    render(<QuickStepSettings />);
    await waitFor(() => expect(document.querySelectorAll('[data-quick-step-row]')).toHaveLength(3));
    for (const row of [...document.querySelectorAll<HTMLElement>('[data-quick-step-row]')]) {
      fireEvent.click(button(row, 'Delete'));
      await waitFor(() => expect(row.isConnected).toBe(false));
    }
    await waitFor(() => expect(document.querySelectorAll('[data-quick-step-row]')).toHaveLength(3));
    expect(await getQuickSteps(ACCOUNT)).toHaveLength(3);
    selectAccount('imap');
    await waitFor(async () => expect(await getQuickSteps('imap')).toHaveLength(3));
    const imapIds = (await getQuickSteps('imap')).map((r) => r.id).sort();
    await waitFor(() =>
      expect([...document.querySelectorAll('[data-quick-step-row]')].map((e) => e.getAttribute('data-quick-step-row')).sort()).toEqual(imapIds),
    );
  });
});
