import { existsSync, readFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { join } from 'node:path';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { getSetting } from '../../store/settings';
import { errorBodies, type FakeRoute } from '../testing/aiFake';
import { useAiFixture } from '../testing/fixture';
import {
  AiError,
  MAX_ANSWER_LENGTH,
  createOpenAiProvider,
  getActiveProvider,
  isAiAvailable,
  runAiPrompt,
  runAiPromptAnswer,
  testActiveProviderConnection,
} from '.';
import { testConnection } from '../service';

const fx = useAiFixture();

const KEYS = {
  claude: 'sk-ant-claude-key-1',
  openai: 'sk-openai-key-2',
  copilot: 'ghp_copilot_key_3',
  gemini: 'AIza-gemini-key-4',
};

async function configure(route: FakeRoute, extra: Record<string, string> = {}): Promise<void> {
  if (route === 'ollama') {
    await fx.settings({ ai_provider: 'ollama', ollama_server_url: `${fx.fake().root}///`, ...extra });
  } else {
    await fx.settings({ ai_provider: route, [`${route}_api_key`]: KEYS[route], ...extra });
  }
}

async function failureOf(promise: Promise<unknown>): Promise<AiError> {
  try {
    await promise;
  } catch (e) {
    expect(e).toBeInstanceOf(AiError);
    return e as AiError;
  }
  throw new Error('expected an AiError');
}

const CHAT = (model: string, content: unknown[]) => ({ model, max_tokens: 1024, messages: content });
const SYS_USER = [
  { role: 'system', content: 'SYS' },
  { role: 'user', content: 'USER' },
];

describe('requests to each back end', () => {
  it.each<[FakeRoute, string, Record<string, string>, unknown]>([
    [
      'claude',
      '/v1/messages',
      { 'x-api-key': KEYS.claude, 'anthropic-version': '2023-06-01' },
      { model: 'claude-haiku-4-5-20251001', max_tokens: 1024, system: 'SYS', messages: [{ role: 'user', content: 'USER' }] },
    ],
    ['openai', '/v1/chat/completions', { authorization: `Bearer ${KEYS.openai}` }, CHAT('gpt-4o-mini', SYS_USER)],
    [
      'copilot',
      '/inference/chat/completions',
      { authorization: `Bearer ${KEYS.copilot}`, 'x-github-api-version': '2022-11-28' },
      CHAT('openai/gpt-4o-mini', SYS_USER),
    ],
    [
      'gemini',
      '/v1beta/models/gemini-2.5-flash-preview-05-20:generateContent',
      { 'x-goog-api-key': KEYS.gemini },
      { systemInstruction: { parts: [{ text: 'SYS' }] }, contents: [{ role: 'user', parts: [{ text: 'USER' }] }] },
    ],
    ['ollama', '/v1/chat/completions', { authorization: 'Bearer ollama' }, CHAT('llama3.2', SYS_USER)],
  ])('%s: path, headers and body', async (route, path, headers, body) => {
    await configure(route);
    expect(await runAiPrompt('SYS', 'USER')).toBe(`answer from ${route}`);
    const [request, ...more] = await fx.fake().requests();
    expect(more).toEqual([]);
    expect([request.route, request.method, request.path]).toEqual([route, 'POST', path]);
    for (const [name, value] of Object.entries(headers)) expect(request.headers[name.toLowerCase()]).toBe(value);
    expect(request.headers['content-type']).toBe('application/json');
    expect(request.body).toEqual(body);
    // The key travels in its header only.
    if (route !== 'ollama') expect(request.path).not.toContain(KEYS[route]);
  });

  it.each<[FakeRoute, string, string]>([
    ['claude', 'claude_model', 'claude-opus-4-20250514'],
    ['openai', 'openai_model', 'gpt-4.1'],
    ['copilot', 'copilot_model', 'openai/gpt-4.1-nano'],
    ['ollama', 'ollama_model', 'qwen2.5:7b'],
  ])('%s sends the chosen model', async (route, key, model) => {
    await configure(route, { [key]: model });
    await runAiPrompt('SYS', 'USER');
    expect((await fx.fake().requests())[0].body?.model).toBe(model);
  });

  it('gemini names the chosen model in its path', async () => {
    await configure('gemini', { gemini_model: 'gemini-2.5-pro-preview-05-06' });
    await runAiPrompt('SYS', 'USER');
    expect((await fx.fake().requests())[0].path).toBe('/v1beta/models/gemini-2.5-pro-preview-05-06:generateContent');
  });

  it.each([[null], [''], ['x'], ['Claude']])('ai_provider %j means claude', async (value) => {
    await fx.settings({ ai_provider: value, claude_api_key: KEYS.claude, openai_api_key: KEYS.openai });
    await runAiPrompt('SYS', 'USER');
    expect((await fx.fake().requests()).map((r) => r.route)).toEqual(['claude']);
  });

  it('a changed model makes a new provider at the next request', async () => {
    await configure('openai');
    const first = await getActiveProvider();
    expect(await getActiveProvider()).toBe(first);
    await fx.settings({ openai_model: 'gpt-4o' });
    const second = await getActiveProvider();
    expect(second).not.toBe(first);
    await second.complete({ systemPrompt: 's', userContent: 'u' });
    expect((await fx.fake().requests())[0].body?.model).toBe('gpt-4o');
  });
});

describe('connection tests', () => {
  it.each<[FakeRoute, unknown]>([
    ['claude', { model: 'claude-haiku-4-5-20251001', max_tokens: 10, messages: [{ role: 'user', content: 'Say hi' }] }],
    ['openai', { model: 'gpt-4o-mini', max_tokens: 10, messages: [{ role: 'user', content: 'Say hi' }] }],
    ['copilot', { model: 'openai/gpt-4o-mini', max_tokens: 10, messages: [{ role: 'user', content: 'Say hi' }] }],
    ['gemini', { contents: [{ role: 'user', parts: [{ text: 'Say hi' }] }] }],
    ['ollama', { model: 'llama3.2', max_tokens: 10, messages: [{ role: 'user', content: 'Say hi' }] }],
  ])('%s: a minimal request without a system prompt', async (route, body) => {
    await configure(route);
    expect(await testActiveProviderConnection()).toBe(true);
    expect((await fx.fake().requests()).map((r) => r.body)).toEqual([body]);
  });

  it('a failed answer reads false', async () => {
    await configure('claude');
    for (let i = 0; i < 2; i++)
      await fx.fake().script('claude', { status: 401, body: errorBodies.claude('authentication_error', 'invalid x-api-key') });
    expect(await testActiveProviderConnection()).toBe(false);
    expect(await testConnection()).toBe(false);
  });

  it('without a key, nothing is sent and the service reads false', async () => {
    await fx.settings({ ai_provider: 'gemini' });
    expect((await failureOf(testActiveProviderConnection())).message).toBe('gemini API key not configured');
    expect(await testConnection()).toBe(false);
    expect(await fx.fake().requests()).toEqual([]);
  });
});

describe('failures, each in its service’s own shape', () => {
  it.each<[string, FakeRoute, number, unknown, string, string]>([
    ['claude 401', 'claude', 401, errorBodies.claude('authentication_error', 'invalid x-api-key'), 'AUTH_ERROR', 'Invalid API key'],
    ['openai 401', 'openai', 401, errorBodies.openai('Incorrect API key provided', 'invalid_request_error', 'invalid_api_key'), 'AUTH_ERROR', 'Invalid API key'],
    ['copilot 401', 'copilot', 401, errorBodies.openai('Bad credentials', 'unauthorized', 'unauthorized'), 'AUTH_ERROR', 'Invalid API key'],
    ['gemini 400 API_KEY_INVALID', 'gemini', 400, errorBodies.gemini(400, 'API key not valid. Please pass a valid API key.', 'INVALID_ARGUMENT', 'API_KEY_INVALID'), 'AUTH_ERROR', 'Invalid API key'],
    ['claude 429', 'claude', 429, errorBodies.claude('rate_limit_error', 'Number of requests has exceeded your rate limit'), 'RATE_LIMITED', 'Rate limited — please try again shortly'],
    ['openai 429', 'openai', 429, errorBodies.openai('Rate limit reached for gpt-4o-mini', 'requests', 'rate_limit_exceeded'), 'RATE_LIMITED', 'Rate limited — please try again shortly'],
    ['gemini 429', 'gemini', 429, errorBodies.gemini(429, 'Resource has been exhausted', 'RESOURCE_EXHAUSTED'), 'RATE_LIMITED', 'Rate limited — please try again shortly'],
    ['ollama 429', 'ollama', 429, errorBodies.openai('too many requests', 'rate', null), 'RATE_LIMITED', 'Rate limited — please try again shortly'],
    ['openai 500 about generating', 'openai', 500, errorBodies.openai('Failed to generate content', 'server_error', null), 'NETWORK_ERROR', 'HTTP 500: Failed to generate content'],
    ['gemini 500 about generating', 'gemini', 500, errorBodies.gemini(500, 'Failed to generate content', 'INTERNAL'), 'NETWORK_ERROR', 'HTTP 500: Failed to generate content'],
    ['claude 529 overloaded', 'claude', 529, errorBodies.claude('overloaded_error', 'Overloaded'), 'NETWORK_ERROR', 'HTTP 529: Overloaded'],
    ['ollama 404 unknown model', 'ollama', 404, errorBodies.openai('model "llama3.2" not found, try pulling it first', 'api_error', null), 'NETWORK_ERROR', 'HTTP 404: model "llama3.2" not found, try pulling it first'],
    ['a body that is not JSON', 'copilot', 502, '<html>Bad gateway</html>', 'NETWORK_ERROR', 'HTTP 502: <html>Bad gateway</html>'],
  ])('%s', async (_, route, status, body, code, message) => {
    await configure(route);
    await fx.fake().script(route, { status, body });
    const error = await failureOf(runAiPrompt('SYS', 'USER'));
    expect([error.code, error.message]).toEqual([code, message]);
  });

  it('a back end without its key: NOT_CONFIGURED and no request', async () => {
    await fx.settings({ ai_provider: 'openai', openai_api_key: '' });
    const error = await failureOf(runAiPrompt('SYS', 'USER'));
    expect([error.code, error.message]).toEqual(['NOT_CONFIGURED', 'openai API key not configured']);
    expect(await fx.fake().requests()).toEqual([]);
  });

  it('an answer later than the limit is abandoned with the time-out error', async () => {
    await fx.fake().script('openai', { delayMs: 5000 });
    const provider = createOpenAiProvider(KEYS.openai, 'gpt-4o-mini', { base: `${fx.fake().root}/openai`, timeLimitMs: 200 });
    const error = await failureOf(provider.complete({ systemPrompt: 's', userContent: 'u' }));
    expect([error.code, error.message]).toEqual(['NETWORK_ERROR', 'AI request timed out after 60 seconds']);
  });

  it('a closed port is a network error', async () => {
    const port = await new Promise<number>((resolve) => {
      const probe = createServer().listen(0, '127.0.0.1', () => {
        const { port } = probe.address() as { port: number };
        probe.close(() => resolve(port));
      });
    });
    await fx.settings({ ai_provider: 'ollama', ollama_server_url: `http://127.0.0.1:${port}` });
    const error = await failureOf(runAiPrompt('SYS', 'USER'));
    expect(error.code).toBe('NETWORK_ERROR');
    expect(error.message).not.toBe('');
  });
});

describe('the master switch', () => {
  it('ai_enabled "false" sends nothing through the prompt path or the connection tests', async () => {
    await configure('claude', { ai_enabled: 'false' });
    for (const attempt of [runAiPrompt('SYS', 'USER'), testActiveProviderConnection()]) {
      const error = await failureOf(attempt);
      expect([error.code, error.message]).toEqual(['NOT_CONFIGURED', 'AI assistant is disabled']);
    }
    expect(await testConnection()).toBe(false);
    expect(await fx.fake().requests()).toEqual([]);
  });

  it.each<[string, Record<string, string>, boolean]>([
    ['claude with a key', { claude_api_key: 'k' }, true],
    ['claude without a key', {}, false],
    ['claude with a key, switched off', { claude_api_key: 'k', ai_enabled: 'false' }, false],
    ['openai with only the claude key', { ai_provider: 'openai', claude_api_key: 'k' }, false],
    ['ollama without an address row', { ai_provider: 'ollama' }, false],
    ['ollama with an address', { ai_provider: 'ollama', ollama_server_url: 'http://localhost:11434' }, true],
  ])('isAiAvailable: %s', async (_, settings, expected) => {
    await fx.settings(settings);
    expect(await isAiAvailable()).toBe(expected);
    expect(await fx.fake().requests()).toEqual([]);
  });
});

describe('the key stays secret', () => {
  afterEach(() => vi.restoreAllMocks());

  it('is stored enciphered and appears in no log, output or error text after a 401 and a 500', async () => {
    const key = 'sk-secret-leak-check-7f3a9c';
    const printed: string[] = [];
    for (const method of ['log', 'info', 'warn', 'error', 'debug'] as const) {
      vi.spyOn(console, method).mockImplementation((...args: unknown[]) => {
        printed.push(args.map(String).join(' '));
      });
    }
    await fx.settings({ ai_provider: 'openai', openai_api_key: key });
    await fx.fake().script('openai', { status: 401, body: errorBodies.openai(`Incorrect API key provided: ${key}`, 'invalid_request_error', 'invalid_api_key') });
    await fx.fake().script('openai', { status: 500, body: errorBodies.openai(`upstream refused ${key}`, 'server_error', null) });
    const errors = [await failureOf(runAiPrompt('SYS', 'USER')), await failureOf(runAiPrompt('SYS', 'USER'))];
    expect(errors.map((e) => e.code)).toEqual(['AUTH_ERROR', 'NETWORK_ERROR']);
    expect(errors[1].message).toBe('HTTP 500: upstream refused ***');
    // The request did carry it, so its absence below means something.
    expect((await fx.fake().requests())[0].headers.authorization).toBe(`Bearer ${key}`);

    const stored = await getSetting('openai_api_key');
    expect(stored).not.toBeNull();
    expect(stored).not.toContain(key);
    const { stdout, stderr } = fx.host().output();
    expect(stdout).not.toContain(key);
    expect(stderr).not.toContain(key);
    const logFile = join(fx.dataHome, 'com.orvalix.orvalix', 'logs', 'Orvalix.log');
    expect(existsSync(logFile)).toBe(true);
    expect(readFileSync(logFile, 'utf8')).not.toContain(key);
    expect(printed.join('\n')).not.toContain(key);
  });
});

describe('an answer far longer than any feature uses', () => {
  it.each<[FakeRoute, (text: string) => unknown]>([
    ['claude', (text) => ({ content: [{ type: 'text', text }], stop_reason: 'end_turn' })],
    ['openai', (text) => ({ choices: [{ message: { content: text }, finish_reason: 'stop' }] })],
  ])('%s: is cut to the bound and marked cut short', async (route, body) => {
    await configure(route);
    // Scaled down from a 60 MiB answer; a surrogate pair straddles the cut.
    const text = 'a'.repeat(MAX_ANSWER_LENGTH - 1) + '😀' + 'b'.repeat(4 << 20);
    await fx.fake().script(route, { body: body(text) });
    const answer = await runAiPromptAnswer('SYS', 'USER');
    expect(answer).toEqual({ text: 'a'.repeat(MAX_ANSWER_LENGTH - 1), cutShort: true });
    await fx.fake().script(route, { body: body('short') });
    expect(await runAiPromptAnswer('SYS', 'USER')).toEqual({ text: 'short', cutShort: false });
  });
});
