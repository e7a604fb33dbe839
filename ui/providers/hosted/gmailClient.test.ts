// The hosted-mail client against the loopback API fake and the fake token
// endpoint, with the engines' clock in the test's hand.
import { describe, expect, it } from 'vitest';
import { classifyError } from '../errorClasses';
import { GmailClient, MAX_RETRY_DATE_WAIT_MS, retryDelayMs } from './gmailClient';
import { useClientBench } from './testing/clientBench';

const bench = useClientBench();

const profileRequests = async () => (await bench.requests()).filter((r) => r.path === '/profile');

describe('429 answers', () => {
  it('waits as Retry-After says, then backs off, and returns the answer that follows', async () => {
    await bench.fake().script(
      { path: '/profile', status: 429, headers: { 'Retry-After': '2' } },
      { path: '/profile', status: 429 },
    );
    const profile = await bench.client().getProfile();
    expect(profile.emailAddress).toBe('me@example.com');
    expect(bench.clock().waits).toEqual([2000, 2000]);
    expect(await profileRequests()).toHaveLength(3);
  });

  it('three in a row end in the service error with 429, after 1000 and 2000 ms', async () => {
    await bench.fake().script(
      { path: '/profile', status: 429, body: 'slow down' },
      { path: '/profile', status: 429, body: 'slow down' },
      { path: '/profile', status: 429, body: 'still too fast' },
    );
    await expect(bench.client().getProfile()).rejects.toThrow('Gmail API error: 429 still too fast');
    expect(bench.clock().waits).toEqual([1000, 2000]);
    expect(await profileRequests()).toHaveLength(3);
  });

  it('a dropped connection fails at once as a network failure and is not repeated', async () => {
    await bench.fake().script({ path: '/profile', drop: true });
    const failure = await bench.client().getProfile().catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(Error);
    expect((failure as Error).message).toMatch(/^Network error: /);
    expect(classifyError(failure).type).toBe('network');
    expect(bench.clock().waits).toEqual([]);
    expect(await profileRequests()).toHaveLength(1);
  });

  const now = Date.UTC(2024, 0, 15, 9, 30, 0);
  it.each([
    ['whole seconds', '7', 0, 7000],
    ['zero seconds', '0', 1, 0],
    ['no header, first attempt', null, 0, 1000],
    ['no header, second attempt', null, 1, 2000],
    ['a date 10 s ahead', new Date(now + 10_000).toUTCString(), 0, 10_000],
    ['a date far ahead is bounded', new Date(now + 3_600_000).toUTCString(), 0, MAX_RETRY_DATE_WAIT_MS],
    ['a date in the past', new Date(now - 10_000).toUTCString(), 1, 0],
    ['text that is neither', 'soon', 1, 2000],
    ['a fraction is neither, so the back-off counts', '1.5', 0, 1000],
  ])('Retry-After %s', (_name, header, attempt, expected) => {
    expect(retryDelayMs(header, attempt, now)).toBe(expected);
  });
});

describe('token renewal', () => {
  it('a 401 renews once and repeats once with the new token', async () => {
    await bench.fake().script({ path: '/profile', status: 401 });
    await bench.client().getProfile();
    expect(bench.tokens().calls).toHaveLength(1);
    expect((await profileRequests()).map((r) => r.authorization)).toEqual(['Bearer old-token', 'Bearer tok-1']);
    expect(bench.stored.map((s) => s.tokens.accessToken)).toEqual(['tok-1']);
  });

  it('a second 401 right after the renewal is reported, not renewed again', async () => {
    await bench.fake().script({ path: '/profile', status: 401 }, { path: '/profile', status: 401, body: 'no' });
    await expect(bench.client().getProfile()).rejects.toThrow('Gmail API error: 401 no');
    expect(bench.tokens().calls).toHaveLength(1);
    expect(await profileRequests()).toHaveLength(2);
  });

  it('ten overlapping requests on an expired token share one renewal and all use its token', async () => {
    const client = bench.client({ token: { expiresAt: 0 } });
    await Promise.all(Array.from({ length: 10 }, () => client.getProfile()));
    expect(bench.tokens().calls).toHaveLength(1);
    const seen = (await profileRequests()).map((r) => r.authorization);
    expect(seen).toEqual(Array(10).fill('Bearer tok-1'));
  });

  it('a 401 that comes back after another request renewed repeats with that token, renewing no more', async () => {
    await bench.fake().script({ path: '/labels', status: 401 }, { path: '/profile', status: 401 });
    let release!: () => void;
    const held = new Promise<void>((resolve) => (release = resolve));
    let holdNext = true;
    const client = bench.client({
      extra: {
        fetch: async (url, init) => {
          const response = await fetch(url, init);
          if (url.endsWith('/labels') && holdNext) {
            holdNext = false;
            await held;
          }
          return response;
        },
      },
    });
    const late = client.listLabels();
    await client.getProfile();
    release();
    await late;
    expect(bench.tokens().calls).toHaveLength(1);
    expect((await bench.requests()).filter((r) => r.path === '/labels').map((r) => r.authorization)).toEqual([
      'Bearer old-token',
      'Bearer tok-1',
    ]);
  });

  it.each([
    [300, 0],
    [299, 1],
    [-5, 1],
  ])('a token with %i s left is renewed %i times first', async (left, renewals) => {
    await bench.client({ secondsLeft: left }).getProfile();
    expect(bench.tokens().calls).toHaveLength(renewals);
    expect((await profileRequests())[0].authorization).toBe(renewals ? 'Bearer tok-1' : 'Bearer old-token');
  });

  it('a refused renewal fails the waiting requests with its text and keeps the old token', async () => {
    bench.tokens().refusal = { status: 400, body: '{"error":"invalid_grant"}' };
    const client = bench.client({ secondsLeft: 10 });
    const results = await Promise.allSettled([client.getProfile(), client.listLabels()]);
    expect(results.map((r) => (r.status === 'rejected' ? (r.reason as Error).message : 'ok'))).toEqual([
      'Token refresh failed: {"error":"invalid_grant"}',
      'Token refresh failed: {"error":"invalid_grant"}',
    ]);
    expect(client.tokenInfo.accessToken).toBe('old-token');
    expect(bench.stored).toEqual([]);
    expect(await bench.requests()).toEqual([]);
  });

  it('the form carries the refresh token, client id, grant and secret; a rotated refresh token is kept and stored', async () => {
    bench.tokens().rotate = true;
    const client = bench.client({ secondsLeft: 0 });
    await client.getProfile();
    expect(bench.tokens().calls).toEqual([
      { refresh_token: 'rt-1', client_id: 'client-1', grant_type: 'refresh_token', client_secret: 'secret-1' },
    ]);
    expect(client.tokenInfo.refreshToken).toBe('rt-2');
    expect(bench.stored).toEqual([
      {
        tokens: { accessToken: 'tok-1', refreshToken: 'rt-2', expiresAt: Math.floor(bench.clock().nowMs() / 1000) + 3600 },
        rotated: 'rt-2',
      },
    ]);
    // The next renewal presents the rotated token, which the endpoint now wants.
    await client.refreshToken();
    expect(bench.tokens().calls[1].refresh_token).toBe('rt-2');
  });

  it('a token endpoint that cannot be reached fails the request as a network failure', async () => {
    const client = bench.client({ secondsLeft: 0, extra: { tokenEndpoint: 'http://127.0.0.1:9/token' } });
    const failure = await client.getProfile().catch((e: unknown) => e);
    expect(classifyError(failure).type).toBe('network');
    expect(await bench.requests()).toEqual([]);
  });

  it('a renewal answered without an access token is a failure, not a new empty token', async () => {
    bench.tokens().answerWith = { token_type: 'Bearer', expires_in: 3600 };
    const client = bench.client({ secondsLeft: 0 });
    await expect(client.getProfile()).rejects.toThrow('Token refresh failed: the reply holds no access token');
    expect(client.tokenInfo.accessToken).toBe('old-token');
  });
});

describe('requests on the wire', () => {
  it.each([
    ['listThreads without options', (c: GmailClient) => c.listThreads(), 'GET', '/threads', ''],
    [
      'listThreads with a page token and a query',
      (c: GmailClient) => c.listThreads({ q: 'after:2024/1/5', pageToken: 'p2' }),
      'GET',
      '/threads',
      'pageToken=p2&q=after%3A2024%2F1%2F5',
    ],
    [
      'listThreads with every key',
      (c: GmailClient) => c.listThreads({ q: 'x', pageToken: 'p', maxResults: 100, labelIds: ['INBOX', 'UNREAD'] }),
      'GET',
      '/threads',
      'labelIds=INBOX%2CUNREAD&maxResults=100&pageToken=p&q=x',
    ],
    [
      'getHistory with the default types and a page token',
      (c: GmailClient) => c.getHistory('9007199254740993', undefined, 'n1'),
      'GET',
      '/history',
      'startHistoryId=9007199254740993&historyTypes=messageAdded&historyTypes=messageDeleted&historyTypes=labelAdded&historyTypes=labelRemoved&pageToken=n1',
    ],
    ['listDrafts', (c: GmailClient) => c.listDrafts(), 'GET', '/drafts', 'maxResults=500'],
    ['getMessage raw', (c: GmailClient) => c.getMessage('m1', 'raw'), 'GET', '/messages/m1', 'format=raw'],
  ])('%s', async (_name, call, method, path, query) => {
    await call(bench.client()).catch(() => {});
    const [request] = await bench.requests();
    expect([request.method, request.path, request.query]).toEqual([method, path, query]);
  });

  it.each([
    ['modifyThread without adds sends only removeLabelIds', (c: GmailClient) => c.modifyThread('t', undefined, ['INBOX']), '{"removeLabelIds":["INBOX"]}'],
    ['modifyThread with an empty list to remove sends only addLabelIds', (c: GmailClient) => c.modifyThread('t', ['STARRED'], []), '{"addLabelIds":["STARRED"]}'],
    ['createLabel without colour', (c: GmailClient) => c.createLabel('Work'), '{"name":"Work","labelListVisibility":"labelShow","messageListVisibility":"show"}'],
    ['updateLabel with only a name', (c: GmailClient) => c.updateLabel('L1', { name: 'New' }), '{"name":"New"}'],
    ['sendMessage without a thread', (c: GmailClient) => c.sendMessage('UmF3'), '{"raw":"UmF3"}'],
    ['sendMessage in a thread', (c: GmailClient) => c.sendMessage('UmF3', 't9'), '{"raw":"UmF3","threadId":"t9"}'],
    ['insertMessage without labels', (c: GmailClient) => c.insertMessage('UmF3', []), '{"raw":"UmF3"}'],
    ['createDraft in a thread', (c: GmailClient) => c.createDraft('UmF3', 't9'), '{"message":{"raw":"UmF3","threadId":"t9"}}'],
  ])('%s', async (_name, call, body) => {
    await call(bench.client()).catch(() => {});
    const [request] = await bench.requests();
    expect(request.body).toBe(body);
    expect(request.authorization).toBe('Bearer old-token');
  });

  it('a 204 resolves to nothing and a 200 to the parsed reply', async () => {
    await bench.fake().script({ path: '/drafts/d1', status: 204 });
    expect(await bench.client().request('/drafts/d1', { method: 'DELETE' })).toBeUndefined();
    expect(await bench.client().request('/profile')).toMatchObject({ emailAddress: 'me@example.com' });
  });

  it('ids with reserved characters arrive percent-encoded in every path', async () => {
    const id = 'a/b?c';
    const client = bench.client();
    const calls: [string, () => Promise<unknown>, string][] = [
      ['getThread', () => client.getThread(id), '/threads/a%2Fb%3Fc'],
      ['getMessage', () => client.getMessage(id), '/messages/a%2Fb%3Fc'],
      ['modifyThread', () => client.modifyThread(id, ['STARRED']), '/threads/a%2Fb%3Fc/modify'],
      ['deleteThread', () => client.deleteThread(id), '/threads/a%2Fb%3Fc'],
      ['getAttachment', () => client.getAttachment(id, 'x#y'), '/messages/a%2Fb%3Fc/attachments/x%23y'],
      ['updateLabel', () => client.updateLabel(id, { name: 'n' }), '/labels/a%2Fb%3Fc'],
      ['deleteLabel', () => client.deleteLabel(id), '/labels/a%2Fb%3Fc'],
      ['updateDraft', () => client.updateDraft(id, 'UmF3'), '/drafts/a%2Fb%3Fc'],
      ['deleteDraft', () => client.deleteDraft(id), '/drafts/a%2Fb%3Fc'],
    ];
    for (const [, call] of calls) await call().catch(() => {});
    expect((await bench.requests()).map((r) => r.path)).toEqual(calls.map(([, , path]) => path));
  });

  it('deleteThread and deleteLabel make one attempt with the token alone', async () => {
    await bench.fake().script({ path: '/threads/t1', status: 429 }, { path: '/labels/L1', status: 401, body: 'expired' });
    const client = bench.client();
    await expect(client.deleteThread('t1')).rejects.toThrow('Gmail API error: 429');
    await expect(client.deleteLabel('L1')).rejects.toThrow('Gmail API error: 401 expired');
    expect((await bench.requests()).map((r) => [r.method, r.path])).toEqual([
      ['DELETE', '/threads/t1'],
      ['DELETE', '/labels/L1'],
    ]);
    expect(bench.tokens().calls).toEqual([]);
  });
});

describe('where the token may go', () => {
  it.each([
    ['cleartext to the API host', 'http://gmail.googleapis.com/gmail/v1/users/me/profile'],
    ['another host over HTTPS', 'https://evil.example.com/gmail/v1/users/me/profile'],
    ['a look-alike host', 'https://gmail.googleapis.com.evil.example.com/x'],
    ['a user-info prefix', 'https://gmail.googleapis.com@evil.example.com/x'],
    ['another loopback port', 'http://127.0.0.1:9/gmail/v1/users/me/profile'],
  ])('%s is refused before anything is sent', async (_name, address) => {
    const sent: string[] = [];
    const client = bench.client({
      secondsLeft: 0,
      extra: { fetch: async (url) => (sent.push(url), new Response('{}', { status: 200 })) },
    });
    await expect(client.request(address)).rejects.toThrow(/^Refusing to send the account's token to /);
    expect(sent).toEqual([]);
  });

  it('the calendar API host over HTTPS is allowed', async () => {
    const sent: [string, string | null][] = [];
    const client = bench.client({
      extra: {
        fetch: async (url, init) => {
          sent.push([url, new Headers(init.headers).get('Authorization')]);
          return new Response('{}', { status: 200 });
        },
      },
    });
    await client.request('https://www.googleapis.com/calendar/v3/users/me/calendarList');
    expect(sent).toEqual([['https://www.googleapis.com/calendar/v3/users/me/calendarList', 'Bearer old-token']]);
  });

  it.each([
    ['an API base over cleartext', { apiBase: 'http://gmail.googleapis.com/gmail/v1' }, 'Invalid hosted-mail API address: http://gmail.googleapis.com/gmail/v1'],
    ['an API base on another host', { apiBase: 'https://evil.example.com/gmail/v1' }, 'Invalid hosted-mail API address: https://evil.example.com/gmail/v1'],
    ['a token endpoint on another host', { tokenEndpoint: 'https://evil.example.com/token' }, 'Invalid token endpoint: https://evil.example.com/token'],
    ['a token endpoint over cleartext', { tokenEndpoint: 'http://oauth2.googleapis.com/token' }, 'Invalid token endpoint: http://oauth2.googleapis.com/token'],
  ])('a client is not built with %s', (_name, options, text) => {
    expect(() => new GmailClient('a', 'c', { accessToken: 't', refreshToken: 'r', expiresAt: 0 }, null, options)).toThrow(text);
  });
});
