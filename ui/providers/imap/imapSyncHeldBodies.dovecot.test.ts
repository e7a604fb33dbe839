// A full pass keeps the fetched bodies native until the insert that names
// them: against the run's Dovecot, the stored mail is the same as when the
// bodies crossed the page, no body reaches the page, and nothing stays held
// after the pass, whether a slice is stored, left out or fails to store.
import { beforeAll, describe, expect, it, vi } from 'vitest';
import { runMigrations } from '../../store/index';
import { getDb } from '../../store/store';
import { quietLog, useStoreHost } from '../../store/testing/host';
import { setTransport, type Transport } from '../../shell/invoke';
import type { ImapFetchResult } from '../../shell/commands';
import { useDovecot } from '../testing/dovecot';
import { useQuietInstantSync } from '../testing/quietSync';
import { addImapAccount, fillMaildir, mail, mailDump, serverMail, storedMail } from '../testing/syncFixtures';
import { imapInitialSync, INITIAL_FETCH_BATCH } from './imapSync';

const host = useStoreHost();
const dovecot = useDovecot();
const { undo } = useQuietInstantSync();

beforeAll(() => runMigrations(quietLog));

const DAY = 86_400_000;
const daysAgo = (n: number) => new Date(Date.now() - n * DAY);

// The bridge as the pass sees it, with every fetch answer recorded; `change`
// may rewrite a call's arguments or fail it.
function watchBridge(change: (command: string, args: Record<string, unknown>) => Record<string, unknown> = (_c, a) => a) {
  const answers: ImapFetchResult[] = [];
  const testhost = host.host();
  const transport: Transport = {
    async call(command, args) {
      const answer = await testhost.call(command, change(command, args as Record<string, unknown>));
      if (command === 'imap_fetch_messages') answers.push(answer as ImapFetchResult);
      return answer;
    },
  };
  undo.push(setTransport(transport));
  return answers;
}

const tokensOf = (answers: readonly ImapFetchResult[]) =>
  answers.flatMap((a) => a.messages.flatMap((m) => [m.body_html_held, m.body_text_held])).filter((t) => t !== undefined);

// The tokens the page could still bind (binding one uses it up).
async function stillHeld(tokens: readonly string[]): Promise<string[]> {
  const db = await getDb();
  const held: string[] = [];
  for (const token of tokens) {
    try {
      await db.select('SELECT $1 AS v', [{ held: token }]);
      held.push(token);
    } catch (error) {
      expect(String(error)).toContain(`held value ${token} is not held`);
    }
  }
  return held;
}

const utf8Text = 'Grüße aus Köln, Zoë — ☕ 日本語';
const raw = {
  eightBit: mail({ messageId: 'umlaut@x', subject: 'Grüße', extraHeaders: 'MIME-Version: 1.0\nContent-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: 8bit', body: `${utf8Text}\n\n-- \nAnna` }),
  latin1: mail({ messageId: 'latin@x', subject: 'Caf=?iso-8859-1?q?=E9?=', extraHeaders: 'MIME-Version: 1.0\nContent-Type: text/plain; charset=iso-8859-1\nContent-Transfer-Encoding: quoted-printable', body: 'Un caf=E9 cr=E8me =E0 2 euros' }),
  alternative: [
    mail({ messageId: 'news@x', subject: 'Newsletter', extraHeaders: 'MIME-Version: 1.0\nContent-Type: multipart/alternative; boundary="alt"\nList-Unsubscribe: <mailto:leave@example.org>', body: '' }).trimEnd(),
    '',
    '--alt',
    'Content-Type: text/plain; charset=utf-8',
    'Content-Transfer-Encoding: 8bit',
    '',
    'Plain: naïve café',
    '--alt',
    'Content-Type: text/html; charset=utf-8',
    'Content-Transfer-Encoding: quoted-printable',
    '',
    '<html><body><p style=3D"color:red">Caf=C3=A9 &amp; <b>cr=C3=A8me</b></p><img src=3D"cid:logo@x"></body></html>',
    '--alt--',
    '',
  ].join('\n'),
  htmlOnly: mail({ messageId: 'html@x', subject: 'Only HTML', extraHeaders: 'MIME-Version: 1.0\nContent-Type: text/html; charset=utf-8', body: '<div>Hello <i>there</i><br>second line</div>' }),
  attachments: [
    mail({ messageId: 'files@x', subject: 'Files', extraHeaders: 'MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary="mix"', body: '' }).trimEnd(),
    '',
    '--mix',
    'Content-Type: text/plain; charset=utf-8',
    '',
    'Two files attached, ü.',
    '--mix',
    'Content-Type: application/pdf; name="Rechnung März.pdf"',
    'Content-Disposition: attachment; filename*=utf-8\'\'Rechnung%20M%C3%A4rz.pdf',
    'Content-Transfer-Encoding: base64',
    '',
    'JVBERi0xLjQKJcOkw7zDtsOfCg==',
    '--mix',
    'Content-Type: image/png; name="logo.png"',
    'Content-ID: <logo@x>',
    'Content-Disposition: inline; filename="logo.png"',
    'Content-Transfer-Encoding: base64',
    '',
    'iVBORw0KGgo=',
    '--mix--',
    '',
  ].join('\n'),
  // No body at all: empty texts, which stay in the answer.
  empty: `${mail({ messageId: 'empty@x', subject: 'Nothing inside', body: '' }).trimEnd()}\n\n`,
};

describe('bodies held natively during a full pass', () => {
  it('stores every message as the page-carried path does, without a body reaching the page or staying held', async () => {
    const d = dovecot();
    const user = d.freshUser('held');
    await d.createFolders(user, ['Sent', 'Drafts', 'Projects', 'Projects/2027']);
    await d.append(user, 'INBOX', raw.eightBit, { flags: ['\\Seen'] });
    await d.save(user, 'INBOX', raw.latin1);
    await d.save(user, 'INBOX', raw.alternative);
    await d.save(user, 'Projects/2027', raw.htmlOnly);
    await d.append(user, 'Projects', raw.attachments, { flags: ['\\Flagged'] });
    await d.save(user, 'Projects/2027', raw.empty);
    await d.append(user, 'Sent', mail({ messageId: 'answer@x', subject: 'Re: Grüße', inReplyTo: 'umlaut@x', references: '<umlaut@x>', body: `> ${utf8Text}\n\nDanke!` }), { flags: ['\\Seen'] });
    await d.append(user, 'Drafts', mail({ messageId: 'draft@x', subject: 'Re: Newsletter', inReplyTo: 'news@x', body: 'Half a tho' }), { flags: ['\\Draft', '\\Seen'] });
    // Fetched (received now) but dated before the period: left out.
    await d.save(user, 'INBOX', mail({ messageId: 'ancient@x', subject: 'Ancient', date: daysAgo(400), body: 'Old news.' }));

    // The same mailbox through two accounts: bodies held, then carried.
    const heldAccount = await addImapAccount(d, user, d.port('none'), `acc-${user}-held`);
    const answers = watchBridge();
    await imapInitialSync(heldAccount);
    undo.pop()?.();
    const carriedAccount = await addImapAccount(d, user, d.port('none'), `acc-${user}-carried`);
    const carriedAnswers = watchBridge((command, args) =>
      command === 'imap_fetch_messages' ? { ...args, holdBodies: false } : args,
    );
    await imapInitialSync(carriedAccount);

    const normalised = async (accountId: string) =>
      JSON.parse(JSON.stringify(await mailDump(accountId)).replaceAll(accountId, 'ACCOUNT'));
    const held = await normalised(heldAccount);
    expect(held).toEqual(await normalised(carriedAccount));
    expect(await storedMail(heldAccount)).toEqual((await serverMail(d, user)).filter((m) => m.messageId !== 'ancient@x'));

    // The bodies themselves, as the server holds them.
    const body = (id: string) =>
      (held.messages as { message_id_header: string; body_text: string | null; body_html: string | null; body_cached: number }[]).find(
        (m) => m.message_id_header === id,
      )!;
    expect(body('umlaut@x').body_text).toBe(`${utf8Text}\r\n\r\n-- \r\nAnna\r\n`);
    expect(body('latin@x').body_text).toContain('Un café crème à 2 euros');
    expect(body('news@x')).toMatchObject({ body_text: expect.stringContaining('Plain: naïve café'), body_cached: 1 });
    expect(body('news@x').body_html).toContain('<p style="color:red">Café &amp; <b>crème</b></p>');
    expect(body('html@x').body_html).toContain('<div>Hello <i>there</i><br>second line</div>');
    expect(body('empty@x')).toMatchObject({ body_text: '', body_html: '', body_cached: 0 });
    expect((held.attachments as unknown[]).length).toBe(2);

    // Held: no fetched body reached the page, every one was named by a
    // token, and none is held after the pass (the left-out one released).
    const fetched = answers.flatMap((a) => a.messages);
    expect(fetched.length).toBe(9);
    for (const m of fetched) {
      expect([m.body_html, m.body_text].filter((b) => b !== null && b !== '')).toEqual([]);
    }
    const tokens = tokensOf(answers);
    expect(tokens.length).toBe(16);
    expect(await stillHeld(tokens)).toEqual([]);
    expect(tokensOf(carriedAnswers)).toEqual([]);
  });

  it('releases what a slice held when storing it fails, and the slice fetched ahead, and the next pass stores it all', async () => {
    const d = dovecot();
    const user = d.freshUser('heldfail');
    // Two slices: the second is fetched while the first is stored.
    fillMaildir(
      d,
      user,
      'Bulk',
      Array.from({ length: INITIAL_FETCH_BATCH + 1 }, (_, i) => ({ raw: mail({ messageId: `bulk${i}@x`, subject: `Bulk ${i}`, body: `Body ${i} ü` }) })),
    );
    const accountId = await addImapAccount(d, user);
    vi.spyOn(console, 'error').mockImplementation(() => {});
    let failed = false;
    const answers = watchBridge((command, args) => {
      if (!failed && command === 'sql:execute' && String(args.query).startsWith('INSERT INTO messages')) {
        failed = true;
        throw new Error('disk I/O error');
      }
      return args;
    });
    await expect(imapInitialSync(accountId)).rejects.toThrow('All folders failed to sync: Bulk: disk I/O error');
    expect(failed).toBe(true);
    expect(answers.length).toBe(2);
    const tokens = tokensOf(answers);
    expect(tokens.length).toBe((INITIAL_FETCH_BATCH + 1) * 2);
    expect(await stillHeld(tokens)).toEqual([]);

    undo.pop()?.();
    await imapInitialSync(accountId);
    expect(await storedMail(accountId)).toEqual(await serverMail(d, user));
  });

  it('keeps a page from binding what another page holds, and lets go of a page\'s values when it closes', async () => {
    const d = dovecot();
    const user = d.freshUser('heldpage');
    await d.save(user, 'INBOX', mail({ messageId: 'one@x', body: 'First' }));
    await d.save(user, 'INBOX', mail({ messageId: 'two@x', body: 'Second' }));
    const testhost = host.host();
    const page = testhost.asPage(7);
    const other = testhost.asPage(8);
    const config = d.imapConfig(user, 'secret');
    const answer = (await page.call('imap_fetch_messages', { config, folder: 'INBOX', uids: [1, 2], holdBodies: true })) as ImapFetchResult;
    const [first, second] = answer.messages.map((m) => m.body_text_held!);
    const bind = (from: Transport, token: string) =>
      from.call('sql:select', { db: 'sqlite:held-pages.db', query: 'SELECT $1 AS v', values: [{ held: token }] });
    for (const from of [page, other]) await from.call('sql:load', { db: 'sqlite:held-pages.db' });

    await expect(bind(other, first)).rejects.toThrow(`held value ${first} is not held`);
    expect(await bind(page, first)).toEqual({ columns: ['v'], rows: [['First\r\n']] });
    await page.call('testhost:close_page', {});
    await page.call('sql:load', { db: 'sqlite:held-pages.db' });
    await expect(bind(page, second)).rejects.toThrow(`held value ${second} is not held`);
  });
});
