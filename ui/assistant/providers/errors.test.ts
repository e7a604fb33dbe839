import { describe, expect, it } from 'vitest';
import { AiError, AiHttpFailure, toAiError, type AiErrorCode } from './errors';
import { readErrorBody } from './transport';

describe('toAiError', () => {
  it.each<[string, unknown, AiErrorCode, string]>([
    ['a 401 answer', new AiHttpFailure(401, 'invalid x-api-key', ['authentication_error']), 'AUTH_ERROR', 'Invalid API key'],
    ['a Gemini bad key, which comes as 400', new AiHttpFailure(400, 'API key not valid.', ['INVALID_ARGUMENT', 'API_KEY_INVALID']), 'AUTH_ERROR', 'Invalid API key'],
    ['a 429 answer', new AiHttpFailure(429, 'slow down', ['rate_limit_error']), 'RATE_LIMITED', 'Rate limited — please try again shortly'],
    ['a 500 whose text holds "generate"', new AiHttpFailure(500, 'Failed to generate content', ['server_error']), 'NETWORK_ERROR', 'HTTP 500: Failed to generate content'],
    ['a 400 whose text says "authentication"', new AiHttpFailure(400, 'authentication header malformed', []), 'NETWORK_ERROR', 'HTTP 400: authentication header malformed'],
    ['a 503 without a text', new AiHttpFailure(503, '', []), 'NETWORK_ERROR', 'HTTP 503'],
    ['a transport text naming 401', new Error('proxy said 401'), 'AUTH_ERROR', 'Invalid API key'],
    ['a transport text saying Authentication', 'Authentication required by proxy', 'AUTH_ERROR', 'Invalid API key'],
    ['a transport text with "Rate limit"', new Error('Rate limit at the proxy'), 'RATE_LIMITED', 'Rate limited — please try again shortly'],
    ['a transport text with "generate" only', new Error('could not generate request'), 'NETWORK_ERROR', 'could not generate request'],
    ['a refused connection', "Couldn't connect to server", 'NETWORK_ERROR', "Couldn't connect to server"],
  ])('%s', (_, failure, code, message) => {
    const error = toAiError(failure);
    expect(error).toBeInstanceOf(AiError);
    expect(error.name).toBe('AiError');
    expect([error.code, error.message]).toEqual([code, message]);
  });

  it('passes an AiError on unchanged', () => {
    const original = new AiError('NOT_CONFIGURED', 'claude API key not configured');
    expect(toAiError(original)).toBe(original);
  });
});

describe('readErrorBody', () => {
  it.each<[string, string, string]>([
    ['a service message', JSON.stringify({ error: { message: 'bad key', type: 't' } }), 'bad key'],
    ['a huge service message, cut', JSON.stringify({ error: { message: 'm'.repeat(1 << 20) } }), 'm'.repeat(300)],
    ['a huge error text, cut', JSON.stringify({ error: 'e'.repeat(1 << 20) }), 'e'.repeat(300)],
    ['a body that is no JSON', ` ${'x'.repeat(1000)}`, 'x'.repeat(300)],
  ])('%s', (_, body, message) => expect(readErrorBody(body).message).toBe(message));
});
