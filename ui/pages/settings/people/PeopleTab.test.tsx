// @vitest-environment jsdom
// The People tab on the real store: the address book's limit, search and
// rename, and unsubscribing senders through the real one-click request at a
// loopback fake (the one origin the test host lets a public-only request
// reach).
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import { startOneClickFake } from '../../../../tests/servers/one-click/fake';
import { recordUnsubscribeAction } from '../../../organisation/unsubscribe/records';
import { useAccountStore } from '../../../store/accountStore';
import { runMigrations } from '../../../store/index';
import { upsertMessage } from '../../../store/messages';
import { getDb } from '../../../store/store';
import { quietLog, useStoreHost } from '../../../store/testing/host';
import { messageRecord, threadRecord } from '../../../store/testing/mail';
import { upsertThread } from '../../../store/threads';
import { ContactSettings } from './ContactSettings';
import { SubscriptionSettings } from './SubscriptionSettings';

// The host learns the fake's origin when it starts.
const oneClick = await startOneClickFake();
process.env.ORVALIX_TEST_PUBLIC_ONLY_ORIGIN = oneClick.origin;
useStoreHost();
delete process.env.ORVALIX_TEST_PUBLIC_ONLY_ORIGIN;

const ONE_CLICK = 'List-Unsubscribe=One-Click';

beforeAll(async () => {
  await runMigrations(quietLog);
  await (await getDb()).execute("INSERT INTO accounts (id, email, provider) VALUES ('imap', 'me@imap.example', 'imap')");
});
afterAll(async () => {
  await oneClick.stop();
});
beforeEach(async () => {
  const db = await getDb();
  for (const table of ['contacts', 'threads', 'unsubscribe_actions']) await db.execute(`DELETE FROM ${table}`);
  oneClick.reset();
  act(() => useAccountStore.setState({ activeAccountId: 'imap' }));
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('contacts', () => {
  it('lists 500 of 501 contacts and says so', async () => {
    const db = await getDb();
    const values = Array.from({ length: 501 }, (_, i) => `('c${i}', 'p${i}@example.org', ${i})`).join(', ');
    await db.execute(`INSERT INTO contacts (id, email, frequency) VALUES ${values}`);
    render(<ContactSettings />);
    await waitFor(() => expect(document.querySelectorAll('[data-contact-row]')).toHaveLength(500));
    expect(document.querySelector('[data-contact-total]')!.textContent).toBe('500 contacts total');
    // The least frequent one is the one left out.
    expect(document.querySelector('[data-contact-row="p0@example.org"]')).toBeNull();
  });

  it('searches name and address ignoring case; renaming to nothing shows the address; a name stays text', async () => {
    const db = await getDb();
    await db.execute(
      "INSERT INTO contacts (id, email, display_name, frequency) VALUES ('a', 'ann@example.org', '<b>Ann</b>', 3), ('b', 'bob@example.org', NULL, 1)",
    );
    render(<ContactSettings />);
    const ann = await waitFor(() => {
      const row = document.querySelector<HTMLElement>('[data-contact-row="ann@example.org"]');
      expect(row).not.toBeNull();
      return row!;
    });
    expect(ann.querySelector('[data-contact-name]')!.textContent).toBe('<b>Ann</b>');
    expect(ann.querySelector('b')).toBeNull();
    expect(within(ann).getByText('3x')).toBeTruthy();

    fireEvent.change(screen.getByPlaceholderText('Search contacts...'), { target: { value: 'BOB@' } });
    expect([...document.querySelectorAll('[data-contact-row]')].map((r) => r.getAttribute('data-contact-row'))).toEqual(['bob@example.org']);
    fireEvent.change(screen.getByPlaceholderText('Search contacts...'), { target: { value: 'nobody' } });
    expect(screen.getByText('No matching contacts')).toBeTruthy();
    fireEvent.change(screen.getByPlaceholderText('Search contacts...'), { target: { value: '' } });

    fireEvent.click(within(document.querySelector<HTMLElement>('[data-contact-row="ann@example.org"]')!).getByRole('button', { name: 'Edit name' }));
    const input = screen.getByPlaceholderText('Display name') as HTMLInputElement;
    expect(input.value).toBe('<b>Ann</b>');
    fireEvent.change(input, { target: { value: '' } });
    fireEvent.keyDown(input, { key: 'Enter' });
    await waitFor(() =>
      expect(document.querySelector('[data-contact-row="ann@example.org"] [data-contact-name]')?.textContent).toBe('ann@example.org'),
    );
    const stored = await db.select<{ display_name: string | null }>("SELECT display_name FROM contacts WHERE id = 'a'");
    expect(stored).toEqual([{ display_name: null }]);
  });
});

async function sender(address: string, name: string, header: string, post: string | null, date: number): Promise<void> {
  const threadId = `t-${address}`;
  await upsertThread(threadRecord(threadId, { accountId: 'imap' }));
  await upsertMessage(
    messageRecord(`m-${address}`, threadId, { accountId: 'imap', fromAddress: address, fromName: name, date, listUnsubscribe: header, listUnsubscribePost: post }),
  );
}

const row = (address: string) => document.querySelector<HTMLElement>(`[data-subscription-row="${address}"]`);

describe('subscriptions', () => {
  it('bulk unsubscribe over three senders, one already done, sends two one-click posts', async () => {
    await sender('a@news.example', 'A News', `<${oneClick.origin}/a>`, ONE_CLICK, 3_000);
    await sender('b@news.example', 'B News', `<${oneClick.origin}/b>`, ONE_CLICK, 2_000);
    await sender('c@news.example', 'C News', `<${oneClick.origin}/c>`, ONE_CLICK, 1_000);
    await recordUnsubscribeAction('imap', 't-c', 'c@news.example', 'C News', 'http_post', `${oneClick.origin}/c`, 'unsubscribed');
    render(<SubscriptionSettings />);
    await waitFor(() => expect(row('c@news.example')).not.toBeNull());
    expect(screen.getByText('3 senders detected with unsubscribe headers.')).toBeTruthy();

    const done = row('c@news.example')!;
    expect((within(done).getByRole('checkbox') as HTMLInputElement).disabled).toBe(true);
    expect(within(done).queryByRole('button', { name: 'Unsubscribe' })).toBeNull();
    expect(within(done).getByText('Unsubscribed')).toBeTruthy();
    expect(within(done).queryByText('One-click')).toBeNull();

    for (const address of ['a@news.example', 'b@news.example']) fireEvent.click(within(row(address)!).getByRole('checkbox'));
    // A disabled box does not tick.
    fireEvent.click(within(done).getByRole('checkbox'));
    fireEvent.click(screen.getByRole('button', { name: 'Unsubscribe (2)' }));
    await waitFor(() => expect(within(row('b@news.example')!).queryByText('Unsubscribed')).not.toBeNull());
    await waitFor(() => expect(screen.queryByRole('button', { name: /^Unsubscribe \(/ })).toBeNull());
    expect(oneClick.requests.map((r) => [r.method, r.path])).toEqual([
      ['POST', '/a'],
      ['POST', '/b'],
    ]);
    expect(within(row('a@news.example')!).getByText('Unsubscribed')).toBeTruthy();
  });

  it('shows "One-click" only when the post header carries the one-click value', async () => {
    await sender('yes@news.example', 'Yes', `<${oneClick.origin}/y>`, ONE_CLICK, 2_000);
    await sender('no@news.example', 'No', `<${oneClick.origin}/n>`, 'List-Unsubscribe=Something-Else', 1_000);
    await sender('none@news.example', 'None', '<mailto:leave@news.example>', null, 500);
    render(<SubscriptionSettings />);
    await waitFor(() => expect(row('none@news.example')).not.toBeNull());
    expect(within(row('yes@news.example')!).queryByText('One-click')).not.toBeNull();
    expect(within(row('no@news.example')!).queryByText('One-click')).toBeNull();
    expect(within(row('none@news.example')!).queryByText('One-click')).toBeNull();
    expect(within(row('yes@news.example')!).getByText(/1 emails/)).toBeTruthy();
  });

  it('without a selected account says so', async () => {
    act(() => useAccountStore.setState({ activeAccountId: null }));
    render(<SubscriptionSettings />);
    expect(screen.getByText('No active account selected.')).toBeTruthy();
  });
});
