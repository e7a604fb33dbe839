// @vitest-environment jsdom
// Inline images of a message body come from the account's provider and are
// put in place of their "cid:" references; a part that fails to load leaves
// its reference as it was.
import { cleanup, render, waitFor } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { clearAllProviders, setProviderFactory, type EmailProvider } from '../../providers/emailProvider';
import { insertImapAccount } from '../../store/accounts';
import { runMigrations } from '../../store/index';
import { quietLog, useStoreHost } from '../../store/testing/host';
import { MessageBody } from './MessageBody';

useStoreHost();

beforeAll(async () => {
  await runMigrations(quietLog);
  await insertImapAccount({
    id: 'acc', email: 'a@example.org', displayName: null, avatarUrl: null, imapHost: 'h', imapPort: 993,
    imapSecurity: 'tls', smtpHost: 'h', smtpPort: 465, smtpSecurity: 'tls', authMethod: 'password', password: 'p',
    acceptInvalidCerts: false,
  });
});

afterEach(() => {
  cleanup();
  clearAllProviders();
});

describe('inline images', () => {
  it('fetches the referenced parts and writes them as data addresses', async () => {
    const asked: string[] = [];
    setProviderFactory('imap', () => ({
      accountId: 'acc',
      type: 'imap',
      fetchAttachment: async (messageId: string, attachmentId: string) => {
        asked.push(`${messageId}/${attachmentId}`);
        if (attachmentId === '9') throw new Error('BODY[9] not found');
        // base64url, as the providers hand it out.
        return { data: 'R0lG-_8=', size: 5 };
      },
    }) as unknown as EmailProvider);
    render(
      <MessageBody
        html={'<img src="cid:logo@x"><img src="cid:gone@x"><img src="CID:logo@x">'}
        text={null}
        messageId="m1"
        accountId="acc"
        fromAddress="ann@example.org"
        blockImages
        senderAllowlisted={false}
        inlineAttachments={[
          { content_id: 'logo@x', gmail_attachment_id: '1.2', mime_type: 'image/gif' },
          { content_id: 'gone@x', gmail_attachment_id: '9', mime_type: null },
          { content_id: 'unused@x', gmail_attachment_id: null, mime_type: null },
        ]}
      />,
    );
    const frame = () => document.querySelector('iframe[title="Email content"]') as HTMLIFrameElement;
    await waitFor(() => expect(frame().contentDocument!.body.innerHTML).toContain('data:image/gif;base64,R0lG+/8='));
    const sources = Array.from(frame().contentDocument!.querySelectorAll('img')).map((i) => i.getAttribute('src'));
    expect(sources).toEqual(['data:image/gif;base64,R0lG+/8=', 'cid:gone@x', 'data:image/gif;base64,R0lG+/8=']);
    // A part without the provider's id is never asked for.
    expect(asked.sort()).toEqual(['m1/1.2', 'm1/9']);
  });
});
