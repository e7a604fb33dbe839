// The schedule-send presets, the classing of send failures and the job run
// on the real SQLite through the test host.
process.env.TZ = 'Europe/Berlin';

import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { useClockForTests } from '../providers/clock';
import { ManualClock } from '../providers/testing/manualClock';
import { insertScheduledEmail, type NewScheduledEmail } from '../store/scheduledEmails';
import { migratedAccess, useStoreHost } from '../store/testing/host';
import { seedAccount } from '../store/testing/mail';
import { getAccount } from '../store/accounts';
import type { SqlHandle } from '../store/types';
import { getScheduleSendPresets } from './dateTimePresets';
import { readWithPython, transferBytes } from './testing/readBack';
import {
  classifySendFailure,
  recoverInterruptedScheduledSends,
  sendDueScheduledEmails,
  setScheduledSendDeps,
} from './scheduledSend';

const at = (y: number, mo: number, d: number, h: number, mi = 0) => Math.floor(new Date(y, mo - 1, d, h, mi).getTime() / 1000);

describe('schedule-send presets', () => {
  it.each([
    ['a Monday', new Date(2027, 2, 1, 10, 0), at(2027, 3, 2, 9), at(2027, 3, 2, 13), at(2027, 3, 8, 9)],
    ['a Sunday', new Date(2027, 1, 28, 23, 30), at(2027, 3, 1, 9), at(2027, 3, 1, 13), at(2027, 3, 1, 9)],
    ['a Saturday', new Date(2027, 1, 27, 8, 0), at(2027, 2, 28, 9), at(2027, 2, 28, 13), at(2027, 3, 1, 9)],
    // Tomorrow is the next calendar day across the spring clock change.
    ['the day before the change', new Date(2027, 2, 27, 20, 0), at(2027, 3, 28, 9), at(2027, 3, 28, 13), at(2027, 3, 29, 9)],
  ])('on %s', (_, now, morning, afternoon, monday) => {
    const presets = getScheduleSendPresets(now, 'en-US');
    expect(presets.map((p) => [p.label, p.timestamp])).toEqual([
      ['Tomorrow morning', morning],
      ['Tomorrow afternoon', afternoon],
      ['Monday morning', monday],
    ]);
    expect(presets[0].detail).toMatch(/ 9:00 AM$/);
    expect(presets[1].detail).toMatch(/ 1:00 PM$/);
  });
});

describe('classing a send failure', () => {
  it.each([
    ['SMTP send failed: transient error (421): try again later', 'temporary'],
    ['transient error (451): local error', 'temporary'],
    ['network error: connection reset', 'temporary'],
    ['Network is unreachable', 'temporary'],
    ['SMTP send timed out after 25 seconds. Please check your network or server settings.', 'temporary'],
    ['connect ECONNREFUSED 127.0.0.1:25', 'temporary'],
    ['Request timeout', 'temporary'],
    ['Gmail API error: 429 rate limited', 'temporary'],
    ['Gmail API error: 503 backend', 'temporary'],
    ['permanent error (535): authentication failed', 'permanent'],
    ['permanent error (550): mailbox unavailable', 'permanent'],
    ['Gmail API error: 400 invalid', 'permanent'],
    ['Gmail API error: 403 forbidden', 'permanent'],
    ['quota of 1500 messages reached', 'permanent'],
    ['response error', 'permanent'],
  ])('%s → %s', (text, expected) => {
    expect(classifySendFailure(text)).toBe(expected);
  });
});

useStoreHost();

describe('the ScheduledSend run', () => {
  interface Sent {
    accountId: string;
    raw: string;
    threadId: string | null;
  }

  let db: SqlHandle;
  let sent: Sent[];
  let notices: string[];
  let failNext: (() => Error) | null;
  let restoreDeps: () => void;
  let restoreClock: () => void;
  const NOW = new Date(2027, 2, 6, 9, 30).getTime();

  beforeEach(async () => {
    db = await (await migratedAccess()).getDb();
    await seedAccount(db, 'acc', 'me@example.org');
    sent = [];
    notices = [];
    failNext = null;
    restoreClock = useClockForTests(new ManualClock(NOW));
    restoreDeps = setScheduledSendDeps({
      getAccount: (id) => getAccount(id, db),
      sendMessage: async (accountId, raw, threadId) => {
        if (failNext) {
          const error = failNext();
          failNext = null;
          throw error;
        }
        sent.push({ accountId, raw, threadId });
        return { id: 'x' };
      },
      replyThreading: async (_, messageId) =>
        messageId ? { inReplyTo: `<${messageId}@example.org>`, references: `<root@example.org> <${messageId}@example.org>` } : {},
      notify: (title, body) => notices.push(`${title} | ${body}`),
    });
  });
  afterEach(() => {
    restoreDeps();
    restoreClock();
  });

  const row = (overrides: Partial<NewScheduledEmail> = {}): NewScheduledEmail => ({
    accountId: 'acc',
    toAddresses: 'a@example.org, b@example.org',
    ccAddresses: null,
    bccAddresses: null,
    subject: 'Later',
    bodyHtml: '<p>Body</p>',
    replyToMessageId: null,
    threadId: null,
    scheduledAt: Math.floor(NOW / 1000) - 60,
    signatureId: null,
    fromEmail: null,
    attachments: [],
    ...overrides,
  });

  const statusOf = async (id: string) =>
    (await db.select<{ status: string }>('SELECT status FROM scheduled_emails WHERE id = $1', [id]))[0]?.status;

  it('sends a due row once, from the chosen alias, with its attachments and reply headers', async () => {
    const id = await insertScheduledEmail(
      row({
        fromEmail: 'alias@example.org',
        replyToMessageId: 'm1',
        threadId: 't1',
        ccAddresses: 'c@example.org',
        attachments: [{ filename: 'notes.txt', mimeType: 'text/plain', content: btoa('hello') }],
      }),
      db,
    );
    await sendDueScheduledEmails(db);
    await sendDueScheduledEmails(db);
    expect(sent).toHaveLength(1);
    expect(sent[0].threadId).toBe('t1');
    const read = readWithPython(transferBytes(sent[0].raw));
    expect(read).toMatchObject({
      from: 'alias@example.org',
      to: 'a@example.org, b@example.org',
      cc: 'c@example.org',
      subject: 'Later',
      inReplyTo: '<m1@example.org>',
      references: '<root@example.org> <m1@example.org>',
      defects: [],
    });
    expect(read.attachments).toEqual([{ filename: 'notes.txt', type: 'text/plain', content: btoa('hello') }]);
    expect(await statusOf(id)).toBe('sent');
  });

  it('sends from the account address without an alias, and a row with unreadable attachments still goes', async () => {
    const id = await insertScheduledEmail(row(), db);
    await db.execute("UPDATE scheduled_emails SET attachment_paths = '[not json' WHERE id = $1", [id]);
    await sendDueScheduledEmails(db);
    expect(readWithPython(transferBytes(sent[0].raw)).from).toBe('me@example.org');
    expect(await statusOf(id)).toBe('sent');
  });

  it('leaves a row not yet due, and sends a past one at the first run', async () => {
    const future = await insertScheduledEmail(row({ scheduledAt: Math.floor(NOW / 1000) + 60 }), db);
    const past = await insertScheduledEmail(row({ scheduledAt: 1 }), db);
    await sendDueScheduledEmails(db);
    expect([await statusOf(past), await statusOf(future)]).toEqual(['sent', 'pending']);
  });

  it.each([
    ['permanent error (535): authentication failed', 'failed', 1],
    ['permanent error (550): no such user', 'failed', 1],
    ['transient error (421): busy', 'pending', 0],
    ['SMTP send timed out after 25 seconds. Please check your network or server settings.', 'pending', 0],
    ['Gmail API error: 429 slow down', 'pending', 0],
  ])('a send failing with "%s" leaves the row %s', async (message, status, noticeCount) => {
    const id = await insertScheduledEmail(row(), db);
    failNext = () => new Error(message);
    await sendDueScheduledEmails(db);
    expect(await statusOf(id)).toBe(status);
    expect(notices).toHaveLength(noticeCount);
    if (noticeCount) expect(notices[0]).toContain(`Later: ${message}`);
    // A failed row is not tried again, so the user hears of it once.
    await sendDueScheduledEmails(db);
    expect(notices).toHaveLength(noticeCount);
  });

  it('fails a row whose account is gone at send time', async () => {
    const id = await insertScheduledEmail(row(), db);
    setScheduledSendDeps({ getAccount: async () => null });
    await sendDueScheduledEmails(db);
    expect(await statusOf(id)).toBe('failed');
    expect(sent).toEqual([]);
  });

  it('a tick during a slow send does nothing', async () => {
    const id = await insertScheduledEmail(row(), db);
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    let calls = 0;
    setScheduledSendDeps({
      sendMessage: async () => {
        calls += 1;
        await gate;
        return {};
      },
    });
    // Two ticks at once both find the row pending unless the second waits out the first.
    const first = sendDueScheduledEmails(db);
    const atOnce = sendDueScheduledEmails(db);
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(await statusOf(id)).toBe('sending');
    await sendDueScheduledEmails(db);
    release();
    await Promise.all([first, atOnce]);
    expect(calls).toBe(1);
    expect(await statusOf(id)).toBe('sent');
  });

  it('at start-up fails a row left sending, with a notice, and never sends it', async () => {
    const id = await insertScheduledEmail(row({ subject: 'Interrupted' }), db);
    await db.execute("UPDATE scheduled_emails SET status = 'sending' WHERE id = $1", [id]);
    await recoverInterruptedScheduledSends(db);
    await sendDueScheduledEmails(db);
    expect(await statusOf(id)).toBe('failed');
    expect(sent).toEqual([]);
    expect(notices).toEqual([expect.stringContaining('Interrupted')]);
    expect(notices[0]).toMatch(/may not have been sent/);
  });
});
