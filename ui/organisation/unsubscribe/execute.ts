// Leaving a mailing list: the one-click request when the sender offers it,
// else a mail to its unsubscribe address, else its page in the browser.
import { nativeFetch } from '../../shell/http';
import { openUrl } from '../../shell/opener';
import { getAccount } from '../../store/accounts';
import { buildRawEmail } from '../../composer/mimeBuilder';
import { getGmailClient } from '../../providers/hosted/gmailClient';
import { parseUnsubscribeHeaders, unsubscribeMail } from './headers';
import { recordUnsubscribeAction, type UnsubscribeMethod } from './records';

export interface UnsubscribeResult {
  method: UnsubscribeMethod;
  success: boolean;
}

const ONE_CLICK_BODY = 'List-Unsubscribe=One-Click';

// The URL comes from a header of the mail: the shell sends it only over https
// to public addresses, and a refusal or time-out throws like any other failure.
async function postOneClick(url: string): Promise<number> {
  const response = await nativeFetch(url, {
    method: 'POST',
    headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
    body: ONE_CLICK_BODY,
    publicOnly: true,
  });
  return response.status;
}

async function sendUnsubscribeMail(accountId: string, mailtoAddress: string): Promise<void> {
  const { recipient, subject } = unsubscribeMail(mailtoAddress);
  const client = await getGmailClient(accountId);
  const account = await getAccount(accountId);
  const raw = buildRawEmail({ from: account?.email ?? '', to: [recipient], subject, htmlBody: 'unsubscribe' });
  await client.sendMessage(raw);
}

// Never rejects for a method that failed; only the final record can.
export async function executeUnsubscribe(
  accountId: string,
  threadId: string,
  fromAddress: string,
  fromName: string | null,
  listUnsubscribe: string | null,
  listUnsubscribePost: string | null,
): Promise<UnsubscribeResult> {
  const header = listUnsubscribe ?? '';
  const info = parseUnsubscribeHeaders(header, listUnsubscribePost);
  let method: UnsubscribeMethod = 'browser';
  let success = false;

  if (info.hasOneClick && info.httpUrl !== null) {
    try {
      const status = await postOneClick(info.httpUrl);
      method = 'http_post';
      success = status >= 200 && status <= 299;
    } catch (error) {
      console.warn('One-click unsubscribe failed, trying fallback:', error);
    }
  }
  if (!success && info.mailtoAddress !== null) {
    try {
      await sendUnsubscribeMail(accountId, info.mailtoAddress);
      method = 'mailto';
      success = true;
    } catch (error) {
      console.warn('Mailto unsubscribe failed, trying fallback:', error);
    }
  }
  if (!success && info.httpUrl !== null) {
    try {
      await openUrl(info.httpUrl);
      method = 'browser';
      success = true;
    } catch (error) {
      console.warn('Browser unsubscribe failed:', error);
    }
  }

  // A missing header is recorded as the empty text: the column holds no NULL.
  const used = info.httpUrl ?? info.mailtoAddress ?? header;
  await recordUnsubscribeAction(accountId, threadId, fromAddress, fromName, method, used, success ? 'unsubscribed' : 'failed');
  return { method, success };
}
