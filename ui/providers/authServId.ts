// Whose verdict an Authentication-Results header is. Anybody on the road, the
// sender first, can write such a header; only the one the account's own
// receiving server added means anything. That is the topmost one, and only
// when it names that server (RFC 8601's authserv-id). Pure.

// The hosted provider writes its verdicts under this id.
export const HOSTED_AUTHSERV_IDS: readonly string[] = ['mx.google.com'];

// IMAP hosts of the hosted provider, whose receiving servers use its id.
const HOSTED_SITES: readonly string[] = ['gmail.com', 'googlemail.com'];

const COMMENT = /\([^()]*\)/g;

// The authserv-id of a header value: the first token, before the first ";"
// (comments and an ARC instance tag "i=1;" left out); null when there is none.
export function authServId(header: string): string | null {
  let text = header.replace(/\r?\n[ \t]*/g, ' ').replace(COMMENT, ' ').trim();
  const instance = /^i\s*=\s*\d+\s*;/i.exec(text);
  if (instance) text = text.slice(instance[0].length).trim();
  const id = /^([^\s;]+)/.exec(text)?.[1] ?? null;
  if (id === null || id.includes('=')) return null;
  return id.toLowerCase().replace(/\.$/, '');
}

const isIpAddress = (host: string) => /^[\d.]+$/.test(host) || host.includes(':');

// The domain an IMAP host's mail servers share: the host without its first
// label (imap.example.com gives example.com), the host itself when that
// would leave a single label or it is an address.
function siteOf(host: string): string {
  const labels = host.split('.');
  if (isIpAddress(host) || labels.length <= 2) return host;
  return labels.slice(1).join('.');
}

// The authserv-ids an IMAP account's server may write under.
export function imapServerTrusts(id: string, imapHost: string): boolean {
  const host = imapHost.trim().toLowerCase().replace(/\.$/, '');
  if (host === '') return false;
  if (id === host) return true;
  const site = siteOf(host);
  if (!isIpAddress(host) && (id === site || id.endsWith(`.${site}`))) return true;
  return HOSTED_SITES.includes(site) && HOSTED_AUTHSERV_IDS.includes(id);
}

// The header when its authserv-id passes `trusts`, else null.
export function trustedAuthHeader(header: string | null, trusts: (id: string) => boolean): string | null {
  if (header === null) return null;
  const id = authServId(header);
  return id !== null && trusts(id) ? header : null;
}

export const hostedProviderTrusts = (id: string): boolean => HOSTED_AUTHSERV_IDS.includes(id);
