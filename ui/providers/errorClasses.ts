// Which failures of a mail action may pass if tried again, and the short
// sentence the status line shows for a failed synchronisation. Pure.

export type ErrorType = 'auth' | 'quota' | 'server' | 'network' | 'permanent';

export interface ClassifiedError {
  type: ErrorType;
  isRetryable: boolean;
  // The error's text as it came, not lower-cased.
  message: string;
}

// "connection" stands for the native side's lost and closed connections
// ("UID COPY failed: connection lost"), which pass once the server is back.
export const NETWORK_ERROR_PATTERNS: readonly string[] = [
  'failed to fetch',
  'network',
  'timeout',
  'timed out',
  'econnrefused',
  'connection refused',
  'econnreset',
  'enotfound',
  'dns',
  'socket hang up',
  'socket',
  'aborted',
  'network error',
  'net::err',
  'tcp connect',
  'tls handshake',
  'connection',
];

export const AUTH_ERROR_PATTERNS: readonly string[] = [
  'authentication failed',
  'login failed',
  'invalid credentials',
  'login denied',
  'authenticate failed',
];

// The native side ends a step with "{step} failed: connection lost" when the
// stream broke before the server answered. Such a step may be the login, whose
// name reads like a refusal of the credentials ("Login failed: …"), yet no
// server refused anything: the action waits for the connection like any other.
const TRANSPORT_CAUSE = /failed: connection lost$/;

export function errorText(error: unknown): string {
  if (error === null || error === undefined) return 'Unknown error';
  if (error instanceof Error) return error.message;
  if (typeof error === 'object' && typeof (error as { message?: unknown }).message === 'string') {
    return (error as { message: string }).message;
  }
  return String(error);
}

// Only the hosted-mail client's own texts carry an HTTP status, and always at
// their start. A number elsewhere is the server's data: "Message UID 403 not
// found" is no refusal of the credentials, "uids=500,501" no server fault.
const HOSTED_STATUS = /^gmail api error: (\d{3})(?!\d)/;

const ofStatus = (status: number, message: string): ClassifiedError | null => {
  if (status === 401 || status === 403) return { type: 'auth', isRetryable: false, message };
  if (status === 429) return { type: 'quota', isRetryable: true, message };
  if (status >= 500 && status <= 599) return { type: 'server', isRetryable: true, message };
  return null;
};

export function classifyError(error: unknown): ClassifiedError {
  const message = errorText(error);
  const lower = message.toLowerCase();
  const leading = HOSTED_STATUS.exec(lower);
  if (leading) {
    const byText = ofStatus(Number(leading[1]), message);
    if (byText) return byText;
  }
  if (TRANSPORT_CAUSE.test(lower)) return { type: 'network', isRetryable: true, message };
  if (AUTH_ERROR_PATTERNS.some((p) => lower.includes(p))) return { type: 'auth', isRetryable: false, message };
  if (NETWORK_ERROR_PATTERNS.some((p) => lower.includes(p))) return { type: 'network', isRetryable: true, message };
  if (typeof error === 'object' && error !== null && 'status' in error) {
    const status = Number((error as { status: unknown }).status);
    const byField = Number.isInteger(status) ? ofStatus(status, message) : null;
    if (byField) return byField;
  }
  return { type: 'permanent', isRetryable: false, message };
}

const FRIENDLY: readonly (readonly [patterns: readonly string[], sentence: string])[] = [
  [AUTH_ERROR_PATTERNS, 'Authentication failed \u2014 check your password'],
  [['timed out', 'timeout'], 'Connection timed out \u2014 check your internet or server settings'],
  [['tls', 'ssl', 'certificate'], 'Secure connection failed \u2014 check security settings'],
  [['econnrefused', 'connection refused'], 'Could not reach mail server \u2014 check address and port'],
  [['dns', 'enotfound', 'server not found'], 'Server not found \u2014 check hostname'],
];

export const FRIENDLY_MAX_LENGTH = 100;

export function friendlyConnectionError(text: string): string {
  const lower = text.toLowerCase();
  // A lost connection keeps its own words: the login's name in it is no refusal.
  if (!TRANSPORT_CAUSE.test(lower)) {
    for (const [patterns, sentence] of FRIENDLY) {
      if (patterns.some((p) => lower.includes(p))) return sentence;
    }
  }
  // Cut by code points, so a character outside the basic plane is never
  // split into half a pair.
  const chars = Array.from(text);
  return chars.length > FRIENDLY_MAX_LENGTH ? `${chars.slice(0, FRIENDLY_MAX_LENGTH).join('')}\u2026` : text;
}
