// The builder's messages read back by the native side's MIME parser (GMime):
// appended to the run's Dovecot with imap_append_message, read with
// imap_fetch_message_body and imap_fetch_attachment; and submitted to the
// test SMTP server, whose envelope shows which recipients the native send
// took from the headers.
import { describe, expect, it } from 'vitest';
import {
  imapAppendMessage,
  imapFetchAttachment,
  imapFetchMessageBody,
  smtpSendEmail,
  type ImapConfig,
  type SmtpConfig,
} from '../shell/commands';
import { useStoreHost } from '../store/testing/host';
import { useDovecot } from '../providers/testing/dovecot';
import { useSmtpServer } from '../providers/testing/smtpServer';
import { buildRawEmail, htmlToPlainText, type RawEmailInput } from './mimeBuilder';
import { fixedEnvironment, LAYOUTS, PNG_BASE64 } from './testing/fixtures';

useStoreHost();
const dovecot = useDovecot();
const smtp = useSmtpServer();

const crlf = (t: string) => t.replace(/\r\n|\r|\n/g, '\r\n');
// GMime hands a part's content back with the line break that precedes the
// next boundary, which RFC 2046 counts as the boundary's; one is dropped.
const gmimeBody = (t: string | null) => crlf(t ?? '').replace(/\r\n$/, '');
const b64 = (t: string) => Buffer.from(t.replace(/\s+/g, ''), 'base64').toString('base64');

async function appendAndRead(config: ImapConfig, raw: string) {
  const stored = await imapAppendMessage(config, 'INBOX', raw, null);
  if (!stored) throw new Error('Dovecot did not say where it stored the message');
  return { uid: stored.uid, message: await imapFetchMessageBody(config, 'INBOX', stored.uid) };
}

describe('GMime reads the built messages back', () => {
  it.each(LAYOUTS)('$name', async ({ input }) => {
    const user = dovecot().freshUser('mime');
    const config = dovecot().imapConfig(user, 'secret');
    const raw = buildRawEmail(input, fixedEnvironment());
    const text = Buffer.from(raw, 'base64url').toString('utf8');
    const { uid, message } = await appendAndRead(config, raw);

    expect(message.from_address).toBe(input.from);
    expect(message.subject).toBe(input.subject);
    expect(`<${message.message_id}>`).toBe(/Message-ID: (.*)\r\n/.exec(text)?.[1]);
    expect(message.in_reply_to).toContain('orig.1@example.org');
    expect(message.references).toContain('root.0@example.org');
    expect(message.to_addresses).toContain(input.to[0]!.replace(/.*</, '').replace('>', ''));
    if (input.to[0]!.includes('Zoë')) expect(message.to_addresses).toContain('Zoë Ünal');

    const files = message.attachments.filter((a) => !a.is_inline || !a.content_id);
    const inline = message.attachments.filter((a) => a.content_id && a.mime_type.startsWith('image/'));
    // Each inline part's id is the one the HTML refers to, in order.
    const cids = [...(message.body_html ?? '').matchAll(/src="cid:([^"]+)"/g)].map((m) => m[1]);
    expect(inline.map((a) => a.content_id!.replace(/^<|>$/g, ''))).toEqual(cids);
    for (const part of inline) expect(await imapFetchAttachment(config, 'INBOX', uid, part.part_id)).toBe(b64(PNG_BASE64));

    const html = input.htmlBody.replace(/ src="data:[^"]+"/g, () => ` src="cid:${cids.shift()}"`);
    expect(gmimeBody(message.body_html)).toBe(crlf(html));
    expect(gmimeBody(message.body_text)).toBe(crlf(htmlToPlainText(html)));

    const expected = input.attachments ?? [];
    expect(files.map((a) => a.filename)).toEqual(expected.map((a) => a.filename));
    for (const [i, part] of files.entries()) {
      expect(await imapFetchAttachment(config, 'INBOX', uid, part.part_id)).toBe(b64(expected[i]!.content));
    }
  });
});

describe('header injection through the native send', () => {
  const base: RawEmailInput = { from: 'alice@example.org', to: ['bob@example.org'], subject: 's', htmlBody: '<p>x</p>' };
  const cases: [string, RawEmailInput][] = [
    ['CR LF in the subject', { ...base, subject: 'hi\r\nBcc: x@y' }],
    ['a lone CR in the subject', { ...base, subject: 'hi\rBcc: x@y' }],
    ['a lone LF in the subject', { ...base, subject: 'hi\nBcc: x@y' }],
    ['a To entry', { ...base, to: ['bob@example.org\r\nBcc: x@y'] }],
    ['a Cc entry', { ...base, cc: ['carol@example.org\r\nBcc: x@y'] }],
    ['a file name', { ...base, attachments: [{ filename: 'f\r\nBcc: x@y', mimeType: 'text/plain', content: 'eA==' }] }],
    ['an attachment type', { ...base, attachments: [{ filename: 'f', mimeType: 'text/plain\r\nBcc: x@y', content: 'eA==' }] }],
    ['a data-URL type', { ...base, htmlBody: `<img src="data:image/png\r\nBcc: x@y;base64,${PNG_BASE64}">` }],
  ];

  it.each(cases)('%s does not reach x@y', async (_name, input) => {
    const config: SmtpConfig = {
      host: '127.0.0.1', port: smtp().port, security: 'none', username: 'alice', password: 'secret',
      auth_method: 'password', accept_invalid_certs: false,
    };
    const before = smtp().received().length;
    const subject = `${_name} ${Date.now()}`;
    await smtpSendEmail(config, buildRawEmail({ ...input, subject: input.subject === 's' ? subject : input.subject }));
    const received = smtp().received().slice(before);
    expect(received).toHaveLength(1);
    expect(received[0]!.rcpt_tos.map((r) => r.toLowerCase())).not.toContain('x@y');
    expect(received[0]!.rcpt_tos.length).toBeGreaterThan(0);
  });
});
