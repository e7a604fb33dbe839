// One thin adapter per back end over the shared request path. A client is
// the service's address with its headers; an adapter pairs a client with a
// model.
import { cutUnits } from '../format';
import { createHttpClient, type HttpClient } from './transport';

export interface AiRequest {
  systemPrompt: string;
  userContent: string;
  // 1024 when absent; the Gemini adapter sends no limit.
  maxTokens?: number;
}

// The text of an answer, and whether the back end stopped it at the output
// limit (the text is then a fragment).
export interface AiAnswer {
  text: string;
  cutShort: boolean;
}

export interface AiProvider {
  complete(request: AiRequest): Promise<string>;
  answer(request: AiRequest): Promise<AiAnswer>;
  // True when a minimal request succeeds; never raises.
  testConnection(): Promise<boolean>;
}

export const DEFAULT_MAX_TOKENS = 1024;
const TEST_MAX_TOKENS = 10;
const TEST_PROMPT = 'Say hi';

// The services' public API hosts.
export const DEFAULT_AI_BASES = {
  claude: 'https://api.anthropic.com',
  openai: 'https://api.openai.com',
  gemini: 'https://generativelanguage.googleapis.com',
  copilot: 'https://models.github.ai',
} as const;

// The local server checks no key, but OpenAI-compatible servers expect the header.
export const OLLAMA_PLACEHOLDER_KEY = 'ollama';

export interface ClientOptions {
  base?: string;
  timeLimitMs?: number;
}

export function createClaudeClient(apiKey: string, options: ClientOptions = {}): HttpClient {
  return createHttpClient({
    base: options.base ?? DEFAULT_AI_BASES.claude,
    headers: { 'x-api-key': apiKey, 'anthropic-version': '2023-06-01' },
    secret: apiKey,
    timeLimitMs: options.timeLimitMs,
  });
}

export function createOpenAiClient(apiKey: string, options: ClientOptions = {}): HttpClient {
  return createHttpClient({
    base: `${options.base ?? DEFAULT_AI_BASES.openai}/v1`,
    headers: { authorization: `Bearer ${apiKey}` },
    secret: apiKey,
    timeLimitMs: options.timeLimitMs,
  });
}

export function createCopilotClient(apiKey: string, options: ClientOptions = {}): HttpClient {
  return createHttpClient({
    base: `${options.base ?? DEFAULT_AI_BASES.copilot}/inference`,
    headers: { authorization: `Bearer ${apiKey}`, 'X-GitHub-Api-Version': '2022-11-28' },
    secret: apiKey,
    timeLimitMs: options.timeLimitMs,
  });
}

export function createGeminiClient(apiKey: string, options: ClientOptions = {}): HttpClient {
  // The key goes in a header: a URL ends up in logs and error texts.
  return createHttpClient({
    base: options.base ?? DEFAULT_AI_BASES.gemini,
    headers: { 'x-goog-api-key': apiKey },
    secret: apiKey,
    timeLimitMs: options.timeLimitMs,
  });
}

export function ollamaBase(serverUrl: string): string {
  return `${serverUrl.replace(/\/+$/, '')}/v1`;
}

export function createOllamaClient(serverUrl: string, options: ClientOptions = {}): HttpClient {
  return createHttpClient({
    base: ollamaBase(serverUrl),
    headers: { authorization: `Bearer ${OLLAMA_PLACEHOLDER_KEY}` },
    secret: '',
    timeLimitMs: options.timeLimitMs,
  });
}

async function succeeds(attempt: () => Promise<unknown>): Promise<boolean> {
  try {
    await attempt();
    return true;
  } catch {
    return false;
  }
}

function firstClaudeText(answer: unknown): string {
  const content = (answer as { content?: unknown } | null)?.content;
  if (!Array.isArray(content)) return '';
  const block = content.find((b) => (b as { type?: unknown } | null)?.type === 'text') as { text?: unknown } | undefined;
  return typeof block?.text === 'string' ? block.text : '';
}

const field = (value: unknown, key: string): unknown =>
  typeof value === 'object' && value !== null ? (value as Record<string, unknown>)[key] : undefined;

const firstOf = (value: unknown): unknown => (Array.isArray(value) ? value[0] : undefined);

// Each service's own mark of an answer stopped at the output limit.
export function answerCutShort(answer: unknown): boolean {
  return (
    field(answer, 'stop_reason') === 'max_tokens' ||
    field(firstOf(field(answer, 'choices')), 'finish_reason') === 'length' ||
    field(firstOf(field(answer, 'candidates')), 'finishReason') === 'MAX_TOKENS'
  );
}

// The most of an answer any feature uses: far above what 1024 tokens (or a
// model's own default limit, for Gemini) give, far below what a service
// could send under the transfer cap. A longer text is cut here and marked
// cut short, so a rewrite refuses it and a summary shows the start.
export const MAX_ANSWER_LENGTH = 64 * 1024;

export function boundedAnswer(answer: AiAnswer): AiAnswer {
  if (answer.text.length <= MAX_ANSWER_LENGTH) return answer;
  return { text: cutUnits(answer.text, MAX_ANSWER_LENGTH), cutShort: true };
}

function provider(answerOf: (request: AiRequest) => Promise<AiAnswer>, testConnection: () => Promise<boolean>): AiProvider {
  const answer = async (request: AiRequest) => boundedAnswer(await answerOf(request));
  return { answer, complete: async (request) => (await answer(request)).text, testConnection };
}

export function claudeProvider(client: HttpClient, model: string): AiProvider {
  return provider(
    async (request) => {
      const answer = await client.postJson('/v1/messages', {
        model,
        max_tokens: request.maxTokens ?? DEFAULT_MAX_TOKENS,
        system: request.systemPrompt,
        messages: [{ role: 'user', content: request.userContent }],
      });
      return { text: firstClaudeText(answer), cutShort: answerCutShort(answer) };
    },
    () =>
      succeeds(() =>
        client.postJson('/v1/messages', {
          model,
          max_tokens: TEST_MAX_TOKENS,
          messages: [{ role: 'user', content: TEST_PROMPT }],
        }),
      ),
  );
}

function firstChoiceText(answer: unknown): string {
  const choices = (answer as { choices?: unknown } | null)?.choices;
  if (!Array.isArray(choices) || choices.length === 0) return '';
  const content = (choices[0] as { message?: { content?: unknown } } | null)?.message?.content;
  return typeof content === 'string' ? content : '';
}

// OpenAI, GitHub Models and the local server speak the same Chat Completions.
export function chatCompletionsProvider(client: HttpClient, model: string): AiProvider {
  return provider(
    async (request) => {
      const answer = await client.postJson('/chat/completions', {
        model,
        max_tokens: request.maxTokens ?? DEFAULT_MAX_TOKENS,
        messages: [
          { role: 'system', content: request.systemPrompt },
          { role: 'user', content: request.userContent },
        ],
      });
      return { text: firstChoiceText(answer), cutShort: answerCutShort(answer) };
    },
    () =>
      succeeds(() =>
        client.postJson('/chat/completions', {
          model,
          max_tokens: TEST_MAX_TOKENS,
          messages: [{ role: 'user', content: TEST_PROMPT }],
        }),
      ),
  );
}

function geminiText(answer: unknown): string {
  const candidates = (answer as { candidates?: unknown } | null)?.candidates;
  if (!Array.isArray(candidates) || candidates.length === 0) return '';
  const parts = (candidates[0] as { content?: { parts?: unknown } } | null)?.content?.parts;
  if (!Array.isArray(parts)) return '';
  return parts.map((p) => ((p as { text?: unknown } | null)?.text ?? '')).filter((t) => typeof t === 'string').join('');
}

function geminiPath(model: string): string {
  return `/v1beta/models/${encodeURIComponent(model)}:generateContent`;
}

export function geminiProvider(client: HttpClient, model: string): AiProvider {
  return provider(
    async (request) => {
      const answer = await client.postJson(geminiPath(model), {
        systemInstruction: { parts: [{ text: request.systemPrompt }] },
        contents: [{ role: 'user', parts: [{ text: request.userContent }] }],
      });
      return { text: geminiText(answer), cutShort: answerCutShort(answer) };
    },
    () => succeeds(() => client.postJson(geminiPath(model), { contents: [{ role: 'user', parts: [{ text: TEST_PROMPT }] }] })),
  );
}

export function createClaudeProvider(apiKey: string, model: string, options?: ClientOptions): AiProvider {
  return claudeProvider(createClaudeClient(apiKey, options), model);
}
export function createOpenAiProvider(apiKey: string, model: string, options?: ClientOptions): AiProvider {
  return chatCompletionsProvider(createOpenAiClient(apiKey, options), model);
}
export function createCopilotProvider(apiKey: string, model: string, options?: ClientOptions): AiProvider {
  return chatCompletionsProvider(createCopilotClient(apiKey, options), model);
}
export function createGeminiProvider(apiKey: string, model: string, options?: ClientOptions): AiProvider {
  return geminiProvider(createGeminiClient(apiKey, options), model);
}
export function createOllamaProvider(serverUrl: string, model: string, options?: ClientOptions): AiProvider {
  return chatCompletionsProvider(createOllamaClient(serverUrl, options), model);
}

// One client per back end, remade only when its key changes.
export interface ClientCache<C> {
  getClient(key: string): C;
  clear(): void;
}

export function createClientCache<C>(make: (key: string) => C): ClientCache<C> {
  let slot: { key: string; client: C } | null = null;
  return {
    getClient(key) {
      if (slot === null || slot.key !== key) slot = { key, client: make(key) };
      return slot.client;
    },
    clear() {
      slot = null;
    },
  };
}
