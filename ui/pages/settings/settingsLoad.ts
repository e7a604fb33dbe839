// The settings page's own state and its one load when the page is entered.
// Secrets never enter this state: the page learns only whether each secure
// key holds a value, so no field, page text or log line can show one.
import {
  choiceValue,
  initialCategorySet,
  parseCategorySet,
  SECURE_KEYS,
  SETTING_KEYS,
  switchIsOn,
  textValue,
  type SecureKey,
  type SettingKey,
} from './settingsKeys';

export interface VipEntry {
  email_address: string;
  display_name: string | null;
}

export interface SettingsPageState {
  values: Record<string, string>;
  switches: Record<string, boolean>;
  secretStored: Record<SecureKey, boolean>;
  notifyCategories: string[];
  autoArchiveCategories: string[];
  launchAtLogin: boolean;
  vipSenders: VipEntry[];
  vipAccountId: string | null;
  cacheSizeMb: number | null;
}

// The reads the load makes; the page gives the real ones, tests their fakes.
export interface SettingsLoadDeps {
  getSetting(key: string): Promise<string | null>;
  hasStoredValue(key: string): Promise<boolean>;
  isAutostartEnabled(): Promise<boolean>;
  firstEnabledAccountId(): string | null;
  getVipSenders(accountId: string): Promise<VipEntry[]>;
  getCacheSizeBytes(): Promise<number>;
}

const PAGE_CHOICES = [
  'undo_send_delay_seconds',
  'phishing_sensitivity',
  'sync_period_days',
  'ai_provider',
  'attachment_cache_max_mb',
] as const satisfies readonly SettingKey[];
const PAGE_TEXTS = [
  'google_client_id',
  'ollama_server_url',
  'ollama_model',
  'claude_model',
  'openai_model',
  'gemini_model',
  'copilot_model',
] as const satisfies readonly SettingKey[];
const PAGE_SWITCHES = [
  'notifications_enabled',
  'smart_notifications',
  'block_remote_images',
  'phishing_detection_enabled',
  'ai_enabled',
  'ai_auto_categorize',
  'ai_auto_summarize',
  'ai_auto_draft_enabled',
  'ai_writing_style_enabled',
] as const satisfies readonly SettingKey[];

export function initialSettingsState(): SettingsPageState {
  const values: Record<string, string> = {};
  for (const k of PAGE_CHOICES) values[k] = choiceValue(k, null);
  for (const k of PAGE_TEXTS) values[k] = textValue(k, null);
  const switches: Record<string, boolean> = {};
  for (const k of PAGE_SWITCHES) switches[k] = switchIsOn(SETTING_KEYS[k].defaultValue);
  const secretStored = Object.fromEntries(SECURE_KEYS.map((k) => [k, false])) as Record<SecureKey, boolean>;
  return {
    values,
    switches,
    secretStored,
    notifyCategories: initialCategorySet('notify_categories'),
    autoArchiveCategories: initialCategorySet('auto_archive_categories'),
    launchAtLogin: false,
    vipSenders: [],
    vipAccountId: null,
    cacheSizeMb: null,
  };
}

export function bytesToMb(bytes: number): number {
  return Math.round((bytes / 1_048_576) * 10) / 10;
}

type Step = { read: (state: SettingsPageState) => Promise<void>; endsLoadOnFailure: boolean };

// The reads in the order the page makes them. A failure in a step that ends
// the load keeps what was read before it; the others leave their own value.
function loadSteps(deps: SettingsLoadDeps, publish: (s: SettingsPageState) => void): Step[] {
  const choiceRead = (k: SettingKey) => async (s: SettingsPageState) => {
    s.values[k] = choiceValue(k, await deps.getSetting(k));
  };
  const textRead = (k: SettingKey) => async (s: SettingsPageState) => {
    s.values[k] = textValue(k, await deps.getSetting(k));
  };
  const switchRead = (k: SettingKey) => async (s: SettingsPageState) => {
    s.switches[k] = switchIsOn(await deps.getSetting(k));
  };
  const secretRead = (k: SecureKey) => async (s: SettingsPageState) => {
    s.secretStored[k] = await deps.hasStoredValue(k);
  };
  const reads = (...list: ((s: SettingsPageState) => Promise<void>)[]) => async (s: SettingsPageState) => {
    for (const read of list) {
      await read(s);
      publish(s);
    }
  };
  return [
    {
      endsLoadOnFailure: true,
      read: reads(
        switchRead('notifications_enabled'),
        choiceRead('undo_send_delay_seconds'),
        textRead('google_client_id'),
        secretRead('google_client_secret'),
        switchRead('block_remote_images'),
        switchRead('phishing_detection_enabled'),
        choiceRead('phishing_sensitivity'),
        choiceRead('sync_period_days'),
      ),
    },
    {
      endsLoadOnFailure: false,
      read: async (s) => {
        s.launchAtLogin = await deps.isAutostartEnabled();
      },
    },
    {
      endsLoadOnFailure: true,
      read: reads(
        choiceRead('ai_provider'),
        textRead('ollama_server_url'),
        textRead('ollama_model'),
        textRead('claude_model'),
        textRead('openai_model'),
        textRead('gemini_model'),
        secretRead('claude_api_key'),
        secretRead('openai_api_key'),
        secretRead('gemini_api_key'),
        secretRead('copilot_api_key'),
        textRead('copilot_model'),
        switchRead('ai_enabled'),
        switchRead('ai_auto_categorize'),
        switchRead('ai_auto_summarize'),
        switchRead('ai_auto_draft_enabled'),
        switchRead('ai_writing_style_enabled'),
      ),
    },
    {
      endsLoadOnFailure: true,
      read: reads(
        async (s) => {
          s.autoArchiveCategories = parseCategorySet('auto_archive_categories', await deps.getSetting('auto_archive_categories')) ?? s.autoArchiveCategories;
        },
        switchRead('smart_notifications'),
        async (s) => {
          s.notifyCategories = parseCategorySet('notify_categories', await deps.getSetting('notify_categories')) ?? s.notifyCategories;
        },
      ),
    },
    {
      endsLoadOnFailure: false,
      read: async (s) => {
        const accountId = deps.firstEnabledAccountId();
        s.vipAccountId = accountId;
        if (accountId !== null) s.vipSenders = await deps.getVipSenders(accountId);
      },
    },
    {
      endsLoadOnFailure: true,
      read: reads(choiceRead('attachment_cache_max_mb'), async (s) => {
        try {
          s.cacheSizeMb = bytesToMb(await deps.getCacheSizeBytes());
        } catch {
          // The size stays uncomputed; the page still works.
        }
      }),
    },
  ];
}

// Runs the whole load; publish receives a fresh copy of the state after each
// read, so the page shows what has arrived. Resolves with the final state.
export async function loadSettingsState(
  deps: SettingsLoadDeps,
  publish: (state: SettingsPageState) => void = () => {},
): Promise<SettingsPageState> {
  const state = initialSettingsState();
  const snapshot = (s: SettingsPageState): SettingsPageState => ({
    ...s,
    values: { ...s.values },
    switches: { ...s.switches },
    secretStored: { ...s.secretStored },
    notifyCategories: [...s.notifyCategories],
    autoArchiveCategories: [...s.autoArchiveCategories],
    vipSenders: [...s.vipSenders],
  });
  const send = (s: SettingsPageState) => publish(snapshot(s));
  for (const step of loadSteps(deps, send)) {
    try {
      await step.read(state);
      send(state);
    } catch {
      if (step.endsLoadOnFailure) break;
    }
  }
  return snapshot(state);
}

type Dict = Record<string, unknown>;

function mergeDict<T extends Dict>(before: T, current: T, loaded: T): T {
  const out: Dict = { ...loaded };
  for (const k of Object.keys(current)) if (current[k] !== before[k]) out[k] = current[k];
  return out as T;
}

// What the page shows when more of the load arrives: the loaded values,
// except where the user changed a value since the last arrival (a change
// made while the load runs must not be undone by it).
export function mergeLoadedState(
  before: SettingsPageState,
  current: SettingsPageState,
  loaded: SettingsPageState,
): SettingsPageState {
  const merged: SettingsPageState = {
    ...loaded,
    values: mergeDict(before.values, current.values, loaded.values),
    switches: mergeDict(before.switches, current.switches, loaded.switches),
    secretStored: mergeDict(before.secretStored, current.secretStored, loaded.secretStored),
  };
  const plain = ['notifyCategories', 'autoArchiveCategories', 'launchAtLogin', 'vipSenders', 'vipAccountId', 'cacheSizeMb'] as const;
  for (const k of plain) {
    if (current[k] !== before[k]) (merged as unknown as Dict)[k] = current[k];
  }
  return merged;
}
