// The synchronisation's pure parts, and how a slice of UIDs is fetched when
// the server or the native side fails part-way.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { useClockForTests } from '../clock';
import { ManualClock } from '../testing/manualClock';
import { recordCalls, type RecordedCall } from '../testing/recordingTransport';
import type { ImapMessage } from './imapCommands';
import { fetchSlice, settledPrefix } from './imapSliceFetch';
import { formatImapDate, imapSinceDate, isNetworkError, toParsedImapMessage } from './imapSync';

const undo: (() => void)[] = [];
afterEach(() => {
  while (undo.length > 0) undo.pop()!();
  vi.restoreAllMocks();
});

describe('dates', () => {
  it.each([
    [Date.UTC(2026, 1, 28, 23, 59), '28-Feb-2026'],
    [Date.UTC(2026, 0, 1, 0, 0), '1-Jan-2026'],
    [Date.UTC(1999, 11, 31, 12), '31-Dec-1999'],
  ])('formatImapDate(%d) is %s', (ms, text) => {
    expect(formatImapDate(new Date(ms))).toBe(text);
  });

  it.each([
    [Date.UTC(2026, 2, 31, 12), 30, '28-Feb-2026'],
    [Date.UTC(2026, 2, 31, 0, 0, 1), 0, '30-Mar-2026'],
    [Date.UTC(2024, 2, 1, 8), 365, '1-Mar-2023'],
  ])('imapSinceDate on %d with %d days is %s', (now, days, text) => {
    undo.push(useClockForTests(new ManualClock(now)));
    expect(imapSinceDate(days)).toBe(text);
  });
});

describe('isNetworkError', () => {
  it.each([
    ['connect failed: Connection refused', true],
    ['SELECT timed out after 30s — check your server settings or network connection', true],
    ['TLS handshake failed', true],
    ['ECONNREFUSED', true],
    ['read failed: socket closed', true],
    ['FETCH failed: NO [SERVERBUG] Internal error', false],
    ['Account a not found', false],
  ])('%s → %s', (text, network) => {
    expect(isNetworkError(text)).toBe(network);
    expect(isNetworkError(new Error(text))).toBe(network);
  });
});

const imapMessage = (overrides: Partial<ImapMessage> = {}): ImapMessage => ({
  uid: 7,
  folder: 'INBOX',
  message_id: 'm@x',
  in_reply_to: null,
  references: null,
  from_address: 'a@x',
  from_name: 'A',
  to_addresses: 'b@x',
  cc_addresses: null,
  bcc_addresses: null,
  reply_to: null,
  subject: 'Hi',
  date: 1_700_000_000,
  is_read: false,
  is_starred: true,
  is_draft: false,
  body_html: null,
  body_text: 'text',
  snippet: null,
  raw_size: 10,
  list_unsubscribe: null,
  list_unsubscribe_post: null,
  auth_results: null,
  attachments: [],
  ...overrides,
});

describe('toParsedImapMessage', () => {
  it('maps ids, dates, labels and the snippet', () => {
    const { parsed, threadable } = toParsedImapMessage(imapMessage(), 'acc', 'INBOX', 'imap.x');
    expect(parsed).toMatchObject({
      id: 'imap-acc-INBOX-7',
      threadId: '',
      date: 1_700_000_000_000,
      internalDate: 1_700_000_000_000,
      snippet: 'text',
      labelIds: ['INBOX', 'UNREAD', 'STARRED'],
      hasAttachments: false,
    });
    expect(threadable).toEqual({
      id: 'imap-acc-INBOX-7',
      messageId: 'm@x',
      inReplyTo: null,
      references: null,
      subject: 'Hi',
      date: 1_700_000_000_000,
    });
  });

  it('a message without Message-ID threads under a synthetic one of its folder and UID', () => {
    const { threadable } = toParsedImapMessage(imapMessage({ message_id: null, folder: 'Work', uid: 3 }), 'acc', 'w', 'imap.x');
    expect(threadable.messageId).toMatch(/^synthetic-acc-Work-3@.*\.local$/);
  });

  it('the snippet from the text stops at 200 characters without splitting a surrogate pair', () => {
    const text = `${'a'.repeat(199)}😀tail`;
    expect(toParsedImapMessage(imapMessage({ body_text: text }), 'acc', 'INBOX', 'imap.x').parsed.snippet).toBe(
      `${'a'.repeat(199)}😀`,
    );
  });
});

describe('settledPrefix', () => {
  it.each([
    [[3, 5, 9], [3, 5, 9], 0, 9],
    [[3, 5, 9], [3, 9], 0, 3],
    [[3, 5, 9], [5, 9], 2, 2],
    [[], [], 4, 4],
  ])('uids %j settled %j from %d end at %d', (uids, settled, base, end) => {
    expect(settledPrefix(uids, new Set(settled), base)).toBe(end);
  });
});

// Answers imap_fetch_messages like a server whose UIDs in `broken` cannot be
// read (any slice holding one fails) and whose network fails `cuts` times.
function fakeServer(broken: number[], cuts = 0) {
  let left = cuts;
  return (call: RecordedCall) => {
    const uids = call.args.uids as number[];
    if (left > 0) {
      left -= 1;
      throw 'read failed: connection reset by peer';
    }
    if (uids.some((u) => broken.includes(u))) throw 'FETCH failed: parse error in literal';
    return {
      messages: uids.map((uid) => imapMessage({ uid })),
      folder_status: { uidvalidity: 9, uidnext: 100, exists: 10, unseen: 0, highest_modseq: null },
    };
  };
}

describe('fetchSlice', () => {
  it('splits a failing slice until the unreadable message stands alone, and skips only that one', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const { calls, restore } = recordCalls(fakeServer([4]));
    undo.push(restore);
    const out = await fetchSlice({} as never, 'INBOX', [1, 2, 3, 4, 5, 6], 0);
    expect(out.messages.map((m) => m.uid)).toEqual([1, 2, 3, 5, 6]);
    expect([...out.settled].sort()).toEqual([1, 2, 3, 4, 5, 6]);
    expect(out.failure).toBeNull();
    expect(calls.map((c) => c.args.uids)).toEqual([[1, 2, 3, 4, 5, 6], [1, 2, 3, 4, 5, 6], [1, 2, 3], [4, 5, 6], [4, 5], [4], [5], [6]]);
    expect(warn.mock.calls.map((c) => c[0])).toEqual(['[imapSync] Skipping message UID 4 in INBOX: FETCH failed: parse error in literal']);
  });

  it('retries a network failure once after 2 s, and leaves the slice unsettled when that fails too', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const clock = new ManualClock();
    undo.push(useClockForTests(clock));
    const { restore } = recordCalls(fakeServer([], 2));
    undo.push(restore);
    const pending = fetchSlice({} as never, 'INBOX', [1, 2], 0);
    await vi.waitFor(() => expect(clock.pendingWaits).toBe(1));
    clock.advance(2_000);
    const out = await pending;
    expect(out.settled.size).toBe(0);
    expect(out.failure).toBe('read failed: connection reset by peer');
  });

  it('a retry that succeeds settles the slice', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const clock = new ManualClock();
    undo.push(useClockForTests(clock));
    const { restore } = recordCalls(fakeServer([], 1));
    undo.push(restore);
    const pending = fetchSlice({} as never, 'INBOX', [1, 2], 0);
    await vi.waitFor(() => expect(clock.pendingWaits).toBe(1));
    clock.advance(2_000);
    expect((await pending).messages.map((m) => m.uid)).toEqual([1, 2]);
  });
});
