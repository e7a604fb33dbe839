// The assistant's organisation passes at the AI fake: categories of new
// inbox threads and smart labels, and what each sends.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ACCOUNT, useAiFixture } from '../assistant/testing/fixture';
import { CATEGORIZE_PROMPT, SMART_LABEL_PROMPT } from '../assistant/prompts';
import { getDb } from '../store/store';
import { categorizeNewThreads } from './aiCategorize';
import { getThreadCategoryWithManual, setThreadCategory } from './categories';
import {
  applySmartLabelsToMessages,
  getSmartLabelRules,
  insertSmartLabelRule,
  matchSmartLabels,
  updateSmartLabelRule,
  type SmartLabelMessage,
} from './smartLabels';
import { seedThread } from './testing';

const fx = useAiFixture();

const chat = (content: string) => ({ choices: [{ index: 0, message: { role: 'assistant', content } }] });

async function sent(): Promise<{ system: string; user: string }[]> {
  return (await fx.fake().requests()).map((r) => {
    const messages = r.body?.messages as { content: string }[];
    return { system: messages[0].content, user: messages[1].content };
  });
}

async function useOpenAi(answer?: string): Promise<void> {
  await fx.settings({ ai_provider: 'openai', openai_api_key: 'sk-org-tests', ai_auto_categorize: null });
  if (answer !== undefined) await fx.fake().script('openai', { body: chat(answer) });
}

afterEach(() => {
  vi.restoreAllMocks();
});

describe('categorizeNewThreads', () => {
  async function seedInbox(): Promise<void> {
    const db = await getDb();
    await db.execute('DELETE FROM threads', []);
    await seedThread(db, 'c-auto', ['INBOX'], { subject: 'Sale now', lastMessageAt: 3 });
    await seedThread(db, 'c-manual', ['INBOX'], { subject: 'Party photos', lastMessageAt: 2 });
    await seedThread(db, 'c-archived', [], { subject: 'Old', lastMessageAt: 1 });
    await setThreadCategory(ACCOUNT, 'c-auto', 'Primary', false);
    await setThreadCategory(ACCOUNT, 'c-manual', 'Social', true);
    await setThreadCategory(ACCOUNT, 'c-archived', 'Primary', false);
  }

  it('refines automatic categories and leaves the user\'s own', async () => {
    await seedInbox();
    await useOpenAi('c-auto:Promotions\nc-manual:Promotions\nc-other:Social\nc-auto:Spam');
    await categorizeNewThreads(ACCOUNT);
    const requests = await sent();
    expect(requests.map((r) => r.system)).toEqual([CATEGORIZE_PROMPT]);
    // Only the automatic inbox thread is asked about.
    expect(requests[0].user).toContain('ID:c-auto');
    expect(requests[0].user).not.toContain('c-manual');
    expect(requests[0].user).not.toContain('c-archived');
    expect(await getThreadCategoryWithManual(ACCOUNT, 'c-auto')).toEqual({ category: 'Promotions', isManual: false });
    expect(await getThreadCategoryWithManual(ACCOUNT, 'c-manual')).toEqual({ category: 'Social', isManual: true });
  });

  it('a manual row keeps its category even when the answer names it', async () => {
    await seedInbox();
    await useOpenAi();
    // As if the user set it while the request was out.
    await fx.fake().script('openai', { body: chat('c-auto:Promotions') });
    await setThreadCategory(ACCOUNT, 'c-auto', 'Social', true);
    await categorizeNewThreads(ACCOUNT);
    expect(await getThreadCategoryWithManual(ACCOUNT, 'c-auto')).toEqual({ category: 'Social', isManual: true });
  });

  it.each([
    ['switched off', { ai_provider: 'openai', openai_api_key: 'sk-org-tests', ai_auto_categorize: 'false' }],
    ['not configured', { ai_provider: 'openai', openai_api_key: null, ai_auto_categorize: null }],
    ['the assistant off', { ai_provider: 'openai', openai_api_key: 'sk-org-tests', ai_enabled: 'false' }],
  ])('sends nothing when %s', async (_name, settings) => {
    await seedInbox();
    await fx.settings(settings);
    await categorizeNewThreads(ACCOUNT);
    expect(await fx.fake().requests()).toHaveLength(0);
    expect(await getThreadCategoryWithManual(ACCOUNT, 'c-auto')).toEqual({ category: 'Primary', isManual: false });
  });

  it('logs a failed request and keeps the rule categories', async () => {
    await seedInbox();
    await useOpenAi();
    await fx.fake().script('openai', { status: 500, body: { error: { message: 'down', type: 'server_error', code: null } } });
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    await expect(categorizeNewThreads(ACCOUNT)).resolves.toBeUndefined();
    expect(log).toHaveBeenCalledWith('Auto-categorization failed:', expect.anything());
    expect(await getThreadCategoryWithManual(ACCOUNT, 'c-auto')).toEqual({ category: 'Primary', isManual: false });
  });
});

function message(threadId: string, overrides: Partial<SmartLabelMessage> = {}): SmartLabelMessage {
  return {
    threadId,
    fromName: 'Shop',
    fromAddress: 'deals@shop.example',
    toAddresses: 'me@example.org',
    subject: `Subject of ${threadId}`,
    snippet: `Snippet of ${threadId}`,
    bodyText: 'Hello',
    bodyHtml: null,
    hasAttachments: false,
    ...overrides,
  };
}

describe('smart labels', () => {
  async function rules(...list: Parameters<typeof insertSmartLabelRule>[0][]): Promise<void> {
    const db = await getDb();
    await db.execute('DELETE FROM smart_label_rules', []);
    for (const rule of list) await insertSmartLabelRule(rule);
  }

  const deals = { accountId: ACCOUNT, labelId: 'L-deals', aiDescription: 'Shopping deals', criteria: { from: 'shop.example' } };
  const travel = { accountId: ACCOUNT, labelId: 'L-travel', aiDescription: 'Trips and tickets' };

  it('no enabled rule: nothing is sent, nothing matched', async () => {
    await rules({ ...travel, isEnabled: false });
    await useOpenAi('t1:L-travel');
    expect(await matchSmartLabels(ACCOUNT, [message('t1')])).toEqual([]);
    expect(await fx.fake().requests()).toHaveLength(0);
  });

  it('applies a criteria match with the assistant down', async () => {
    await rules(deals, travel);
    await fx.settings({ ai_provider: 'openai', openai_api_key: null });
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    const added: string[] = [];
    await applySmartLabelsToMessages(ACCOUNT, [message('t1'), message('t2', { fromAddress: 'friend@mail.example' })], async (_a, t, l) => {
      added.push(`${t}:${l}`);
      return { success: true };
    });
    expect(added).toEqual(['t1:L-deals']);
    expect(log).toHaveBeenCalledWith('Smart label AI classification failed:', expect.anything());
  });

  it('sends each thread once, skips threads decided by criteria, and merges the answer', async () => {
    await rules(deals, { ...travel, criteria: { subject: 'ticket' } });
    await useOpenAi('t2:L-travel, L-deals, L-unknown\nt9:L-travel\nt1:L-travel');
    const matches = await matchSmartLabels(ACCOUNT, [
      // Both labels from criteria: never sent.
      message('t1', { subject: 'Your ticket deal' }),
      message('t2', { subject: 'First of t2' }),
      message('t2', { subject: 'Second of t2' }),
      message('t3', { fromAddress: 'x@elsewhere.example', subject: 'nothing' }),
    ]);
    const [request] = await sent();
    expect(request.system).toBe(SMART_LABEL_PROMPT);
    expect(request.user.match(/ID:t2 /g)).toHaveLength(1);
    expect(request.user).toContain('Subject:First of t2');
    expect(request.user).not.toContain('Second of t2');
    expect(request.user).not.toContain('ID:t1 ');
    expect(request.user).toContain('LABEL_ID:L-deals — Shopping deals');
    expect(matches).toEqual([
      { threadId: 't1', labelIds: ['L-deals', 'L-travel'] },
      { threadId: 't2', labelIds: ['L-deals', 'L-travel'] },
    ]);
  });

  it.each([
    ['does not parse', '{from:'],
    ['says nothing', '{}'],
    ['is not an object', '["shop"]'],
  ])('criteria that %s leave the rule to the assistant', async (_name, criteriaJson) => {
    await rules(travel);
    const [rule] = await getSmartLabelRules(ACCOUNT);
    const db = await getDb();
    await db.execute('UPDATE smart_label_rules SET criteria_json = $1 WHERE id = $2', [criteriaJson, rule.id]);
    await useOpenAi('t1:L-travel');
    expect(await matchSmartLabels(ACCOUNT, [message('t1')])).toEqual([{ threadId: 't1', labelIds: ['L-travel'] }]);
  });

  it('one refused label does not stop the others', async () => {
    await rules(deals, { ...travel, labelId: 'L-shop', criteria: { body: 'hello' } });
    await fx.settings({ ai_provider: 'openai', openai_api_key: null });
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    await applySmartLabelsToMessages(ACCOUNT, [message('t1')], async (_a, _t, l) => {
      if (l === 'L-deals') throw new Error('offline');
      return { success: false, error: 'label gone' };
    });
    expect(log).toHaveBeenCalledWith('Failed to apply smart label L-deals to thread t1:', expect.any(Error));
    expect(log).toHaveBeenCalledWith('Failed to apply smart label L-shop to thread t1:', 'label gone');
  });

  it('updates only the columns given, and null clears the criteria', async () => {
    await rules(deals);
    const [rule] = await getSmartLabelRules(ACCOUNT);
    await updateSmartLabelRule(rule.id, { criteria: null, isEnabled: false });
    await updateSmartLabelRule(rule.id, {});
    expect((await getSmartLabelRules(ACCOUNT))[0]).toMatchObject({
      label_id: 'L-deals',
      ai_description: 'Shopping deals',
      criteria_json: null,
      is_enabled: 0,
    });
  });
});
