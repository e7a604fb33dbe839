// The SPF, DKIM and DMARC outcome stored with a message. The hosted-mail
// engine stores its verdict as JSON; the IMAP engine stores the message's
// Authentication-Results header as it came, which is read here by the same
// rules, so that IMAP mail does not lose its badge and its warning.
export interface AuthCheck {
  result: string;
  detail: string | null;
}

export interface AuthResults {
  spf: AuthCheck;
  dkim: AuthCheck;
  dmarc: AuthCheck;
  aggregate: string;
}

function check(value: unknown): AuthCheck {
  if (value === null || typeof value !== 'object') return { result: 'none', detail: null };
  const record = value as Record<string, unknown>;
  return {
    result: typeof record.result === 'string' ? record.result : 'none',
    detail: typeof record.detail === 'string' && record.detail !== '' ? record.detail : null,
  };
}

const unfold = (text: string) => text.replace(/\r?\n[ \t]*/g, ' ');

function methodValues(text: string, method: string): AuthCheck[] {
  const pattern = new RegExp(`${method}\\s*=\\s*(\\w+)(?:\\s*\\(([^)]*)\\))?`, 'gi');
  return [...text.matchAll(pattern)].map((m) => ({ result: m[1].toLowerCase(), detail: m[2]?.trim() || null }));
}

export function aggregateAuthResult(spf: string, dkim: string, dmarc: string): string {
  if (dmarc === 'pass') return 'pass';
  const failed = (r: string) => r === 'fail' || r === 'hardfail';
  if (dmarc === 'fail' || (failed(spf) && failed(dkim))) return 'fail';
  if (spf === 'unknown' && dkim === 'unknown' && dmarc === 'unknown') return 'unknown';
  if (spf === 'pass' && dkim === 'pass' && dmarc === 'unknown') return 'pass';
  return 'warning';
}

// The value of an Authentication-Results header; null when it names none of
// the three methods.
export function parseAuthHeader(header: string): AuthResults | null {
  const text = unfold(header);
  const unknown: AuthCheck = { result: 'unknown', detail: null };
  const spf = methodValues(text, 'spf')[0] ?? unknown;
  const dkims = methodValues(text, 'dkim');
  const dkim = dkims.find((d) => d.result === 'pass') ?? dkims[0] ?? unknown;
  const dmarc = methodValues(text, 'dmarc')[0] ?? unknown;
  if (spf === unknown && dkim === unknown && dmarc === unknown) return null;
  return { spf, dkim, dmarc, aggregate: aggregateAuthResult(spf.result, dkim.result, dmarc.result) };
}

export function parseAuthResults(stored: string | null | undefined): AuthResults | null {
  if (!stored || stored.trim() === '') return null;
  let value: unknown;
  try {
    value = JSON.parse(stored);
  } catch {
    return parseAuthHeader(stored);
  }
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return null;
  const record = value as Record<string, unknown>;
  return {
    spf: check(record.spf),
    dkim: check(record.dkim),
    dmarc: check(record.dmarc),
    aggregate: typeof record.aggregate === 'string' ? record.aggregate : 'unknown',
  };
}

export type AuthTone = 'pass' | 'warning' | 'fail' | 'unknown';

export const AUTH_LABELS: Record<AuthTone, string> = {
  pass: 'Authentication passed',
  warning: 'Authentication warning',
  fail: 'Authentication failed',
  unknown: 'Authentication unknown',
};

export function authTone(aggregate: string): AuthTone {
  return aggregate === 'pass' || aggregate === 'warning' || aggregate === 'fail' ? aggregate : 'unknown';
}

export function authTooltipLines(results: AuthResults): string[] {
  const line = (name: string, c: AuthCheck) => `${name}: ${c.result}${c.detail ? ` (${c.detail})` : ''}`;
  return [line('SPF', results.spf), line('DKIM', results.dkim), line('DMARC', results.dmarc)];
}
