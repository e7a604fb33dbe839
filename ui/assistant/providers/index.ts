// The provider layer: which back end answers, built from the settings on
// every call, and the one request path of every assistant feature.
import {
  AI_MODEL_SETTING_KEYS,
  DEFAULT_AI_MODELS,
  DEFAULT_OLLAMA_SERVER_URL,
  aiEnabled,
  apiKeyOf,
  getActiveProviderName,
  nonEmptySetting,
  type AiKeyedProviderId,
  type AiProviderId,
} from './config';
import {
  chatCompletionsProvider,
  claudeProvider,
  createClaudeClient,
  createClientCache,
  createCopilotClient,
  createGeminiClient,
  createOllamaClient,
  createOpenAiClient,
  geminiProvider,
  type AiAnswer,
  type AiProvider,
} from './adapters';
import { AiError, DISABLED_TEXT, notConfiguredText, toAiError } from './errors';
import type { HttpClient } from './transport';

export * from './adapters';
export * from './config';
export * from './errors';
export { AI_REQUEST_TIME_LIMIT_MS } from './transport';

// Per window, in memory only. The local server's slot is keyed by its
// address and model joined by "|".
const clients = {
  claude: createClientCache((key) => createClaudeClient(key)),
  openai: createClientCache((key) => createOpenAiClient(key)),
  gemini: createClientCache((key) => createGeminiClient(key)),
  copilot: createClientCache((key) => createCopilotClient(key)),
  ollama: createClientCache((key) => createOllamaClient(key.slice(0, key.lastIndexOf('|')))),
};

const adapters: Record<AiKeyedProviderId, (client: HttpClient, model: string) => AiProvider> = {
  claude: claudeProvider,
  openai: chatCompletionsProvider,
  copilot: chatCompletionsProvider,
  gemini: geminiProvider,
};

let active: { id: AiProviderId; memo: string; provider: AiProvider } | null = null;

function remember(id: AiProviderId, memo: string, make: () => AiProvider): AiProvider {
  if (active !== null && active.id === id && active.memo === memo) return active.provider;
  const provider = make();
  active = { id, memo, provider };
  return provider;
}

// Reads the settings afresh each time, so a changed key or model counts at
// the next request. Raises AiError NOT_CONFIGURED when the key is missing.
export async function getActiveProvider(): Promise<AiProvider> {
  const id = await getActiveProviderName();
  if (id === 'ollama') {
    const address = (await nonEmptySetting('ollama_server_url')) ?? DEFAULT_OLLAMA_SERVER_URL;
    const model = (await nonEmptySetting('ollama_model')) ?? DEFAULT_AI_MODELS.ollama;
    const memo = `${address}|${model}`;
    return remember(id, memo, () => chatCompletionsProvider(clients.ollama.getClient(memo), model));
  }
  const key = await apiKeyOf(id);
  if (key === null) throw new AiError('NOT_CONFIGURED', notConfiguredText(id));
  const model = (await nonEmptySetting(AI_MODEL_SETTING_KEYS[id])) ?? DEFAULT_AI_MODELS[id];
  return remember(id, `${key}|${model}`, () => adapters[id](clients[id].getClient(key), model));
}

// Whether the panels should offer the assistant. Sends nothing, never raises.
export async function isAiAvailable(): Promise<boolean> {
  try {
    if (!(await aiEnabled())) return false;
    const id = await getActiveProviderName();
    if (id === 'ollama') return (await nonEmptySetting('ollama_server_url')) !== null;
    return (await apiKeyOf(id)) !== null;
  } catch {
    return false;
  }
}

export function clearProviderClients(): void {
  active = null;
  for (const slot of Object.values(clients)) slot.clear();
}

async function refuseWhenDisabled(): Promise<void> {
  // Mail must not go to a service the user switched off, whichever feature asks.
  if (!(await aiEnabled())) throw new AiError('NOT_CONFIGURED', DISABLED_TEXT);
}

// The one path of every assistant question: one system prompt, one user
// message, at most 1024 output tokens. Raises AiError only.
export async function runAiPrompt(systemPrompt: string, userContent: string): Promise<string> {
  return (await runAiPromptAnswer(systemPrompt, userContent)).text;
}

// runAiPrompt with the mark of an answer cut at the output limit.
export async function runAiPromptAnswer(systemPrompt: string, userContent: string): Promise<AiAnswer> {
  try {
    await refuseWhenDisabled();
    const provider = await getActiveProvider();
    return await provider.answer({ systemPrompt, userContent });
  } catch (failure) {
    throw toAiError(failure);
  }
}

// The settings page's connection test of the chosen back end: true or false
// from a minimal request; AiError when the assistant is off or the back end
// has no key, so nothing is sent then.
export async function testActiveProviderConnection(): Promise<boolean> {
  try {
    await refuseWhenDisabled();
    return await (await getActiveProvider()).testConnection();
  } catch (failure) {
    throw toAiError(failure);
  }
}
