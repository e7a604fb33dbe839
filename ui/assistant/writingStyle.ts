// The user's writing style, learnt once per account from their own sent
// mail and added to every reply draft of that account.
import { getAccount } from '../store/accounts';
import { dbOf } from '../store/handle';
import { getTextSamplesFromSender, type MessageRow } from '../store/messages';
import { flagDefaultOn, getSetting } from '../store/settings';
import type { SqlHandle } from '../store/types';
import { cutUnits } from './format';
import { WRITING_STYLE_PROMPT } from './prompts';
import { runAiPrompt } from './providers';

export const STYLE_SAMPLE_LIMIT = 15;
export const STYLE_MIN_SAMPLES = 3;
const SAMPLE_UNITS = 1000;
const STYLE_INPUT_UNITS = 8000;

export interface StyleProfileRow {
  id: string;
  account_id: string;
  profile_text: string;
  sample_count: number;
  created_at: number;
  updated_at: number;
}

export async function getStyleProfile(accountId: string, on?: SqlHandle): Promise<StyleProfileRow | null> {
  const rows = await (await dbOf(on)).select<StyleProfileRow>(
    'SELECT * FROM writing_style_profiles WHERE account_id = $1',
    [accountId],
  );
  return rows[0] ?? null;
}

export async function saveStyleProfile(
  accountId: string,
  profileText: string,
  sampleCount: number,
  on?: SqlHandle,
): Promise<void> {
  await (await dbOf(on)).execute(
    `INSERT INTO writing_style_profiles (id, account_id, profile_text, sample_count) VALUES ($1, $2, $3, $4)
     ON CONFLICT (account_id) DO UPDATE SET profile_text = excluded.profile_text,
       sample_count = excluded.sample_count, updated_at = unixepoch()`,
    [crypto.randomUUID(), accountId, profileText, sampleCount],
  );
}

export async function deleteStyleProfile(accountId: string, on?: SqlHandle): Promise<void> {
  await (await dbOf(on)).execute('DELETE FROM writing_style_profiles WHERE account_id = $1', [accountId]);
}

export function styleSamplesText(messages: readonly Pick<MessageRow, 'body_text' | 'snippet'>[]): string {
  const samples = messages.map(
    (m) => `--- Sample ---\n${cutUnits((m.body_text || m.snippet || '').trim(), SAMPLE_UNITS)}`,
  );
  return cutUnits(samples.join('\n\n'), STYLE_INPUT_UNITS);
}

export function analyzeWritingStyle(messages: readonly Pick<MessageRow, 'body_text' | 'snippet'>[]): Promise<string> {
  return runAiPrompt(WRITING_STYLE_PROMPT, styleSamplesText(messages));
}

export async function writingStyleEnabled(): Promise<boolean> {
  return flagDefaultOn(await getSetting('ai_writing_style_enabled'));
}

// A stored profile is never renewed here; too few samples store nothing, so
// a later call tries again.
export async function getOrCreateStyleProfile(accountId: string): Promise<string | null> {
  if (!(await writingStyleEnabled())) return null;
  const stored = await getStyleProfile(accountId);
  if (stored !== null) return stored.profile_text;
  const account = await getAccount(accountId);
  if (account === null) return null;
  const samples = await getTextSamplesFromSender(accountId, account.email, STYLE_SAMPLE_LIMIT);
  if (samples.length < STYLE_MIN_SAMPLES) return null;
  const profile = await analyzeWritingStyle(samples);
  await saveStyleProfile(accountId, profile, samples.length);
  return profile;
}

export async function refreshWritingStyle(accountId: string): Promise<string | null> {
  await deleteStyleProfile(accountId);
  return getOrCreateStyleProfile(accountId);
}
