// "mailto:" addresses read into the composer's fields.
export const MAILTO_PREFIX = 'mailto:';

export interface MailtoFields {
  to: string[];
  cc: string[];
  bcc: string[];
  subject: string;
  body: string;
}

const addressList = (text: string) =>
  text
    .split(',')
    .map((a) => a.trim())
    .filter((a) => a !== '');

// The prefix is compared exactly. An invalid percent escape in the address
// part throws (URIError), so the caller can refuse that one address.
export function parseMailtoUrl(url: string): MailtoFields {
  const fields: MailtoFields = { to: [], cc: [], bcc: [], subject: '', body: '' };
  if (!url.startsWith(MAILTO_PREFIX)) return fields;
  const rest = url.slice(MAILTO_PREFIX.length);
  const mark = rest.indexOf('?');
  const addressPart = mark < 0 ? rest : rest.slice(0, mark);
  const query = mark < 0 ? '' : rest.slice(mark + 1);
  if (addressPart !== '') fields.to = addressList(decodeURIComponent(addressPart));
  if (query !== '') {
    const params = new URLSearchParams(query);
    const first = (key: string) => params.get(key) ?? '';
    fields.to.push(...addressList(first('to')));
    fields.cc = addressList(first('cc'));
    fields.bcc = addressList(first('bcc'));
    if (first('subject') !== '') fields.subject = first('subject');
    if (first('body') !== '') fields.body = first('body');
  }
  return fields;
}

export function escapeHtml(text: string): string {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

export function mailtoBodyHtml(body: string): string {
  return body === '' ? '' : `<p>${escapeHtml(body)}</p>`;
}
