import { describe, expect, it } from 'vitest';
import { classifyError, friendlyConnectionError, type ErrorType } from './errorClasses';

const withStatus = (message: string, status: unknown) => Object.assign(new Error(message), { status });

describe('classifyError', () => {
  it.each<[name: string, error: unknown, type: ErrorType, message: string]>([
    ['hosted 429', new Error('Gmail API error: 429 {"error":"rate"}'), 'quota', 'Gmail API error: 429 {"error":"rate"}'],
    ['hosted 401', 'Gmail API error: 401 Unauthorized', 'auth', 'Gmail API error: 401 Unauthorized'],
    ['hosted 403', 'Gmail API error: 403 forbidden', 'auth', 'Gmail API error: 403 forbidden'],
    ['hosted 500', 'Gmail API error: 500 oops', 'server', 'Gmail API error: 500 oops'],
    ['hosted 599', 'Gmail API error: 599 x', 'server', 'Gmail API error: 599 x'],
    ['hosted 404 without a phrase', 'Gmail API error: 404 Not Found', 'permanent', 'Gmail API error: 404 Not Found'],
    ['hosted status wins over a network phrase', 'Gmail API error: 503 upstream timeout', 'server', 'Gmail API error: 503 upstream timeout'],
    ['hosted four digits are no status', 'Gmail API error: 5000 odd', 'permanent', 'Gmail API error: 5000 odd'],
    ['a UID that looks like a status', 'Message UID 403 not found', 'permanent', 'Message UID 403 not found'],
    ['a UID list that looks like a status', 'uids=500,501 refused', 'permanent', 'uids=500,501 refused'],
    ['status not at the start', 'proxy said 503', 'permanent', 'proxy said 503'],
    ['lost connection', 'UID COPY failed: connection lost', 'network', 'UID COPY failed: connection lost'],
    ['closed connection', 'Connection closed', 'network', 'Connection closed'],
    ['native time limit', 'SELECT timed out after 30s — check your server settings or network connection', 'network', 'SELECT timed out after 30s — check your server settings or network connection'],
    ['refused connection', 'connect: ECONNREFUSED 127.0.0.1:1', 'network', 'connect: ECONNREFUSED 127.0.0.1:1'],
    ['fetch failure', new TypeError('Failed to fetch'), 'network', 'Failed to fetch'],
    ['auth phrase over network phrase', 'LOGIN failed: Authentication failed (connection kept)', 'auth', 'LOGIN failed: Authentication failed (connection kept)'],
    ['a connection lost during the login', 'Login failed: connection lost', 'network', 'Login failed: connection lost'],
    ['a refused login that mentions the connection', 'Login failed: NO [AUTHENTICATIONFAILED] connection lost?', 'auth', 'Login failed: NO [AUTHENTICATIONFAILED] connection lost?'],
    ['login denied', 'Login denied by policy', 'auth', 'Login denied by policy'],
    ['status field 503', withStatus('upstream said no', 503), 'server', 'upstream said no'],
    ['status field 429', withStatus('slow down', 429), 'quota', 'slow down'],
    ['status field 401', { message: 'no', status: 401 }, 'auth', 'no'],
    ['status field 404', withStatus('gone', 404), 'permanent', 'gone'],
    ['a missing folder', 'UID COPY failed: no response: code: Some(TryCreate), info: Some("Mailbox doesn\'t exist: Nope")', 'permanent', 'UID COPY failed: no response: code: Some(TryCreate), info: Some("Mailbox doesn\'t exist: Nope")'],
    ['a send the server may have taken', 'The server did not confirm delivery; check Sent before sending again', 'permanent', 'The server did not confirm delivery; check Sent before sending again'],
    ['absent', undefined, 'permanent', 'Unknown error'],
    ['null', null, 'permanent', 'Unknown error'],
    ['a number', 42, 'permanent', '42'],
  ])('%s', (_name, error, type, message) => {
    const classified = classifyError(error);
    expect(classified).toEqual({ type, isRetryable: ['quota', 'server', 'network'].includes(type), message });
  });
});

describe('friendlyConnectionError', () => {
  const long = 'x'.repeat(150);
  it.each<[name: string, text: string, sentence: string]>([
    ['auth', 'LOGIN failed: [AUTHENTICATIONFAILED] Authentication failed.', 'Authentication failed — check your password'],
    ['auth wins over a time limit', 'login failed after timeout', 'Authentication failed — check your password'],
    ['a connection lost during the login is no refusal', 'Login failed: connection lost', 'Login failed: connection lost'],
    ['time limit', 'LOGIN timed out after 30s — check your server settings or network connection', 'Connection timed out — check your internet or server settings'],
    ['timeout', 'read timeout', 'Connection timed out — check your internet or server settings'],
    ['tls', 'TLS handshake failed: certificate verify failed', 'Secure connection failed — check security settings'],
    ['ssl', 'SSL routines', 'Secure connection failed — check security settings'],
    ['refused', 'connect failed: Connection refused', 'Could not reach mail server — check address and port'],
    ['econnrefused', 'ECONNREFUSED', 'Could not reach mail server — check address and port'],
    ['dns', 'DNS lookup of imap.example failed', 'Server not found — check hostname'],
    ['server not found', 'Server not found', 'Server not found — check hostname'],
    ['short text unchanged', 'Account not found', 'Account not found'],
    ['exactly 100 characters unchanged', 'y'.repeat(100), 'y'.repeat(100)],
    ['long text cut to 100 and an ellipsis', long, `${'x'.repeat(100)}…`],
  ])('%s', (_name, text, sentence) => {
    expect(friendlyConnectionError(text)).toBe(sentence);
  });

  it('cuts a long text by characters, never inside a surrogate pair', () => {
    const text = `${'a'.repeat(99)}😀${'b'.repeat(10)}`;
    expect(friendlyConnectionError(text)).toBe(`${'a'.repeat(99)}😀…`);
  });
});
