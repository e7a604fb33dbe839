import { beforeAll, describe, expect, it } from 'vitest';
import { upsertMessage } from '../store/messages';
import { getDb } from '../store/store';
import { messageRecord, threadRecord } from '../store/testing/mail';
import { upsertThread } from '../store/threads';
import { ASK_FAILED_ANSWER, NOTHING_FOUND_ANSWER, NOT_UNDERSTOOD_ANSWER, askMyInbox, removeStopWords } from './askInbox';
import { ACCOUNT, useAiFixture } from './testing/fixture';

const fx = useAiFixture();

const chat = (content: string) => ({ choices: [{ index: 0, message: { role: 'assistant', content } }] });

async function userContents(): Promise<string[]> {
  return (await fx.fake().requests()).map((r) => (r.body?.messages as { content: string }[])[1].content);
}

beforeAll(async () => {
  const db = await getDb();
  const rows = [
    messageRecord('tax', 't-tax', {
      accountId: ACCOUNT,
      subject: 'Your tax ID number',
      fromName: 'Revenue Office',
      fromAddress: 'office@revenue.example',
      snippet: 'Here is the tax reference',
      bodyText: 'Your tax reference is attached.',
      date: Date.UTC(2026, 2, 3, 12),
    }),
    messageRecord('hyphen', 't-hyphen', {
      accountId: ACCOUNT,
      subject: 'About the e-mail migration',
      fromAddress: 'ops@corp.example',
      fromName: null,
      date: Date.UTC(2026, 2, 4, 12),
    }),
    ...Array.from({ length: 20 }, (_, i) =>
      messageRecord(`walrus-${i}`, `t-walrus-${i}`, {
        accountId: ACCOUNT,
        subject: i === 0 ? null : `Walrus count ${i}`,
        // The first ranks best, so it is always among the fifteen.
        bodyText: i === 0 ? 'walrus walrus walrus walrus' : 'walrus sightings',
        fromName: null,
        fromAddress: null,
        date: Date.UTC(2026, 1, 1 + i, 12),
      }),
    ),
  ];
  for (const m of rows) {
    await upsertThread(threadRecord(m.threadId, { accountId: m.accountId, lastMessageAt: m.date }), db);
    await upsertMessage(m, db);
  }
});

describe('removeStopWords', () => {
  it.each([
    ['What did Alice say about the budget?', 'Alice say budget'],
    ["Who's the sender of 'invoice 42'?", 'Whos sender invoice 42'],
    ['from:alice  lunch', 'fromalice lunch'],
    ['Is it a I x ?', ''],
    ['the e-mail from bob@example.com', 'e-mail bob@examplecom'],
  ])('%j', (question, keywords) => {
    expect(removeStopWords(question)).toBe(keywords);
  });
});

describe('askMyInbox', () => {
  async function useOpenAi(answer = 'From the mail: yes.'): Promise<void> {
    await fx.settings({ ai_provider: 'openai', openai_api_key: 'sk-ask-tests' });
    await fx.fake().script('openai', { body: chat(answer) });
  }

  it.each([
    // Nothing but stop words, one-letter words and punctuation.
    ['What is it, and where?', NOT_UNDERSTOOD_ANSWER],
    ['a I ? !', NOT_UNDERSTOOD_ANSWER],
    // Keywords too short for the index: nothing is searched or sent.
    ['ab cd', NOTHING_FOUND_ANSWER],
    ['Anything about zebras?', NOTHING_FOUND_ANSWER],
  ])('%j answers without a request', async (question, answer) => {
    await useOpenAi();
    expect(await askMyInbox(question, ACCOUNT)).toEqual({ answer, sourceMessages: [] });
    expect(await fx.fake().requests()).toHaveLength(0);
  });

  it.each([
    ['What is my tax ID?', 'tax'],
    ['anything about the e-mail migration?', 'hyphen'],
    ['the "tax" letter', 'tax'],
    ["what's the tax letter's date", 'tax'],
  ])('%j runs and finds %j first', async (question, first) => {
    await useOpenAi();
    const result = await askMyInbox(question, ACCOUNT);
    expect(result.answer).toBe('From the mail: yes.');
    expect(result.sourceMessages[0].message_id).toBe(first);
  });

  it.each([['mail from office@revenue.example'], ['"quoted" e-mail "text']])('%j runs without error', async (question) => {
    await useOpenAi();
    expect((await askMyInbox(question, ACCOUNT)).answer).toBe('From the mail: yes.');
  });

  it('sends fifteen hits as context with the question as typed', async () => {
    await useOpenAi();
    const result = await askMyInbox('How many walrus?', ACCOUNT);
    expect(result.sourceMessages).toHaveLength(15);
    const [user] = await userContents();
    expect(user.match(/\[Message ID: walrus-\d+\]/g)).toHaveLength(15);
    expect(user).toContain('Question: How many walrus?');
    expect(user).toContain('From: Unknown');
    expect(user).toContain('Subject: (no subject)');
  });

  it('writes each hit as one block', async () => {
    await useOpenAi();
    await askMyInbox('tax', ACCOUNT);
    const [user] = await userContents();
    expect(user).toContain(
      '[Message ID: tax]\nFrom: Revenue Office <office@revenue.example>\nDate: Mar 3, 2026\nSubject: Your tax ID number\nPreview: Here is the tax reference',
    );
  });

  it('keeps to the account given, and covers all without one', async () => {
    await useOpenAi();
    expect(await askMyInbox('walrus', 'another-account')).toEqual({ answer: NOTHING_FOUND_ANSWER, sourceMessages: [] });
    expect((await askMyInbox('walrus', null)).sourceMessages.length).toBeGreaterThan(0);
  });

  it('raises when the request fails', async () => {
    await fx.settings({ ai_provider: 'openai', openai_api_key: 'sk-ask-tests' });
    await fx.fake().script('openai', { status: 500, body: { error: { message: 'boom', type: 'server_error', code: null } } });
    await expect(askMyInbox('tax', ACCOUNT)).rejects.toThrow();
    expect(ASK_FAILED_ANSWER).toMatch(/^Sorry/);
  });
});
