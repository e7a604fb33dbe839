// The five back ends: their ids, models and the settings that choose and
// configure them. Shared with the settings page.
import { getSecureSetting, getSetting } from '../../store/settings';

export type AiProviderId = 'claude' | 'openai' | 'gemini' | 'ollama' | 'copilot';
export type AiKeyedProviderId = Exclude<AiProviderId, 'ollama'>;

export interface AiModelOption {
  id: string;
  label: string;
}

export const AI_PROVIDER_LABELS: Record<AiProviderId, string> = {
  claude: 'Claude (Anthropic)',
  openai: 'OpenAI',
  gemini: 'Gemini (Google)',
  ollama: 'Local AI (Ollama / LMStudio)',
  copilot: 'GitHub Copilot',
};

export const DEFAULT_AI_MODELS: Record<AiProviderId, string> = {
  claude: 'claude-haiku-4-5-20251001',
  openai: 'gpt-4o-mini',
  gemini: 'gemini-2.5-flash-preview-05-20',
  ollama: 'llama3.2',
  copilot: 'openai/gpt-4o-mini',
};

export const AI_MODEL_OPTIONS: Record<AiKeyedProviderId, AiModelOption[]> = {
  claude: [
    { id: 'claude-haiku-4-5-20251001', label: 'Claude Haiku 4.5' },
    { id: 'claude-sonnet-4-20250514', label: 'Claude Sonnet 4' },
    { id: 'claude-opus-4-20250514', label: 'Claude Opus 4' },
  ],
  openai: [
    { id: 'gpt-4o-mini', label: 'GPT-4o Mini' },
    { id: 'gpt-4o', label: 'GPT-4o' },
    { id: 'gpt-4.1-nano', label: 'GPT-4.1 Nano' },
    { id: 'gpt-4.1-mini', label: 'GPT-4.1 Mini' },
    { id: 'gpt-4.1', label: 'GPT-4.1' },
  ],
  gemini: [
    { id: 'gemini-2.5-flash-preview-05-20', label: 'Gemini 2.5 Flash' },
    { id: 'gemini-2.5-pro-preview-05-06', label: 'Gemini 2.5 Pro' },
  ],
  copilot: [
    { id: 'openai/gpt-4o-mini', label: 'GPT-4o Mini (Low)' },
    { id: 'openai/gpt-4.1-nano', label: 'GPT-4.1 Nano (Low)' },
    { id: 'openai/gpt-4.1-mini', label: 'GPT-4.1 Mini (High)' },
    { id: 'openai/gpt-4o', label: 'GPT-4o (High)' },
    { id: 'openai/gpt-4.1', label: 'GPT-4.1 (High)' },
  ],
};

export const AI_MODEL_SETTING_KEYS: Record<AiKeyedProviderId, string> = {
  claude: 'claude_model',
  openai: 'openai_model',
  gemini: 'gemini_model',
  copilot: 'copilot_model',
};

export const AI_API_KEY_SETTING_KEYS: Record<AiKeyedProviderId, string> = {
  claude: 'claude_api_key',
  openai: 'openai_api_key',
  gemini: 'gemini_api_key',
  copilot: 'copilot_api_key',
};

// The local server when no address is stored.
export const DEFAULT_OLLAMA_SERVER_URL = 'http://localhost:11434';

export function providerIdOf(value: string | null): AiProviderId {
  return value === 'openai' || value === 'gemini' || value === 'ollama' || value === 'copilot' ? value : 'claude';
}

export async function getActiveProviderName(): Promise<AiProviderId> {
  return providerIdOf(await getSetting('ai_provider'));
}

export async function aiEnabled(): Promise<boolean> {
  return (await getSetting('ai_enabled')) !== 'false';
}

// A stored value, or null when the row is missing or empty.
export async function nonEmptySetting(key: string): Promise<string | null> {
  const value = await getSetting(key);
  return value === null || value === '' ? null : value;
}

export async function apiKeyOf(id: AiKeyedProviderId): Promise<string | null> {
  const key = await getSecureSetting(AI_API_KEY_SETTING_KEYS[id]);
  return key === null || key === '' ? null : key;
}
