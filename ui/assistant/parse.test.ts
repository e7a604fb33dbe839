import { describe, expect, it } from 'vitest';
import { parseCategories, parseSmartLabels, parseSmartReplies } from './service';

const FILL = 'Thanks for the update.';

describe('parseSmartReplies', () => {
  it.each<[string, string, string[]]>([
    ['one sentence without brackets', 'Sounds good to me.', ['Sounds good to me.', FILL, FILL]],
    ['an array of four texts', '["a", "b", "c", "d"]', ['a', 'b', 'c']],
    ['an array holding a number', '[1, "yes", "no"]', ['yes', 'no', FILL]],
    ['an array inside prose', 'Here you go:\n["Will do.", "Sure!", "Noted."]\nHope it helps', ['Will do.', 'Sure!', 'Noted.']],
    ['numbered lines when the JSON fails', '[Options]\n1. First one\n2.  Second one\n\n3. Third one\n4. Fourth', ['[Options]', 'First one', 'Second one']],
    ['tags stripped', '["<b>Yes</b>, <i>done</i>", "<br>", "ok"]', ['Yes, done', 'ok', FILL]],
    ['an empty answer', '', [FILL, FILL, FILL]],
  ])('%s', (_, answer, expected) => {
    expect(parseSmartReplies(answer)).toEqual(expected);
  });

  it('cuts each reply to 200 units', () => {
    const [first] = parseSmartReplies(JSON.stringify(['x'.repeat(250), 'b', 'c']));
    expect(first).toBe('x'.repeat(200));
  });
});

describe('parseCategories', () => {
  it('keeps exact category names for ids that were sent; a later usable line wins', () => {
    const answer = [
      't1 : Promotions',
      't2:promotions',
      't3:Social',
      'x9:Updates',
      'no colon here',
      '',
      't3:Newsletters',
      't1:Unknown',
      '  t4:Updates: extra  ',
    ].join('\n');
    expect(parseCategories(answer, ['t1', 't2', 't3', 't4'])).toEqual(
      new Map([
        ['t1', 'Promotions'],
        ['t3', 'Newsletters'],
      ]),
    );
  });

  it('gives an empty map for an answer without usable lines', () => {
    expect(parseCategories('I cannot help with that.', ['t1']).size).toBe(0);
  });
});

describe('parseSmartLabels', () => {
  it.each<[string, string, [string, string[]][]]>([
    ['one sent and one unknown label', 't1:lab-a,lab-z', [['t1', ['lab-a']]]],
    ['several labels with spaces', ' t1 : lab-a , lab-b ', [['t1', ['lab-a', 'lab-b']]]],
    ['only unknown labels', 't1:lab-z', []],
    ['a thread not sent', 'other:lab-a', []],
    ['a label named twice', 't2:lab-b,lab-b', [['t2', ['lab-b']]]],
  ])('%s', (_, answer, expected) => {
    expect(parseSmartLabels(answer, ['t1', 't2'], ['lab-a', 'lab-b'])).toEqual(new Map(expected));
  });
});
