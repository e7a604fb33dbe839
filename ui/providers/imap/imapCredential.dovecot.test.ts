// Credentials end to end: the account row in the real store, renewals through
// the native refresh-token grant against a fake token endpoint, and the
// result sent to the run's Dovecot, which checks carol's tokens with the
// bench's introspection endpoint.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { encryptValue, isEncryptedValue } from '../../store/cipher';
import {
  getAccount,
  insertOAuthImapAccount,
  type AccountRow,
} from '../../store/accounts';
import { runMigrations } from '../../store/index';
import { getDb } from '../../store/store';
import { quietLog, useStoreHost } from '../../store/testing/host';
import { useClockForTests } from '../clock';
import { useDovecot } from '../testing/dovecot';
import { ManualClock } from '../testing/manualClock';
import { FakeTokenEndpoint } from '../testing/oauthFakes';
import { addImapAccount } from '../testing/syncFixtures';
import { buildImapConfig, imapTestConnection } from './imapCommands';
import { getImapCredential } from './imapCredential';
import { setTestOnlyTokenUrl } from './oauthProviders';

useStoreHost();
const dovecot = useDovecot();

let endpoint: FakeTokenEndpoint;
let clock: ManualClock;
const undo: (() => void)[] = [];

beforeAll(async () => {
  await runMigrations(quietLog);
});
beforeEach(async () => {
  endpoint = await FakeTokenEndpoint.start();
  undo.push(setTestOnlyTokenUrl(endpoint.url));
  clock = new ManualClock();
  undo.push(useClockForTests(clock));
  await (await getDb()).execute('DELETE FROM accounts');
});
afterEach(async () => {
  while (undo.length > 0) undo.pop()!();
  await endpoint.close();
});
afterAll(async () => {
  await (await getDb()).execute('DELETE FROM accounts');
});

const nowSeconds = () => clock.nowMs() / 1000;

const CONNECTED = /^Connected successfully\. Found \d+ folder\(s\)\.$/;

// carol's account as a sign-in would have left it: the token `accessToken`
// expiring `secondsLeft` from now (none when null), refresh token "rt-1".
async function carol(accessToken: string, secondsLeft: number | null): Promise<AccountRow> {
  await insertOAuthImapAccount({
    id: 'carol-acc',
    email: 'carol@example.org',
    displayName: null,
    avatarUrl: null,
    imapHost: '127.0.0.1',
    imapPort: dovecot().port('none'),
    imapSecurity: 'none',
    smtpHost: '127.0.0.1',
    smtpPort: 1,
    smtpSecurity: 'none',
    imapUsername: 'carol',
    acceptInvalidCerts: false,
    accessToken,
    refreshToken: 'rt-1',
    tokenExpiresAt: secondsLeft === null ? 0 : nowSeconds() + secondsLeft,
    oauthProvider: 'yahoo',
    oauthClientId: 'client-1',
    oauthClientSecret: 'client-secret',
  });
  if (secondsLeft === null) {
    await (await getDb()).execute("UPDATE accounts SET token_expires_at = NULL WHERE id = 'carol-acc'");
  }
  return (await getAccount('carol-acc'))!;
}

const stored = async () =>
  (await (await getDb()).select<Record<string, unknown>>("SELECT * FROM accounts WHERE id = 'carol-acc'"))[0];

// Connects with what the engines would send.
async function signIn(account: AccountRow): Promise<string> {
  return imapTestConnection(buildImapConfig(account, await getImapCredential(account)));
}

describe('XOAUTH2 accounts', () => {
  it('a token with 301 s left is sent as it is, without a token call', async () => {
    const token = await endpoint.issue();
    const account = await carol(token, 301);
    await expect(signIn(account)).resolves.toMatch(CONNECTED);
    expect(endpoint.calls).toEqual([]);
    expect(account.access_token).toBe(token);
  });

  it.each([
    ['300 s left', 300],
    ['an expired token', -10],
    ['no expiry stored', null],
  ])('%s: one token call, the new token stored enciphered and accepted by Dovecot', async (_, secondsLeft) => {
    const old = await endpoint.issue();
    const account = await carol(old, secondsLeft);
    endpoint.expiresIn = 1800;

    const credential = await getImapCredential(account);
    expect(credential).toBe('tok-2');
    expect(endpoint.calls).toEqual([
      { refresh_token: 'rt-1', client_id: 'client-1', grant_type: 'refresh_token', client_secret: 'client-secret' },
    ]);
    // The record and the row both hold the new token and its expiry.
    expect(account).toMatchObject({ access_token: 'tok-2', token_expires_at: nowSeconds() + 1800, refresh_token: 'rt-1' });
    const row = await stored();
    expect(isEncryptedValue(row.access_token as string)).toBe(true);
    expect(row.token_expires_at).toBe(nowSeconds() + 1800);
    const reread = (await getAccount('carol-acc'))!;
    expect(reread).toMatchObject({ access_token: 'tok-2', refresh_token: 'rt-1' });

    await expect(imapTestConnection(buildImapConfig(reread, reread.access_token))).resolves.toMatch(CONNECTED);
    // Fresh now: no second call.
    await getImapCredential(reread);
    expect(endpoint.calls).toHaveLength(1);
  });

  it('a token Dovecot does not know is refused, so the checks above mean something', async () => {
    const account = await carol('never-issued', 3600);
    await expect(signIn(account)).rejects.toMatch(/AUTHENTICATIONFAILED|Authentication failed/i);
  });

  it('a new refresh token in the reply is stored, and the next renewal sends it', async () => {
    endpoint.rotate = true;
    const account = await carol(await endpoint.issue(), 0);
    await expect(signIn(account)).resolves.toMatch(CONNECTED);
    expect(account.refresh_token).toBe('rt-2');
    const row = await stored();
    expect(isEncryptedValue(row.refresh_token as string)).toBe(true);
    expect((await getAccount('carol-acc'))!.refresh_token).toBe('rt-2');

    // Once the new token runs out, the rotated refresh token is the one that
    // works; the old one would be refused by the endpoint.
    clock.advance(3600 * 1000);
    const later = (await getAccount('carol-acc'))!;
    await expect(signIn(later)).resolves.toMatch(CONNECTED);
    expect(endpoint.calls.map((c) => c.refresh_token)).toEqual(['rt-1', 'rt-2']);
    expect((await getAccount('carol-acc'))!.refresh_token).toBe('rt-3');
  });

  it('ten concurrent requests share one token call', async () => {
    await carol(await endpoint.issue(), 10);
    // Each caller with a record of its own, as separate engines would hold.
    const records = await Promise.all(Array.from({ length: 10 }, () => getAccount('carol-acc')));
    const credentials = await Promise.all(records.map((r) => getImapCredential(r!)));
    expect(new Set(credentials)).toEqual(new Set(['tok-2']));
    expect(endpoint.calls).toHaveLength(1);
    expect(records.every((r) => r!.access_token === 'tok-2')).toBe(true);
    await expect(imapTestConnection(buildImapConfig(records[9]!, credentials[9]))).resolves.toMatch(CONNECTED);
  });

  it('a caller holding an outdated record gets the token another renewal stored', async () => {
    await carol(await endpoint.issue(), 0);
    const first = (await getAccount('carol-acc'))!;
    const outdated = (await getAccount('carol-acc'))!;
    expect(await getImapCredential(first)).toBe('tok-2');
    expect(await getImapCredential(outdated)).toBe('tok-2');
    expect(endpoint.calls).toHaveLength(1);
  });

  it('a failing token endpoint passes its text on and nothing is stored', async () => {
    const old = await endpoint.issue();
    const account = await carol(old, 100);
    const before = await stored();
    endpoint.refusal = { status: 400, body: '{"error":"invalid_grant","error_description":"expired"}' };

    await expect(getImapCredential(account)).rejects.toBe(
      'Token refresh failed: {"error":"invalid_grant","error_description":"expired"}',
    );
    expect(await stored()).toEqual(before);
    expect(account).toMatchObject({ access_token: old, token_expires_at: nowSeconds() + 100 });

    // A failed renewal is not kept: the next request asks again.
    endpoint.refusal = null;
    expect(await getImapCredential(account)).toBe('tok-2');
    expect(endpoint.calls).toHaveLength(2);
  });

  it('an endpoint that cannot be reached passes the native text on', async () => {
    const account = await carol(await endpoint.issue(), 0);
    await endpoint.close();
    await expect(getImapCredential(account)).rejects.toMatch(/^Token refresh request failed: /);
    expect(account.access_token).toBe('tok-1');
  });
});

describe('password accounts', () => {
  it('a password account whose row also holds an access token logs in with its password', async () => {
    await addImapAccount(dovecot(), 'alice', dovecot().port('none'), 'alice-acc', 'alice@example.org');
    // Left over from an earlier OAuth sign-in; Dovecot would refuse it as
    // alice's password. bob's token is a real credential of this server.
    await (await getDb()).execute("UPDATE accounts SET access_token = $1, oauth_provider = 'yahoo' WHERE id = 'alice-acc'", [
      await encryptValue('ya29.test-token'),
    ]);
    const account = (await getAccount('alice-acc'))!;
    expect(account.access_token).toBe('ya29.test-token');
    expect(await getImapCredential(account)).toBe('secret');
    await expect(signIn(account)).resolves.toMatch(CONNECTED);
    expect(endpoint.calls).toEqual([]);
  });
});
