// Unsubscribing through the real native facilities: the one-click request at
// a loopback fake (the one origin the test host lets a public-only request
// reach), the unsubscribe mail at the hosted-mail fake, the browser through
// the opener's test log, and the records in the real store.
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { startHostedMailFake, type HostedMailFake } from '../../../tests/servers/hosted-mail/fake';
import { startOneClickFake } from '../../../tests/servers/one-click/fake';
import { runMigrations } from '../../store/index';
import { upsertMessage } from '../../store/messages';
import { getDb } from '../../store/store';
import { quietLog, useStoreHost } from '../../store/testing/host';
import { messageRecord } from '../../store/testing/mail';
import { insertRow } from '../../store/testing/seed';
import { resetGmailClientsForTests } from '../../providers/hosted/gmailClient';
import { storeHostedAccount } from '../../providers/testing/hostedAccount';
import { FakeTokenEndpoint } from '../../providers/testing/oauthFakes';
import { executeUnsubscribe, getSubscriptions, getUnsubscribeStatus, recordUnsubscribeAction } from './index';

// The test host must know the fake's origin, the time scale and the opener
// log when it starts, so the fake is up before the host.
const oneClick = await startOneClickFake();
const scratch = mkdtempSync(join(tmpdir(), 'orvalix-unsubscribe-'));
const openerLog = join(scratch, 'opened.txt');
// 15 s for a public-only exchange become 750 ms.
const TIME_SCALE = 20;
process.env.ORVALIX_TEST_PUBLIC_ONLY_ORIGIN = oneClick.origin;
process.env.ORVALIX_TEST_TIME_SCALE = String(TIME_SCALE);
process.env.ORVALIX_TEST_OPENER_LOG = openerLog;
useStoreHost();
delete process.env.ORVALIX_TEST_PUBLIC_ONLY_ORIGIN;
delete process.env.ORVALIX_TEST_TIME_SCALE;
delete process.env.ORVALIX_TEST_OPENER_LOG;

let hosted: HostedMailFake;
let tokens: FakeTokenEndpoint;
const ONE_CLICK = 'List-Unsubscribe=One-Click';
const url = (path: string) => `${oneClick.origin}${path}`;
const opened = () => (existsSync(openerLog) ? readFileSync(openerLog, 'utf8').split('\n').filter(Boolean) : []);
const record = async (account: string, address: string) =>
  (
    await (await getDb()).select<Record<string, unknown>>(
      'SELECT thread_id, from_address, from_name, method, unsubscribe_url, status, unsubscribed_at FROM unsubscribe_actions WHERE account_id = $1 AND from_address = $2',
      [account, address],
    )
  )[0];

beforeAll(async () => {
  await runMigrations(quietLog);
  hosted = await startHostedMailFake();
});

afterAll(async () => {
  await hosted.stop();
  await oneClick.stop();
  rmSync(scratch, { recursive: true, force: true });
});

beforeEach(async () => {
  const db = await getDb();
  await db.execute('DELETE FROM accounts');
  await db.execute('DELETE FROM settings');
  rmSync(openerLog, { recursive: true, force: true });
  oneClick.reset();
  await hosted.reset();
  tokens = await FakeTokenEndpoint.start();
  resetGmailClientsForTests();
  vi.stubGlobal('navigator', { webdriver: true });
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  await storeHostedAccount(hosted, tokens, { id: 'hosted', accessToken: 'token-1', tokenExpiresAt: Math.floor(Date.now() / 1000) + 3600 });
  await insertRow(db, 'accounts', { id: 'imap', email: 'me@imap.example', provider: 'imap' });
});

afterEach(async () => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
  await tokens.close();
});

describe('the one-click request', () => {
  it('posts exactly the form body, and a 202 is a success', async () => {
    oneClick.script('/x', { status: 202 });
    const header = `<${url('/x')}>, <mailto:l@u.example>`;
    expect(await executeUnsubscribe('imap', 't1', 'news@u.example', 'News', header, ONE_CLICK)).toEqual({ method: 'http_post', success: true });
    expect(oneClick.requests.map((r) => [r.method, r.path, r.headers['content-type'], Buffer.from(r.body).toString('latin1')])).toEqual([
      ['POST', '/x', 'application/x-www-form-urlencoded', ONE_CLICK],
    ]);
    // Nothing else a browser or a stored session would add.
    expect(oneClick.requests[0].headers.cookie).toBeUndefined();
    expect(oneClick.requests[0].headers.authorization).toBeUndefined();
    expect(await record('imap', 'news@u.example')).toMatchObject({ method: 'http_post', unsubscribe_url: url('/x'), status: 'unsubscribed' });
    expect(opened()).toEqual([]);
  });

  it('records a 500 as a failed post when no later method succeeds', async () => {
    oneClick.script('/x', { status: 500 });
    // The opener's log made unwritable: the browser fallback fails too.
    mkdirSync(openerLog);
    expect(await executeUnsubscribe('imap', 't1', 'news@u.example', null, `<${url('/x')}>`, ONE_CLICK)).toEqual({ method: 'http_post', success: false });
    expect(await record('imap', 'news@u.example')).toMatchObject({ method: 'http_post', status: 'failed' });
    expect(console.warn).toHaveBeenCalledWith('Browser unsubscribe failed:', expect.stringMatching(/^cannot record the opened address: /));
  });

  it('does not follow a redirect', async () => {
    oneClick.script('/x', { status: 302, location: url('/target') });
    const result = await executeUnsubscribe('imap', 't1', 'news@u.example', null, `<${url('/x')}>`, ONE_CLICK);
    // The 302 answer is not a success; the browser then opens the page itself.
    expect(result).toEqual({ method: 'browser', success: true });
    expect(oneClick.requests.map((r) => r.path)).toEqual(['/x']);
    expect(opened()).toEqual([url('/x')]);
  });

  it('gives up on an answer slower than the limit, and the next method runs', async () => {
    oneClick.script('/slow', { status: 200, delayMs: 20_000 / TIME_SCALE });
    const result = await executeUnsubscribe('imap', 't1', 'news@u.example', null, `<${url('/slow')}>`, ONE_CLICK);
    expect(result).toEqual({ method: 'browser', success: true });
    expect(opened()).toEqual([url('/slow')]);
    expect(console.warn).toHaveBeenCalledWith('One-click unsubscribe failed, trying fallback:', 'request timed out after 15s');
  });

  // The allowance is one origin exactly: the fake's host on another port or
  // scheme is as refused as any other loopback address.
  it.each([
    ['plain http elsewhere', 'http://127.0.0.2:9/x', 'request refused: 127.0.0.2 is not an https address'],
    ['https on the same host, another port', `https://127.0.0.1:${oneClick.port + 1}/x`, 'request refused: 127.0.0.1 is not a public address'],
    ['https to the fake itself', `https://127.0.0.1:${oneClick.port}/x`, 'request refused: 127.0.0.1 is not a public address'],
  ])('never posts to %s', async (_name, target, text) => {
    expect(await executeUnsubscribe('imap', 't1', 'news@u.example', null, `<${target}>`, ONE_CLICK)).toEqual({ method: 'browser', success: true });
    expect(console.warn).toHaveBeenCalledWith('One-click unsubscribe failed, trying fallback:', text);
    expect(oneClick.connections()).toBe(0);
    expect(opened()).toEqual([target]);
  });
});

describe('the unsubscribe mail', () => {
  const sent = async () => {
    const requests = (await hosted.requests()).filter((r) => r.path === '/messages/send');
    return requests.map((r) => {
      const body = JSON.parse(r.body) as { raw: string; threadId?: string };
      return { text: Buffer.from(body.raw, 'base64url').toString('utf8'), threadId: body.threadId };
    });
  };
  const headerLines = (text: string) => text.slice(0, text.indexOf('\r\n\r\n')).split('\r\n');

  it('goes to the address before "?" with the decoded subject, outside any thread', async () => {
    const header = '<https://u.example/x>, <mailto:l@u.example?subject=Stop%20it>';
    expect(await executeUnsubscribe('hosted', 't1', 'news@u.example', null, header, null)).toEqual({ method: 'mailto', success: true });
    const mails = await sent();
    expect(mails).toHaveLength(1);
    expect(mails[0].threadId).toBeUndefined();
    const lines = headerLines(mails[0].text);
    expect(lines).toContain('To: l@u.example');
    expect(lines).toContain('Subject: Stop it');
    expect(lines).toContain('From: me@example.com');
    expect(opened()).toEqual([]);
  });

  it('adds no header and no recipient for line breaks in the subject', async () => {
    const header = '<mailto:l@u.example?subject=%0D%0ABcc:%20x@y>';
    expect(await executeUnsubscribe('hosted', 't1', 'news@u.example', null, header, null)).toEqual({ method: 'mailto', success: true });
    const lines = headerLines((await sent())[0].text);
    expect(lines.filter((l) => /^bcc:/i.test(l))).toEqual([]);
    expect(lines.filter((l) => /^(to|cc):/i.test(l))).toEqual(['To: l@u.example']);
    expect(lines.filter((l) => /^subject:/i.test(l))).toHaveLength(1);
  });

  it.each([
    ['a list of recipients', '<mailto:a@u.example,b@u.example>'],
    ['an encoded separator', '<mailto:a@u.example%2Cb@u.example>'],
  ])('sends nothing for %s', async (_name, header) => {
    expect(await executeUnsubscribe('hosted', 't1', 'news@u.example', null, header, null)).toEqual({ method: 'browser', success: false });
    expect(await sent()).toEqual([]);
  });

  it('on an IMAP account the browser opens the https page instead', async () => {
    const header = '<https://u.example/x>, <mailto:l@u.example?subject=Stop%20it>';
    expect(await executeUnsubscribe('imap', 't1', 'news@u.example', null, header, null)).toEqual({ method: 'browser', success: true });
    expect(opened()).toEqual(['https://u.example/x']);
    expect(await sent()).toEqual([]);
  });

  it('a mailto address alone on an IMAP account fails and is recorded with the address', async () => {
    expect(await executeUnsubscribe('imap', 't1', 'news@u.example', 'News', '<mailto:l@u.example>', null)).toEqual({ method: 'browser', success: false });
    expect(await record('imap', 'news@u.example')).toMatchObject({ method: 'browser', status: 'failed', unsubscribe_url: 'l@u.example' });
    expect(opened()).toEqual([]);
  });
});

describe('the records', () => {
  it('a second attempt from another thread updates the one record', async () => {
    await recordUnsubscribeAction('imap', 't1', 'news@u.example', 'First', 'browser', 'https://u.example/1', 'failed');
    const db = await getDb();
    await db.execute("UPDATE unsubscribe_actions SET unsubscribed_at = 5 WHERE account_id = 'imap'");
    await recordUnsubscribeAction('imap', 't2', 'news@u.example', 'Second', 'mailto', 'l@u.example', 'unsubscribed');
    const rows = await db.select<Record<string, unknown>>("SELECT * FROM unsubscribe_actions WHERE account_id = 'imap'");
    expect(rows).toHaveLength(1);
    expect(rows[0]).toMatchObject({ thread_id: 't2', from_name: 'First', method: 'mailto', unsubscribe_url: 'https://u.example/1', status: 'unsubscribed' });
    expect(rows[0].unsubscribed_at).toBeGreaterThan(5);
  });

  it('keeps the sender lower-cased and trimmed, and finds it as the message writes it', async () => {
    await recordUnsubscribeAction('imap', 't1', ' News@Example.COM ', null, 'browser', 'x', 'unsubscribed');
    expect((await record('imap', 'news@example.com'))?.from_address).toBe('news@example.com');
    expect(await getUnsubscribeStatus('imap', ' News@Example.COM ')).toBe('unsubscribed');
    expect(await getUnsubscribeStatus('imap', 'News@Example.COM')).toBe('unsubscribed');
    expect(await getUnsubscribeStatus('hosted', 'news@example.com')).toBeNull();
  });

  it('a header with nothing usable records the whole value; a missing one the empty text', async () => {
    expect(await executeUnsubscribe('imap', 't1', 'a@u.example', null, 'nothing here', null)).toEqual({ method: 'browser', success: false });
    expect(await record('imap', 'a@u.example')).toMatchObject({ unsubscribe_url: 'nothing here', status: 'failed' });
    expect(await executeUnsubscribe('imap', 't1', 'b@u.example', null, null, null)).toEqual({ method: 'browser', success: false });
    expect(await record('imap', 'b@u.example')).toMatchObject({ unsubscribe_url: '', status: 'failed' });
  });

  it('lists each sender once, with both headers of its newest message', async () => {
    const seed = async (id: string, from: string, date: number, header: string | null, post: string | null, name = 'N') => {
      await insertRow(await getDb(), 'threads', { id: `t-${id}`, account_id: 'imap' });
      await upsertMessage(
        messageRecord(id, `t-${id}`, { accountId: 'imap', fromAddress: from, fromName: name, date, listUnsubscribe: header, listUnsubscribePost: post }),
      );
    };
    // The older message offers one-click at a URL that sorts later; the newer
    // offers none: no one-click may be taken from the older one.
    await seed('m1', 'News@U.example', 1_000, '<https://z.example/old>', ONE_CLICK, 'A');
    await seed('m2', 'news@u.example', 3_000, '<https://a.example/new>', null, 'B');
    await seed('m3', 'news@u.example', 4_000, null, null);
    await seed('m4', 'shop@v.example', 2_000, '<mailto:s@v.example>', null);
    await recordUnsubscribeAction('imap', 't1', 'news@u.example', null, 'browser', 'x', 'failed');
    const rows = await getSubscriptions('imap');
    expect(rows.map((r) => [r.from_address.toLowerCase(), r.latest_unsubscribe_header, r.latest_unsubscribe_post, r.message_count, r.latest_date, r.status])).toEqual([
      ['news@u.example', '<https://a.example/new>', null, 2, 3_000, 'failed'],
      ['shop@v.example', '<mailto:s@v.example>', null, 1, 2_000, null],
    ]);
    expect(rows[0].from_name).toBe('B');
    expect(await getSubscriptions('hosted')).toEqual([]);
  });
});
