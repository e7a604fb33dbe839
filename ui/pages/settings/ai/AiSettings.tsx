// The AI tab: which back end the assistant uses, its key or server, the
// connection test, the features, auto-archive and the bundle schedules.
import { useState } from 'react';

import { testConnection } from '../../../assistant/service';
import { clearProviderClients } from '../../../assistant/providers/index';
import { AI_MODEL_OPTIONS, type AiKeyedProviderId, type AiProviderId } from '../../../assistant/providers/config';
import { refreshWritingStyle } from '../../../assistant/writingStyle';
import { Button, choiceHandlers, TextField } from '../../../frame/kit';
import { useAccountStore } from '../../../store/accountStore';
import { setSecureSetting } from '../../../store/settings';
import { firstEnabledAccount } from '../accounts/accountLists';
import { SettingsSection, ToggleRow } from '../blocks';
import { useSettingsPage, writeSetting } from '../settingsContext';
import { AUTO_ARCHIVE_CATEGORY_NAMES, switchValue, toggleCategory, type SettingKey } from '../settingsKeys';
import { AI_PROVIDER_ORDER, isKeyed, KEYED_PROVIDERS, providerLabel, providerLine, providerOf } from './aiProviderTable';
import { BundleEditor } from './BundleEditor';

type TestResult = 'none' | 'success' | 'fail';
const SAVED_MS = 2000;
const DONE_MS = 3000;

const SELECT = 'w-full rounded-md border border-border-primary bg-bg-tertiary px-3 py-1.5 text-sm text-text-primary outline-none focus:border-accent';

function useFlash(ms: number): [boolean, () => void] {
  const [on, setOn] = useState(false);
  return [
    on,
    () => {
      setOn(true);
      setTimeout(() => setOn(false), ms);
    },
  ];
}

function TestButton({ disabled, testing, onTest }: { disabled: boolean; testing: boolean; onTest(): void }) {
  return (
    <Button variant="secondary" disabled={disabled || testing} onClick={onTest}>
      {testing ? 'Testing...' : 'Test Connection'}
    </Button>
  );
}

function TestResultLine({ result }: { result: TestResult }) {
  if (result === 'none') return null;
  return result === 'success' ? (
    <span className="text-xs text-success" data-ai-test-result="">
      Connected!
    </span>
  ) : (
    <span className="text-xs text-danger" data-ai-test-result="">
      Connection failed
    </span>
  );
}

export function AiSettings() {
  const { state, update } = useSettingsPage();
  const provider = providerOf(state.values.ai_provider);
  const [keys, setKeys] = useState<Record<AiKeyedProviderId, string>>({ claude: '', openai: '', gemini: '', copilot: '' });
  const [result, setResult] = useState<TestResult>('none');
  const [testing, setTesting] = useState(false);
  const [saved, flashSaved] = useFlash(SAVED_MS);

  const setValue = (key: SettingKey, value: string) => update((s) => ({ ...s, values: { ...s.values, [key]: value } }));

  const chooseProvider = async (id: AiProviderId) => {
    setValue('ai_provider', id);
    setResult('none');
    await writeSetting('ai_provider', id);
    clearProviderClients();
  };

  const runTest = async () => {
    setTesting(true);
    setResult('none');
    try {
      setResult((await testConnection()) ? 'success' : 'fail');
    } finally {
      setTesting(false);
    }
  };

  const modelSetting: SettingKey = isKeyed(provider) ? KEYED_PROVIDERS[provider].modelSetting : 'ollama_model';
  const model = state.values[modelSetting] ?? '';

  return (
    <div data-settings-ai="">
      <SettingsSection title="Provider">
        <p className="text-sm text-text-secondary">
          Choose which AI provider to use for summarization, compose assistance, and smart categorization.
        </p>
        <label className="block text-xs font-medium text-text-secondary" htmlFor="ai-provider">
          AI Provider
        </label>
        <select id="ai-provider" aria-label="AI Provider" value={provider} {...choiceHandlers((value) => void chooseProvider(providerOf(value)))} className={SELECT}>
          {AI_PROVIDER_ORDER.map((id) => (
            <option key={id} value={id}>
              {providerLabel(id)}
            </option>
          ))}
        </select>
        <p className="text-xs text-text-tertiary" data-ai-provider-line="">
          {providerLine(provider, model)}
        </p>
      </SettingsSection>

      {provider === 'ollama' ? (
        <LocalServer
          url={state.values.ollama_server_url ?? ''}
          model={state.values.ollama_model ?? ''}
          onUrl={(v) => setValue('ollama_server_url', v)}
          onModel={(v) => setValue('ollama_model', v)}
          saved={saved}
          onSaved={flashSaved}
          testing={testing}
          result={result}
          onTest={() => void runTest()}
        />
      ) : (
        <SettingsSection title="API Key">
          {(() => {
            const row = KEYED_PROVIDERS[provider];
            const typed = keys[provider];
            const stored = state.secretStored[row.keySetting];
            const saveKey = async () => {
              const key = typed.trim();
              if (key === '') return;
              try {
                await setSecureSetting(row.keySetting, key);
              } catch (error) {
                console.error('Saving the key failed:', error);
                return;
              }
              clearProviderClients();
              // A saved key never comes back into the page.
              setKeys((now) => ({ ...now, [provider]: '' }));
              update((s) => ({ ...s, secretStored: { ...s.secretStored, [row.keySetting]: true } }));
              flashSaved();
            };
            return (
              <>
                <TextField
                  key={provider}
                  label={row.keyLabel}
                  type="password"
                  autoComplete="off"
                  placeholder={stored ? 'A key is stored; type a new one to replace it' : row.keyPlaceholder}
                  value={typed}
                  onChange={(e) => {
                    const value = e.target.value;
                    setKeys((now) => ({ ...now, [provider]: value }));
                  }}
                />
                {stored && (
                  <p className="text-xs text-text-tertiary" data-ai-key-stored="">
                    A key is stored.
                  </p>
                )}
                <label className="block text-xs font-medium text-text-secondary" htmlFor="ai-model">
                  Model
                </label>
                <select
                  id="ai-model"
                  aria-label="Model"
                  value={model}
                  {...choiceHandlers((next) => {
                    setValue(row.modelSetting, next);
                    void writeSetting(row.modelSetting, next).then(clearProviderClients);
                  })}
                  className={SELECT}
                >
                  {!AI_MODEL_OPTIONS[provider].some((m) => m.id === model) && <option value={model}>{model}</option>}
                  {AI_MODEL_OPTIONS[provider].map((m) => (
                    <option key={m.id} value={m.id}>
                      {m.label}
                    </option>
                  ))}
                </select>
                <div className="flex items-center gap-2">
                  <Button variant="primary" disabled={typed.trim() === ''} onClick={() => void saveKey()}>
                    {saved ? 'Saved!' : 'Save Key'}
                  </Button>
                  <TestButton disabled={!stored && typed.trim() === ''} testing={testing} onTest={() => void runTest()} />
                  <TestResultLine result={result} />
                </div>
              </>
            );
          })()}
        </SettingsSection>
      )}

      <Features />
      <Categories />
      <SettingsSection title="Bundling & Delivery Schedules">
        <p className="text-xs text-text-tertiary">
          Collapse categories into a single row in the inbox. Optionally set a delivery schedule to batch emails.
        </p>
        <BundleEditor />
      </SettingsSection>
    </div>
  );
}

interface LocalServerProps {
  url: string;
  model: string;
  onUrl(v: string): void;
  onModel(v: string): void;
  saved: boolean;
  onSaved(): void;
  testing: boolean;
  result: TestResult;
  onTest(): void;
}

function LocalServer({ url, model, onUrl, onModel, saved, onSaved, testing, result, onTest }: LocalServerProps) {
  const blank = url.trim() === '' || model.trim() === '';
  const save = async () => {
    await writeSetting('ollama_server_url', url.trim());
    await writeSetting('ollama_model', model.trim());
    clearProviderClients();
    onSaved();
  };
  return (
    <SettingsSection title="Local Server">
      <TextField label="Server URL" placeholder="http://localhost:11434" value={url} onChange={(e) => onUrl(e.target.value)} />
      <TextField label="Model Name" placeholder="llama3.2" value={model} onChange={(e) => onModel(e.target.value)} />
      <div className="flex items-center gap-2">
        <Button variant="primary" disabled={blank} onClick={() => void save()}>
          {saved ? 'Saved!' : 'Save'}
        </Button>
        <TestButton disabled={blank} testing={testing} onTest={onTest} />
        <TestResultLine result={result} />
      </div>
    </SettingsSection>
  );
}

function Features() {
  const { state, update } = useSettingsPage();
  const flip = (key: SettingKey) => () => {
    const next = !(state.switches[key] ?? true);
    update((s) => ({ ...s, switches: { ...s.switches, [key]: next } }));
    void writeSetting(key, switchValue(next));
  };
  const on = (key: SettingKey) => state.switches[key] ?? true;
  return (
    <>
      <SettingsSection title="Features">
        <ToggleRow label="Enable AI features" description="Master toggle for all AI functionality" checked={on('ai_enabled')} onToggle={flip('ai_enabled')} />
        <ToggleRow
          label="Auto-categorize inbox"
          description="Use AI to refine rule-based categorization"
          checked={on('ai_auto_categorize')}
          onToggle={flip('ai_auto_categorize')}
        />
        <ToggleRow
          label="Auto-summarize threads"
          description="Show AI summaries on multi-message threads"
          checked={on('ai_auto_summarize')}
          onToggle={flip('ai_auto_summarize')}
        />
      </SettingsSection>
      <SettingsSection title="Auto-Draft Replies">
        <ToggleRow
          label="Auto-draft replies"
          description="Pre-populate the reply editor with an AI-generated draft"
          checked={on('ai_auto_draft_enabled')}
          onToggle={flip('ai_auto_draft_enabled')}
        />
        <ToggleRow
          label="Learn writing style"
          description="Analyze your sent emails to match your tone and voice"
          checked={on('ai_writing_style_enabled')}
          onToggle={flip('ai_writing_style_enabled')}
        />
        {on('ai_writing_style_enabled') && <WritingStyleRow />}
      </SettingsSection>
    </>
  );
}

function WritingStyleRow() {
  const accountId = useAccountStore((s) => firstEnabledAccount(s.accounts)?.id ?? null);
  const [phase, setPhase] = useState<'idle' | 'analysing' | 'done'>('idle');
  const reanalyze = async () => {
    if (accountId === null) return;
    setPhase('analysing');
    try {
      await refreshWritingStyle(accountId);
      setPhase('done');
      setTimeout(() => setPhase('idle'), DONE_MS);
    } catch (error) {
      console.error('Style analysis failed:', error);
      setPhase('idle');
    }
  };
  return (
    <div className="flex items-center justify-between gap-4" data-setting-row="Writing style profile">
      <div>
        <div className="text-sm text-text-secondary">Writing style profile</div>
        <div className="text-xs text-text-tertiary">Reanalyze your writing style from recent sent emails</div>
      </div>
      <Button variant="secondary" disabled={phase === 'analysing'} onClick={() => void reanalyze()}>
        {phase === 'analysing' ? 'Analyzing...' : phase === 'done' ? 'Done!' : 'Reanalyze'}
      </Button>
    </div>
  );
}

function Categories() {
  const { state, update } = useSettingsPage();
  const flip = (name: string) => {
    const next = toggleCategory(state.autoArchiveCategories, name);
    update((s) => ({ ...s, autoArchiveCategories: next }));
    void writeSetting('auto_archive_categories', next.join(','));
  };
  return (
    <SettingsSection title="Categories">
      <p className="text-xs text-text-tertiary">
        Incoming emails are automatically sorted using rule-based heuristics (Gmail labels, sender domain, headers). When AI
        is enabled, it refines results for better accuracy.
      </p>
      <p className="text-xs text-text-tertiary">Enable auto-archive to skip the inbox for specific categories.</p>
      {AUTO_ARCHIVE_CATEGORY_NAMES.map((name) => (
        <ToggleRow
          key={name}
          label={`Auto-archive ${name}`}
          description={`Skip inbox for ${name.toLowerCase()} emails`}
          checked={state.autoArchiveCategories.includes(name)}
          onToggle={() => flip(name)}
        />
      ))}
    </SettingsSection>
  );
}
