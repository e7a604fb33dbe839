import { describe, expect, it } from 'vitest';
import { categorizeByRules, getSenderDomain, getSenderLocalPart, type RuleCategoryInput } from './ruleCategorizer';

const input = (over: Partial<RuleCategoryInput>): RuleCategoryInput => ({
  labelIds: [],
  fromAddress: null,
  listUnsubscribe: null,
  ...over,
});

describe('categorizeByRules', () => {
  it.each<[string, Partial<RuleCategoryInput>, string]>([
    ['the first category label decides', { labelIds: ['INBOX', 'CATEGORY_UPDATES', 'CATEGORY_PROMOTIONS'] }, 'Updates'],
    ['the other order decides the other way', { labelIds: ['CATEGORY_PROMOTIONS', 'CATEGORY_UPDATES'] }, 'Promotions'],
    ['forums are Primary', { labelIds: ['CATEGORY_FORUMS'], fromAddress: 'noreply@example.org' }, 'Primary'],
    ['personal is Primary', { labelIds: ['CATEGORY_PERSONAL'], listUnsubscribe: '<mailto:u@x>' }, 'Primary'],
    ['labels come before the sender', { labelIds: ['CATEGORY_SOCIAL'], fromAddress: 'deals@shop.example' }, 'Social'],
    ['no-reply at a listed social domain', { fromAddress: 'noreply@facebookmail.com' }, 'Social'],
    ['a listed domain in capitals', { fromAddress: 'Someone@LinkedIn.COM' }, 'Social'],
    ['a newsletter platform without List-Unsubscribe', { fromAddress: 'writer@substack.com' }, 'Newsletters'],
    ['the local part "newsletter" is a promotion', { fromAddress: 'newsletter@example.org' }, 'Promotions'],
    ['an automated local part in mixed case', { fromAddress: 'NoReply@Example.org' }, 'Updates'],
    ['the last "@" splits the address', { fromAddress: '"a@b"@alerts@example.org' }, 'Primary'],
    ['a subdomain of a listed domain', { fromAddress: 'news@mail.facebook.com' }, 'Primary'],
    ['a "+" suffix on a listed local part', { fromAddress: 'deals+x@example.org' }, 'Primary'],
    ['a subdomain falls to List-Unsubscribe', { fromAddress: 'x@mail.substack.com', listUnsubscribe: '<https://u>' }, 'Promotions'],
    ['no "@" with List-Unsubscribe', { fromAddress: 'nobody', listUnsubscribe: '<https://u>' }, 'Promotions'],
    ['no "@" and nothing else', { fromAddress: 'noreply' }, 'Primary'],
    ['an empty List-Unsubscribe is no header', { listUnsubscribe: '' }, 'Primary'],
    ['nothing at all', {}, 'Primary'],
  ])('%s', (_name, over, expected) => {
    expect(categorizeByRules(input(over))).toBe(expected);
  });

  it('splits addresses at the last "@" and lower-cases both halves', () => {
    expect([getSenderDomain('A@B@Example.ORG'), getSenderLocalPart('A@B@Example.ORG')]).toEqual(['example.org', 'a@b']);
    expect([getSenderDomain('none'), getSenderLocalPart('none')]).toEqual([null, null]);
  });
});
