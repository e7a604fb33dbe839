// Test fixture: the AI fake, and a test host whose outside-service requests
// reach it, with a migrated page database of its own. One per test file.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, beforeEach } from 'vitest';
import { setTransport } from '../../shell/invoke';
import { Testhost } from '../../shell/testhost';
import { runMigrations } from '../../store';
import { getDb } from '../../store/store';
import { setSecureSetting, setSetting } from '../../store/settings';
import { clearProviderClients } from '../providers';
import { startAiFake, type AiFake } from './aiFake';

export interface AiFixture {
  fake(): AiFake;
  host(): Testhost;
  dataHome: string;
  // Writes settings: keys ending in "_api_key" through the secure settings.
  settings(values: Record<string, string | null>): Promise<void>;
}

const AI_SETTING_KEYS = [
  'ai_provider',
  'claude_model',
  'openai_model',
  'gemini_model',
  'copilot_model',
  'ollama_server_url',
  'ollama_model',
  'claude_api_key',
  'openai_api_key',
  'gemini_api_key',
  'copilot_api_key',
];

export const ACCOUNT = 'acc';

export function useAiFixture(): AiFixture {
  const dataHome = mkdtempSync(join(tmpdir(), 'orvalix-ai-'));
  let fake: AiFake | null = null;
  let host: Testhost | null = null;
  let restore: (() => void) | null = null;

  beforeAll(async () => {
    fake = await startAiFake();
    host = new Testhost({
      env: { ...process.env, XDG_DATA_HOME: dataHome, ORVALIX_TEST_HTTP_ORIGINS: JSON.stringify(fake.origins) },
      keepOutput: true,
    });
    restore = setTransport(host);
    await runMigrations({ info: () => {}, warn: () => {} });
    const db = await getDb();
    await db.execute('INSERT INTO accounts (id, email) VALUES ($1, $2)', [ACCOUNT, 'me@example.org']);
  });
  afterAll(async () => {
    restore?.();
    await host?.close();
    await fake?.stop();
    rmSync(dataHome, { recursive: true, force: true });
  });
  beforeEach(async () => {
    await fake!.reset();
    clearProviderClients();
    const db = await getDb();
    for (const key of AI_SETTING_KEYS) await db.execute('DELETE FROM settings WHERE key = $1', [key]);
    await db.execute('DELETE FROM ai_cache', []);
    await setSetting('ai_enabled', 'true');
  });

  return {
    fake: () => fake!,
    host: () => host!,
    dataHome,
    async settings(values) {
      const db = await getDb();
      for (const [key, value] of Object.entries(values)) {
        if (value === null) await db.execute('DELETE FROM settings WHERE key = $1', [key]);
        else if (key.endsWith('_api_key')) await setSecureSetting(key, value);
        else await setSetting(key, value);
      }
    },
  };
}
