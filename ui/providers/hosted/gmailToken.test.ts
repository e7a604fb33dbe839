// The refresh-token grant against the fake token endpoint.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import * as accountsSide from '../../accounts/gmailOAuth';
import { FakeTokenEndpoint } from '../testing/oauthFakes';
import { refreshGmailToken } from './gmailToken';

let endpoint: FakeTokenEndpoint;

beforeEach(async () => {
  endpoint = await FakeTokenEndpoint.start();
});

afterEach(async () => {
  await endpoint.close();
});

describe('refreshGmailToken', () => {
  it.each([
    ['with a secret', 'shh', { refresh_token: 'rt-1', client_id: 'cid', grant_type: 'refresh_token', client_secret: 'shh' }],
    ['with an empty secret', '', { refresh_token: 'rt-1', client_id: 'cid', grant_type: 'refresh_token' }],
    ['without a secret', null, { refresh_token: 'rt-1', client_id: 'cid', grant_type: 'refresh_token' }],
  ])('posts the form %s, no scope', async (_name, secret, form) => {
    const reply = await refreshGmailToken('rt-1', 'cid', secret, endpoint.url);
    expect(endpoint.calls).toEqual([form]);
    expect(reply).toMatchObject({ access_token: 'tok-1', expires_in: 3600 });
  });

  it('returns a reply without a refresh token as it came', async () => {
    endpoint.answerWith = { access_token: 'a', expires_in: 10 };
    expect(await refreshGmailToken('rt-1', 'cid', null, endpoint.url)).toEqual({ access_token: 'a', expires_in: 10 });
  });

  it('a refusal fails with the body of the answer', async () => {
    endpoint.refusal = { status: 401, body: '{"error":"invalid_client"}' };
    await expect(refreshGmailToken('rt-1', 'cid', null, endpoint.url)).rejects.toThrow(
      'Token refresh failed: {"error":"invalid_client"}',
    );
  });

  it('is the one the accounts screens use, with the shared whole-second clock', () => {
    expect(accountsSide.refreshGmailToken).toBe(refreshGmailToken);
    expect(accountsSide.GOOGLE_TOKEN_ENDPOINT).toBe('https://oauth2.googleapis.com/token');
    expect(Number.isInteger(accountsSide.nowSeconds())).toBe(true);
  });
});
