// @vitest-environment jsdom
// Whose Authentication-Results verdict the badge and the warning show: the
// header the native parser hands over (the topmost of the block) passes into
// the store only when the account's own server wrote it.
import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';

import type { ImapMessage } from '../../providers/imap/imapCommands';
import { toParsedImapMessage } from '../../providers/imap/imapSync';
import { AuthResultsBadge } from './AuthResultsBadge';
import { AuthWarningBanner } from './AuthWarningBanner';

afterEach(cleanup);

const message = (auth: string): ImapMessage => ({
  uid: 1,
  folder: 'INBOX',
  message_id: 'm@x',
  in_reply_to: null,
  references: null,
  from_address: 'boss@bank.example',
  from_name: null,
  to_addresses: 'me@example.com',
  cc_addresses: null,
  bcc_addresses: null,
  reply_to: null,
  subject: 'Hi',
  date: 1_700_000_000,
  is_read: false,
  is_starred: false,
  is_draft: false,
  body_html: null,
  body_text: 'x',
  snippet: null,
  raw_size: 1,
  list_unsubscribe: null,
  list_unsubscribe_post: null,
  auth_results: auth,
  attachments: [],
});

function shown(host: string, header: string) {
  const { authResults } = toParsedImapMessage(message(header), 'acc', 'INBOX', host).parsed;
  render(
    <>
      <AuthResultsBadge authResults={authResults} />
      <AuthWarningBanner authResults={authResults} senderAddress="boss@bank.example" onDismiss={() => {}} />
    </>,
  );
  return {
    badge: screen.queryByRole('img')?.getAttribute('aria-label') ?? null,
    warning: screen.queryByRole('alert') !== null,
  };
}

describe('the authentication badge of an IMAP message', () => {
  it.each([
    ['the own server\'s pass', 'imap.example.com', 'mx.example.com;\r\n dkim=pass; spf=pass; dmarc=pass', 'Authentication passed', false],
    ['the own server\'s failure', 'imap.example.com', 'example.com; spf=fail smtp.mailfrom=bank.example; dkim=fail; dmarc=fail', 'Authentication failed', true],
    ['a server named as the host', '127.0.0.1', '127.0.0.1; dmarc=pass', 'Authentication passed', false],
    ['the hosted provider behind its IMAP host', 'imap.gmail.com', 'mx.google.com; dmarc=pass (p=REJECT)', 'Authentication passed', false],
    ['a sender\'s own verdict', 'imap.example.com', 'attacker.test; dmarc=pass', null, false],
    ['a look-alike ending', 'imap.example.com', 'mx.example.com.attacker.test; dmarc=pass', null, false],
    ['a look-alike without the dot', 'imap.example.com', 'notexample.com; dmarc=pass', null, false],
    ['no authserv-id at all', 'imap.example.com', 'dmarc=pass', null, false],
    ['the provider\'s id on another host', 'imap.example.com', 'mx.google.com; dmarc=pass', null, false],
    ['an address host trusts no neighbour', '10.0.0.5', '10.0.0.6; dmarc=pass', null, false],
  ])('%s', (_name, host, header, badge, warning) => {
    expect(shown(host, header)).toEqual({ badge, warning });
  });
});
