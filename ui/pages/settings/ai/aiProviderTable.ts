// The AI tab's fixed facts per back end, and the line under the select.
import { AI_MODEL_OPTIONS, AI_PROVIDER_LABELS, type AiKeyedProviderId, type AiProviderId } from '../../../assistant/providers/config';
import type { SecureKey, SettingKey } from '../settingsKeys';

export interface KeyedProviderRow {
  id: AiKeyedProviderId;
  keyLabel: string;
  // A hint of the key's usual shape; never a real key.
  keyPlaceholder: string;
  modelSetting: SettingKey;
  keySetting: SecureKey;
}

export const AI_PROVIDER_ORDER: readonly AiProviderId[] = ['claude', 'openai', 'gemini', 'ollama', 'copilot'];

export const KEYED_PROVIDERS: Record<AiKeyedProviderId, KeyedProviderRow> = {
  claude: { id: 'claude', keyLabel: 'Anthropic API Key', keyPlaceholder: 'sk-ant-...', modelSetting: 'claude_model', keySetting: 'claude_api_key' },
  openai: { id: 'openai', keyLabel: 'OpenAI API Key', keyPlaceholder: 'sk-...', modelSetting: 'openai_model', keySetting: 'openai_api_key' },
  gemini: { id: 'gemini', keyLabel: 'Google AI API Key', keyPlaceholder: 'AIza...', modelSetting: 'gemini_model', keySetting: 'gemini_api_key' },
  copilot: { id: 'copilot', keyLabel: 'GitHub Personal Access Token', keyPlaceholder: 'github_pat_...', modelSetting: 'copilot_model', keySetting: 'copilot_api_key' },
};

export function providerLabel(id: AiProviderId): string {
  return AI_PROVIDER_LABELS[id];
}

// A stored value that names none of the five is shown as the first.
export function providerOf(stored: string | null | undefined): AiProviderId {
  return AI_PROVIDER_ORDER.find((id) => id === stored) ?? 'claude';
}

export function isKeyed(id: AiProviderId): id is AiKeyedProviderId {
  return id !== 'ollama';
}

export function modelLabel(id: AiKeyedProviderId, modelId: string): string {
  return AI_MODEL_OPTIONS[id].find((m) => m.id === modelId)?.label ?? modelId;
}

export function providerLine(id: AiProviderId, modelId: string): string {
  if (id === 'ollama') return 'Connect to a local Ollama or LMStudio server. No API key required.';
  const uses = `Uses ${modelLabel(id, modelId)}.`;
  return id === 'copilot' ? `${uses} Requires a GitHub PAT with models:read permission.` : uses;
}
