// Reading a sender's List-Unsubscribe (RFC 2369) and List-Unsubscribe-Post
// (RFC 8058) values, as the message store keeps them.

export interface UnsubscribeInfo {
  httpUrl: string | null;
  mailtoAddress: string | null;
  hasOneClick: boolean;
}

// The text inside the first <…> that begins with one of the prefixes,
// written exactly so (a scheme in capitals is not taken).
function firstBracketed(header: string, prefixes: readonly string[]): string | null {
  const pattern = /<([^>]*)>/g;
  for (let match = pattern.exec(header); match !== null; match = pattern.exec(header)) {
    const inside = match[1];
    if (prefixes.some((p) => inside.startsWith(p))) return inside;
  }
  return null;
}

export function parseUnsubscribeHeaders(listUnsubscribe: string, listUnsubscribePost: string | null): UnsubscribeInfo {
  const httpUrl = firstBracketed(listUnsubscribe, ['http://', 'https://']);
  const mailto = firstBracketed(listUnsubscribe, ['mailto:']);
  return {
    httpUrl,
    mailtoAddress: mailto === null ? null : mailto.slice('mailto:'.length),
    hasOneClick: (listUnsubscribePost ?? '').toLowerCase().includes('list-unsubscribe=one-click'),
  };
}

export interface UnsubscribeMail {
  recipient: string;
  subject: string;
}

// One plain address: no list, no display name, no percent-encoding (which
// could hide a separator), nothing a header line could be split by.
const SINGLE_ADDRESS = /^[A-Za-z0-9.!#$&'*+/=^_`{|}~-]+@[A-Za-z0-9](?:[A-Za-z0-9.-]*[A-Za-z0-9])?$/;

// The mail that a mailto address (the text after "mailto:") asks for. Throws
// when the recipient is not exactly one address or the subject cannot be
// decoded. Other parameters (to, cc, bcc, body) are not honoured.
export function unsubscribeMail(mailtoAddress: string): UnsubscribeMail {
  const question = mailtoAddress.indexOf('?');
  const recipient = question === -1 ? mailtoAddress : mailtoAddress.slice(0, question);
  if (!SINGLE_ADDRESS.test(recipient)) throw new Error(`unsubscribeMail: not one address: ${recipient}`);
  let subject = 'unsubscribe';
  if (question !== -1) {
    for (const parameter of mailtoAddress.slice(question + 1).split('&')) {
      if (parameter.slice(0, 'subject='.length).toLowerCase() !== 'subject=') continue;
      // decodeURIComponent throws on a broken escape: the method then fails.
      // Line breaks and other control characters would start a header of
      // their own in the message built from it.
      // eslint-disable-next-line no-control-regex
      subject = decodeURIComponent(parameter.slice('subject='.length)).replace(/[\u0000-\u001f\u007f]/g, ' ');
      break;
    }
  }
  return { recipient, subject };
}
