import { describe, expect, it } from 'vitest';

import { composerWindowQuery, decodeBody, readComposerWindowQuery, threadWindowLabel, threadWindowUrl } from './popoutQuery';

describe('pop-out addresses', () => {
  it('labels carry the account and replace unsafe characters', () => {
    expect(threadWindowLabel('acc.1', 'a:b/c_d-e')).toBe('thread-acc_1-a_b_c_d-e');
    expect(threadWindowLabel('a1', 't')).not.toBe(threadWindowLabel('a2', 't'));
    expect(threadWindowUrl('a&1', 't 1')).toBe('index.html?thread=t%201&account=a%261');
  });

  it('a composer round-trips through its query, UTF-8 body included', () => {
    const fields = {
      account: 'acc2',
      mode: 'replyAll' as const,
      to: ['a@x.org', 'b@x.org'],
      cc: ['c@x.org'],
      bcc: [],
      subject: 'Grüße & more',
      bodyHtml: '<p>héllo — 👋</p>',
      threadId: 't1',
      inReplyToMessageId: null,
      draftId: null,
      fromEmail: 'me@x.org',
    };
    expect(readComposerWindowQuery(composerWindowQuery(fields))).toEqual(fields);
  });

  it.each(['%%%', '/w==', 'gA=='])('an undecodable body %s reads as empty', (body) => {
    expect(decodeBody(body)).toBe('');
    expect(readComposerWindowQuery(`compose=true&body=${encodeURIComponent(body)}`).bodyHtml).toBe('');
  });

  it('a missing mode is "new" and missing lists are empty', () => {
    expect(readComposerWindowQuery('compose=true&to=,a@x.org,')).toMatchObject({ mode: 'new', to: ['a@x.org'], cc: [], subject: '' });
  });
});
