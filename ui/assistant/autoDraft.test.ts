import { JSDOM } from 'jsdom';
import { beforeAll, describe, expect, it } from 'vitest';
import { upsertMessage } from '../store/messages';
import { getDb } from '../store/store';
import { messageRecord, threadRecord } from '../store/testing/mail';
import { setThreadLabels, upsertThread } from '../store/threads';
import { getAiCache } from './cache';
import { editorSafeHtml } from './editorHtml';
import type { AiMessage } from './format';
import { AUTO_DRAFT_PROMPT, WRITING_STYLE_PROMPT } from './prompts';
import { autoDraftContent, generateAutoDraft, isAutoDraftEnabled, regenerateAutoDraft } from './autoDraft';
import { getStyleProfile, refreshWritingStyle, styleSamplesText } from './writingStyle';
import { ACCOUNT, useAiFixture } from './testing/fixture';

const fx = useAiFixture();

// The fake's child process needs node's own URL, so the page's window is
// only lent to the sanitiser.
beforeAll(() => {
  Object.assign(globalThis, { window: new JSDOM('').window });
});

const chat = (content: string) => ({ choices: [{ index: 0, message: { role: 'assistant', content } }] });

async function sent(): Promise<{ system: string; user: string }[]> {
  return (await fx.fake().requests()).map((r) => {
    const messages = r.body?.messages as { content: string }[];
    return { system: messages[0].content, user: messages[1].content };
  });
}

const THREAD: AiMessage[] = [
  {
    subject: 'Lunch on Friday',
    from_name: 'Dana',
    from_address: 'dana@example.net',
    date: Date.UTC(2026, 4, 1, 12),
    body_text: 'Shall we meet at noon?',
    snippet: null,
  },
];

let sentCount = 0;
async function addSentMessage(): Promise<void> {
  sentCount += 1;
  const db = await getDb();
  const id = `sent-${sentCount}`;
  await upsertThread(threadRecord(`t-${id}`, { accountId: ACCOUNT }), db);
  // The account is a hosted one: its sent mail is what its SENT conversations hold.
  await setThreadLabels(ACCOUNT, `t-${id}`, ['SENT'], db);
  await upsertMessage(
    messageRecord(id, `t-${id}`, {
      accountId: ACCOUNT,
      fromAddress: 'ME@example.org',
      bodyText: `Hi there, this is sent message ${sentCount}. ${'Cheers and thanks. '.repeat(4)}`,
      date: 1_000 + sentCount,
    }),
    db,
  );
}

async function useOpenAi(...answers: string[]): Promise<void> {
  await fx.settings({ ai_provider: 'openai', openai_api_key: 'sk-draft-tests' });
  for (const answer of answers) await fx.fake().script('openai', { body: chat(answer) });
}

describe('writing style and drafts', () => {
  it('learns the style once three long sent messages exist, and keeps it unused when off', async () => {
    await fx.settings({ ai_writing_style_enabled: null });
    await addSentMessage();
    await addSentMessage();
    // A short message never counts as a sample.
    const db = await getDb();
    await upsertThread(threadRecord('t-short', { accountId: ACCOUNT }), db);
    await upsertMessage(messageRecord('short', 't-short', { accountId: ACCOUNT, fromAddress: 'me@example.org', bodyText: 'ok' }), db);

    await useOpenAi('<p>Draft one</p>');
    expect(await generateAutoDraft('th-1', ACCOUNT, THREAD, 'reply')).toBe('<p>Draft one</p>');
    let requests = await sent();
    expect(requests.map((r) => r.system)).toEqual([AUTO_DRAFT_PROMPT]);
    expect(requests[0].user).not.toContain("User's writing style:");
    expect(await getStyleProfile(ACCOUNT)).toBeNull();

    await addSentMessage();
    await fx.fake().reset();
    await useOpenAi('Short and friendly.', '<p>Draft two</p>');
    await generateAutoDraft('th-2', ACCOUNT, THREAD, 'reply');
    requests = await sent();
    expect(requests.map((r) => r.system)).toEqual([WRITING_STYLE_PROMPT, AUTO_DRAFT_PROMPT]);
    expect(requests[0].user.match(/--- Sample ---/g)).toHaveLength(3);
    expect(requests[1].user).toContain("User's writing style:\nShort and friendly.");
    expect(await getStyleProfile(ACCOUNT)).toMatchObject({ profile_text: 'Short and friendly.', sample_count: 3 });

    // Off: stored but unused; on again: used without a new analysis.
    await fx.settings({ ai_writing_style_enabled: 'false' });
    await fx.fake().reset();
    await useOpenAi('<p>Draft three</p>');
    await generateAutoDraft('th-3', ACCOUNT, THREAD, 'reply');
    requests = await sent();
    expect(requests).toHaveLength(1);
    expect(requests[0].user).not.toContain("User's writing style:");
    expect(await getStyleProfile(ACCOUNT)).not.toBeNull();

    await fx.settings({ ai_writing_style_enabled: 'true' });
    await fx.fake().reset();
    await useOpenAi('<p>Draft four</p>');
    await generateAutoDraft('th-4', ACCOUNT, THREAD, 'reply');
    requests = await sent();
    expect(requests.map((r) => r.system)).toEqual([AUTO_DRAFT_PROMPT]);
    expect(requests[0].user).toContain('Short and friendly.');

    // Reanalysis replaces the stored profile.
    await fx.fake().reset();
    await useOpenAi('Warm, brief.');
    expect(await refreshWritingStyle(ACCOUNT)).toBe('Warm, brief.');
    expect(await getStyleProfile(ACCOUNT)).toMatchObject({ profile_text: 'Warm, brief.' });
  });

  it('caches "reply" and "replyAll" apart, and regenerating asks again', async () => {
    await fx.settings({ ai_writing_style_enabled: 'false' });
    await useOpenAi('<p>For one</p>', '<p>For all</p>', '<p>For one, again</p>');
    expect(await generateAutoDraft('th-modes', ACCOUNT, THREAD, 'reply')).toBe('<p>For one</p>');
    expect(await generateAutoDraft('th-modes', ACCOUNT, THREAD, 'replyAll')).toBe('<p>For all</p>');
    expect(await generateAutoDraft('th-modes', ACCOUNT, THREAD, 'reply')).toBe('<p>For one</p>');
    expect(await sent()).toHaveLength(2);
    expect(await regenerateAutoDraft('th-modes', ACCOUNT, THREAD, 'reply')).toBe('<p>For one, again</p>');
    expect(await getAiCache(ACCOUNT, 'th-modes', 'auto_draft_replyAll')).toBe('<p>For all</p>');
  });

  it('never hands a remote image or a script to the editor, nor caches one', async () => {
    await fx.settings({ ai_writing_style_enabled: 'false' });
    await useOpenAi('<p>Hi</p><img src="https://tracker.example/p.gif"><script>alert(1)</script><p onclick="x()">Bye</p>');
    const draft = await generateAutoDraft('th-safe', ACCOUNT, THREAD, 'reply');
    expect(draft).toBe('<p>Hi</p><p>Bye</p>');
    expect(await getAiCache(ACCOUNT, 'th-safe', 'auto_draft_reply')).toBe(draft);
  });

  it('stores nothing when the request fails', async () => {
    await fx.settings({ ai_writing_style_enabled: 'false', ai_provider: 'openai', openai_api_key: 'sk-draft-tests' });
    await fx.fake().script('openai', { status: 500, body: { error: { message: 'down', type: 'server_error', code: null } } });
    await expect(generateAutoDraft('th-fail', ACCOUNT, THREAD, 'reply')).rejects.toThrow();
    expect(await getAiCache(ACCOUNT, 'th-fail', 'auto_draft_reply')).toBeNull();
  });

  it.each([
    [{ ai_auto_draft_enabled: 'false', ai_provider: 'openai', openai_api_key: 'sk-x' }, false, 0],
    [{ ai_auto_draft_enabled: null, ai_provider: 'openai', openai_api_key: null }, false, 0],
    [{ ai_auto_draft_enabled: null, ai_provider: 'openai', openai_api_key: 'sk-x' }, true, 1],
    [{ ai_auto_draft_enabled: null, ai_enabled: 'false', ai_provider: 'openai', openai_api_key: 'sk-x' }, false, 0],
  ])('isAutoDraftEnabled with %j is %j', async (settings, expected, requests) => {
    await fx.settings(settings);
    await fx.fake().script('openai', { body: chat('ok') });
    expect(await isAutoDraftEnabled()).toBe(expected);
    expect(await fx.fake().requests()).toHaveLength(requests);
  });
});

describe('draft and style inputs', () => {
  it('puts the thread in one tagged block', () => {
    const content = autoDraftContent(
      [THREAD[0], { ...THREAD[0], from_name: null, subject: 'ignored', body_text: ' second ' }],
      'Terse.',
    );
    expect(content).toBe(
      '<email_content>Subject: Lunch on Friday\n\nFrom: Dana <dana@example.net>\nDate: May 1, 2026\n\nShall we meet at noon?' +
        '\n---\nFrom: dana@example.net\nDate: May 1, 2026\n\nsecond</email_content>\n\nUser\'s writing style:\nTerse.',
    );
    expect(autoDraftContent([{ ...THREAD[0], subject: null }], null)).toContain('Subject: No subject');
  });

  it('on a long thread drops the oldest messages, keeps the newest whole, the closing tag and the style', () => {
    const message = (n: number, length: number): AiMessage => ({ ...THREAD[0], body_text: `message ${n} ${'x'.repeat(length)}` });
    const style = `Terse. ${'s'.repeat(300)}`;
    const content = autoDraftContent([message(1, 2500), message(2, 2500), message(3, 2500)], style);
    expect(content.length).toBeLessThanOrEqual(6000);
    expect(content).not.toContain('message 1');
    expect(content).toContain(`message 2 ${'x'.repeat(2500)}`);
    expect(content).toContain(`message 3 ${'x'.repeat(2500)}</email_content>`);
    expect(content.endsWith(`</email_content>\n\nUser's writing style:\n${style}`)).toBe(true);
    expect(content.startsWith('<email_content>Subject: Lunch on Friday\n\nFrom: Dana')).toBe(true);

    // One message too long on its own: its start, then the tag and the style.
    const alone = autoDraftContent([message(4, 7000)], 'Terse.');
    expect(alone).toHaveLength(6000);
    expect(alone.endsWith("x</email_content>\n\nUser's writing style:\nTerse.")).toBe(true);
  });

  it('cuts each sample and the whole', () => {
    const text = styleSamplesText(Array.from({ length: 12 }, () => ({ body_text: 'y'.repeat(1500), snippet: null })));
    expect(text).toHaveLength(8000);
    expect(text.startsWith(`--- Sample ---\n${'y'.repeat(1000)}\n\n--- Sample ---`)).toBe(true);
  });

  it.each([
    ['<p>a</p><img src="http://x.example/a.png">', '<p>a</p>'],
    ['<p style="background:url(https://x.example/b.png)">b</p>', '<p style="background:url()">b</p>'],
    ['<img src="data:image/png;base64,AAAA">', '<img src="data:image/png;base64,AAAA">'],
    ['<a href="javascript:alert(1)">c</a>', '<a>c</a>'],
  ])('editor HTML of %j', (html, expected) => {
    expect(editorSafeHtml(html)).toBe(expected);
  });
});
