// @vitest-environment jsdom
// The library page over fixed rows: which account it reads, what a failing
// download tells the user, where "Jump to email" goes, and that an HTML
// attachment previews as text.
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { LibraryAttachmentRow, SenderCountRow } from '../../store/messages';
import { useAccountStore } from '../../store/accountStore';
import { installViewFrame, type ViewFrame } from '../../views/viewFrame';

const rows: LibraryAttachmentRow[] = [];
const senders: SenderCountRow[] = [];
const loads: string[] = [];

vi.mock('../../store/messages', () => ({
  getAccountAttachments: vi.fn(async (accountId: string) => {
    loads.push(accountId);
    return [...rows];
  }),
  getAttachmentSenderCounts: vi.fn(async () => [...senders]),
}));

const fetched = vi.fn<(accountId: string, messageId: string, providerId: string) => Promise<Uint8Array>>();
vi.mock('../../views/message/attachments', () => ({
  fetchAttachmentBytes: (a: string, m: string, p: string) => fetched(a, m, p),
}));
const saved: string[] = [];
vi.mock('../../views/files/fileIo', () => ({
  chooseSavePath: vi.fn(async (choice: { defaultPath: string }) => {
    saved.push(choice.defaultPath);
    return '/tmp/chosen';
  }),
  writeBytes: vi.fn(async () => undefined),
  base64ToBytes: (t: string) => Uint8Array.from(Buffer.from(t, 'base64')),
}));

const { AttachmentLibrary } = await import('./AttachmentLibrary');

const row = (id: string, over: Partial<LibraryAttachmentRow> = {}): LibraryAttachmentRow => ({
  id,
  message_id: `m-${id}`,
  account_id: 'acc-2',
  filename: `${id}.bin`,
  mime_type: 'application/octet-stream',
  size: 2048,
  gmail_attachment_id: `p-${id}`,
  content_id: null,
  is_inline: 0,
  local_path: null,
  cached_at: null,
  cache_size: null,
  imap_part_id: null,
  from_address: 'ann@example.org',
  from_name: 'Ann',
  date: Date.now() - 60_000,
  subject: 'Files',
  thread_id: `t-${id}`,
  ...over,
});

const jumped: string[] = [];
const renderLibrary = () =>
  render(
    <AttachmentLibrary
      onJumpToThread={(id) => jumped.push(id)}
      renderEmpty={(title, subtitle) => <div data-empty>{`${title} / ${subtitle}`}</div>}
    />,
  );

beforeEach(() => {
  rows.length = 0;
  senders.length = 0;
  loads.length = 0;
  jumped.length = 0;
  saved.length = 0;
  fetched.mockReset();
  useAccountStore.getState().setAccounts([
    { id: 'acc-1', email: 'off@example.org', displayName: null, avatarUrl: null, isActive: false, provider: 'imap' },
    { id: 'acc-2', email: 'on@example.org', displayName: null, avatarUrl: null, isActive: true, provider: 'imap' },
  ]);
  installViewFrame({
    kit: {
      Modal: ({ children, renderHeader }: { children?: ReactNode; renderHeader?: () => ReactNode }) => (
        <div data-modal>
          {renderHeader?.()}
          {children}
        </div>
      ),
    },
  } as unknown as ViewFrame);
});
afterEach(cleanup);

describe('the attachment library', () => {
  it.each([
    [199, null],
    [200, 'Showing the newest 200'],
  ])('with %i loaded, the cap note reads %j', async (n, note) => {
    for (let i = 0; i < n; i++) rows.push(row(`f${i}`));
    renderLibrary();
    await screen.findByText('f0.bin');
    expect(document.querySelector('[data-field="capped"]')?.textContent ?? null).toBe(note);
  });

  it('reads the first enabled account and, after a sync, reloads unseen', async () => {
    rows.push(row('a'));
    renderLibrary();
    await screen.findByText('a.bin');
    expect(loads).toEqual(['acc-2']);
    const card = screen.getByText('a.bin');
    const seen: string[] = [];
    const watch = new MutationObserver(() => seen.push(document.body.textContent ?? ''));
    watch.observe(document.body, { childList: true, subtree: true, characterData: true });
    act(() => void window.dispatchEvent(new Event('tamsel-sync-done')));
    await waitFor(() => expect(loads).toEqual(['acc-2', 'acc-2']));
    // Nothing changed: no loading state, the same grid.
    expect(seen.some((t) => t.includes('Loading attachments...'))).toBe(false);
    expect(screen.getByText('a.bin')).toBe(card);

    rows.push(row('b'));
    act(() => void window.dispatchEvent(new Event('tamsel-sync-done')));
    await screen.findByText('b.bin');
    watch.disconnect();
    expect(seen.some((t) => t.includes('Loading attachments...'))).toBe(false);
  });

  it('shows why a download failed, proposing a safe name', async () => {
    rows.push(row('a', { filename: '../../x.pdf' }));
    fetched.mockRejectedValue(new Error('Attachment fetch failed: 404'));
    renderLibrary();
    await screen.findByText('../../x.pdf');
    fireEvent.click(screen.getByLabelText('Download'));
    expect((await screen.findByRole('alert')).textContent).toContain('Download failed: Attachment fetch failed: 404');
    expect(saved).toEqual(['x.pdf']);
  });

  it('jumps to the thread, and a text/html attachment previews as text', async () => {
    rows.push(row('h', { filename: 'page.html', mime_type: 'text/html' }));
    fetched.mockResolvedValue(new TextEncoder().encode('<b>bold</b><img src=x onerror=alert(1)>'));
    renderLibrary();
    await screen.findByText('page.html');
    fireEvent.click(screen.getByLabelText('Jump to email'));
    expect(jumped).toEqual(['t-h']);
    fireEvent.click(screen.getByLabelText('Preview'));
    const shown = await waitFor(() => {
      const pre = document.querySelector('[data-preview="text"]');
      if (!pre) throw new Error('no preview yet');
      return pre;
    });
    expect(shown.textContent).toBe('<b>bold</b><img src=x onerror=alert(1)>');
    expect(document.querySelectorAll('[data-modal] b, [data-modal] img').length).toBe(0);
    expect(fetched).toHaveBeenCalledWith('acc-2', 'm-h', 'p-h');
  });

  it('counts what the filters leave and lists senders with their totals', async () => {
    for (let i = 0; i < 3; i++) rows.push(row(`r${i}`, { size: i === 0 ? 1_048_576 : 10 }));
    senders.push({ from_address: 'ann@example.org', from_name: 'Ann', count: 250 });
    renderLibrary();
    await screen.findByText('r0.bin');
    expect(screen.getByText('Ann (250)')).toBeTruthy();
    fireEvent.change(screen.getByLabelText('Size'), { target: { value: 'medium' } });
    expect(document.querySelector('[data-field="count"]')?.textContent).toBe('(1)');
    fireEvent.change(screen.getByPlaceholderText('Search attachments...'), { target: { value: 'nothing' } });
    expect(document.querySelector('[data-empty]')?.textContent).toBe('No matching attachments / Try adjusting your filters or search query');
  });
});
