import { describe, expect, it } from 'vitest';
import {
  buildThreads,
  djb2Hex,
  makeImapThreadId,
  makeSyntheticMessageId,
  normalizeSubject,
  parseMessageIdList,
  type ThreadableMessage,
} from './imapThreading';

// A message of the batch: local id "L-{messageId}" unless told.
const msg = (messageId: string, fields: Partial<ThreadableMessage> = {}): ThreadableMessage => ({
  id: `L-${messageId}`,
  messageId,
  inReplyTo: null,
  references: null,
  subject: null,
  date: 0,
  ...fields,
});

const tid = makeImapThreadId;

describe('thread ids', () => {
  it.each([
    ['abc', 'b885c8b'],
    ['', '1505'],
    // Past 2^32 the hash wraps; the text is unsigned, without leading zeros.
    ['a-rather-long-message-id@mail.example.com', djb2Reference('a-rather-long-message-id@mail.example.com')],
    // UTF-16 code units: one for é, two for the emoji.
    ['é', (5381 * 33 + 0xe9).toString(16)],
    ['😀@x', djb2Reference('😀@x')],
  ])('djb2Hex(%j) is %s', (text, hex) => {
    expect(djb2Hex(text)).toBe(hex);
  });

  it('prefixes the root hash', () => {
    expect(makeImapThreadId('abc')).toBe('imap-thread-b885c8b');
  });
});

// The hash written out with BigInt, independent of 32-bit tricks.
function djb2Reference(text: string): string {
  let h = 5381n;
  for (let i = 0; i < text.length; i++) h = (h * 33n + BigInt(text.charCodeAt(i))) % 2n ** 32n;
  return h.toString(16);
}

describe('parseMessageIdList', () => {
  it.each<[string | null, string[]]>([
    [null, []],
    ['', []],
    ['  \t\r\n ', []],
    ['<a@x> <b@x>', ['a@x', 'b@x']],
    ['<a@x><b@x>', ['a@x', 'b@x']],
    ['<a@x>\r\n\t<b@x>', ['a@x', 'b@x']],
    ['< a@x >', ['a@x']],
    // Brackets found: text outside them is not an id.
    ['junk <a@x> more', ['a@x']],
    ['<> <a@x>', ['a@x']],
    ['<a@x> <a@x>', ['a@x', 'a@x']],
    ['a@x b@x', ['a@x', 'b@x']],
    ['<a@x', ['a@x']],
    ['a@x>  <', ['a@x']],
  ])('%j gives %j', (text, ids) => {
    expect(parseMessageIdList(text)).toEqual(ids);
  });
});

describe('normalizeSubject', () => {
  it.each<[string | null, string]>([
    [null, ''],
    ['', ''],
    ['   ', ''],
    ['Plans', 'Plans'],
    ['[list] Re: RE:[x] Fwd: Plans', 'Plans'],
    ['Fw : hello', 'hello'],
    ['[a][b] x', 'x'],
    ['re:re:re: x', 'x'],
    ['FWD:  x  ', 'x'],
    ['Re: [tag] Re: x', 'x'],
    ['AW: x', 'AW: x'],
    ['Re[2]: x', 'Re[2]: x'],
    ['Re x', 'Re x'],
    ['Reply: x', 'Reply: x'],
    ['Re:', ''],
    ['[unclosed x', '[unclosed x'],
  ])('%j gives %j', (subject, expected) => {
    expect(normalizeSubject(subject)).toBe(expected);
  });
});

describe('buildThreads', () => {
  it('an empty batch gives no groups', () => {
    expect(buildThreads([])).toEqual([]);
  });

  it('References "a b" and In-Reply-To "c": a, b, c, then the message, in one chain', () => {
    const groups = buildThreads([
      msg('m', { references: '<a> <b>', inReplyTo: '<c>', date: 40 }),
      msg('b', { date: 20 }),
      msg('a', { date: 10 }),
      msg('c', { date: 30 }),
    ]);
    expect(groups).toEqual([{ threadId: tid('a'), messageIds: ['L-a', 'L-b', 'L-c', 'L-m'] }]);
  });

  it('the chain holds even when only the reply is in the batch: the absent root names it', () => {
    expect(buildThreads([msg('m', { references: '<a> <b>', inReplyTo: '<c>' })])).toEqual([
      { threadId: tid('a'), messageIds: ['L-m'] },
    ]);
  });

  it('In-Reply-To already among the references adds nothing', () => {
    // With c appended after b the message would hang under c, not b, and the
    // later reply naming only b would not be its sibling.
    const groups = buildThreads([
      msg('m', { references: '<a> <b>', inReplyTo: '<a>', date: 3 }),
      msg('a', { date: 1 }),
    ]);
    expect(groups).toEqual([{ threadId: tid('a'), messageIds: ['L-a', 'L-m'] }]);
  });

  it('a message naming itself does not become its own parent', () => {
    const groups = buildThreads([msg('self', { references: '<self>', inReplyTo: '<self>', subject: 'x' })]);
    expect(groups).toEqual([{ threadId: tid('self'), messageIds: ['L-self'] }]);
  });

  it('two messages naming each other end up in one group, without a cycle', () => {
    const groups = buildThreads([
      msg('A', { references: '<B>', date: 1 }),
      msg('B', { references: '<A>', date: 2 }),
    ]);
    expect(groups).toHaveLength(1);
    expect(groups[0].messageIds).toEqual(['L-A', 'L-B']);
  });

  it('a longer loop through references is broken too', () => {
    const groups = buildThreads([
      msg('x', { references: '<y> <z>', date: 1 }),
      msg('y', { references: '<z> <x>', date: 2 }),
      msg('z', { references: '<x> <y>', date: 3 }),
    ]);
    expect(groups).toHaveLength(1);
    expect(groups[0].messageIds).toEqual(['L-x', 'L-y', 'L-z']);
  });

  it('the first parent found for a reference stands; a direct parent replaces it', () => {
    // r1 says b's parent is a; r2 claims b hangs under z, which does not move b.
    // r3 names q as its own direct parent though an earlier message said r3
    // was under b.
    const groups = buildThreads([
      msg('r1', { references: '<a> <b>', date: 1 }),
      msg('r2', { references: '<z> <b>', date: 2 }),
      msg('r4', { references: '<b> <r3>', date: 4 }),
      msg('r3', { references: '<q>', date: 3 }),
    ]);
    // a holds b, which holds r1 and r2; r3 moved from b to q and took r4
    // along; z holds nothing and makes no group.
    expect(groups).toEqual([
      { threadId: tid('a'), messageIds: ['L-r1', 'L-r2'] },
      { threadId: tid('q'), messageIds: ['L-r3', 'L-r4'] },
    ]);
  });

  it('roots of one normalised subject are joined under the older message', () => {
    const groups = buildThreads([
      msg('new', { subject: 'RE: [Billing] Invoice', date: 200 }),
      msg('old', { subject: 'Invoice', date: 100 }),
    ]);
    expect(groups).toEqual([{ threadId: tid('old'), messageIds: ['L-old', 'L-new'] }]);
  });

  it('on equal dates the root created first stays on top', () => {
    const groups = buildThreads([
      msg('first', { subject: 'Invoice', date: 100 }),
      msg('second', { subject: 're: invoice', date: 100 }),
    ]);
    // Normalising keeps the letter case, so these two are different subjects.
    expect(groups.map((g) => g.threadId)).toEqual([tid('first'), tid('second')]);
    const joined = buildThreads([
      msg('first', { subject: 'Invoice', date: 100 }),
      msg('second', { subject: 're: Invoice', date: 100 }),
    ]);
    expect(joined).toEqual([{ threadId: tid('first'), messageIds: ['L-first', 'L-second'] }]);
  });

  it('a root that was only referenced takes the subject group of a message under it', () => {
    // "p" is absent; its reply carries the subject. A later unrelated message
    // of the same subject joins under the absent root.
    const groups = buildThreads([
      msg('reply', { references: '<p>', subject: 'Re: Trip', date: 50 }),
      msg('other', { subject: 'Trip', date: 10 }),
    ]);
    expect(groups).toEqual([{ threadId: tid('p'), messageIds: ['L-other', 'L-reply'] }]);
  });

  it('an absent root met later takes over the subject group', () => {
    const groups = buildThreads([
      msg('other', { subject: 'Trip', date: 10 }),
      msg('reply', { references: '<p>', subject: 'Re: Trip', date: 50 }),
    ]);
    expect(groups).toEqual([{ threadId: tid('p'), messageIds: ['L-other', 'L-reply'] }]);
  });

  it('messages without a subject are never joined by it', () => {
    const groups = buildThreads([msg('a', { subject: 'Re:' }), msg('b', { subject: '' }), msg('c')]);
    expect(groups.map((g) => g.messageIds)).toEqual([['L-a'], ['L-b'], ['L-c']]);
  });

  it('a message without Message-ID forms its own group, named from its synthetic id', () => {
    const synthetic = makeSyntheticMessageId('acc', 'INBOX', 7);
    expect(synthetic).toMatch(/^synthetic-acc-INBOX-7@.+\.local$/);
    const groups = buildThreads([msg(synthetic, { id: 'imap-acc-INBOX-7', subject: '' }), msg('x', { subject: '' })]);
    expect(groups[0]).toEqual({ threadId: tid(synthetic), messageIds: ['imap-acc-INBOX-7'] });
  });

  it('every copy of one Message-ID stands in the group, oldest first', () => {
    const groups = buildThreads([
      msg('orig', { id: 'imap-acc-INBOX-1', subject: 'Hello', date: 100 }),
      msg('reply', { references: '<orig>', subject: 'Re: Hello', date: 300 }),
      msg('orig', { id: 'imap-acc-Archive-9', subject: 'Hello', date: 100 }),
    ]);
    expect(groups).toEqual([
      { threadId: tid('orig'), messageIds: ['imap-acc-INBOX-1', 'imap-acc-Archive-9', 'L-reply'] },
    ]);
  });

  it('sorts each group by date, keeping the depth-first order for equal dates', () => {
    const groups = buildThreads([
      msg('r', { date: 5 }),
      msg('c2', { references: '<r>', date: 1 }),
      msg('c1', { references: '<r>', date: 1 }),
      msg('g', { references: '<r> <c2>', date: 1 }),
    ]);
    expect(groups).toEqual([{ threadId: tid('r'), messageIds: ['L-c2', 'L-g', 'L-c1', 'L-r'] }]);
  });

  it('every message stands in exactly one group, whatever the references', () => {
    // Seeded tangles of references among a few ids, some of them absent.
    let seed = 7;
    const next = () => (seed = (seed * 1103515245 + 12345) % 2 ** 31) / 2 ** 31;
    const ids = ['a', 'b', 'c', 'd', 'e', 'f', 'g'];
    for (let round = 0; round < 300; round++) {
      const batch: ThreadableMessage[] = [];
      const count = 1 + Math.floor(next() * 6);
      for (let i = 0; i < count; i++) {
        const refs = ids.filter(() => next() < 0.3).map((id) => `<${id}>`);
        batch.push(
          msg(ids[Math.floor(next() * ids.length)], {
            id: `m${i}`,
            references: refs.join(' ') || null,
            inReplyTo: next() < 0.3 ? `<${ids[Math.floor(next() * ids.length)]}>` : null,
            subject: next() < 0.5 ? 'S' : null,
            date: Math.floor(next() * 4),
          }),
        );
      }
      const placed = buildThreads(batch).flatMap((g) => g.messageIds);
      expect(placed.sort(), `round ${round}`).toEqual(batch.map((m) => m.id).sort());
    }
  });
});
