// The rule categoriser: a thread's inbox category from its hosted-mail
// category labels, its sender and its List-Unsubscribe header. Pure and
// synchronous; callers load it on first use.
import type { InboxCategory } from './inboxCategory';

export interface RuleCategoryInput {
  labelIds: readonly string[];
  fromAddress: string | null;
  listUnsubscribe: string | null;
}

export const SOCIAL_DOMAINS: ReadonlySet<string> = new Set([
  'facebook.com',
  'facebookmail.com',
  'twitter.com',
  'x.com',
  'instagram.com',
  'linkedin.com',
  'pinterest.com',
  'reddit.com',
  'tiktok.com',
  'snapchat.com',
  'tumblr.com',
  'discord.com',
  'quora.com',
  'youtube.com',
  'meetup.com',
]);

export const NEWSLETTER_DOMAINS: ReadonlySet<string> = new Set([
  'substack.com',
  'mailchimp.com',
  'mailchi.mp',
  'beehiiv.com',
  'convertkit.com',
  'buttondown.email',
  'getrevue.co',
  'sendgrid.net',
  'constantcontact.com',
  'createsend.com',
  'mailerlite.com',
  'klaviyo.com',
  'ghost.io',
  'sendinblue.com',
]);

export const PROMOTION_LOCAL_PARTS: ReadonlySet<string> = new Set([
  'marketing',
  'promo',
  'promotions',
  'deals',
  'offers',
  'sales',
  'shop',
  'store',
  'newsletter',
  'info',
  'hello',
]);

export const AUTOMATED_LOCAL_PARTS: ReadonlySet<string> = new Set([
  'noreply',
  'no-reply',
  'notifications',
  'notification',
  'notify',
  'alerts',
  'alert',
  'donotreply',
  'do-not-reply',
  'mailer-daemon',
  'postmaster',
  'support',
  'billing',
  'account',
  'security',
  'verify',
  'confirm',
]);

const LABEL_CATEGORIES: ReadonlyMap<string, InboxCategory> = new Map([
  ['CATEGORY_PROMOTIONS', 'Promotions'],
  ['CATEGORY_SOCIAL', 'Social'],
  ['CATEGORY_UPDATES', 'Updates'],
  ['CATEGORY_FORUMS', 'Primary'],
  ['CATEGORY_PERSONAL', 'Primary'],
]);

export function getSenderDomain(address: string): string | null {
  const at = address.lastIndexOf('@');
  return at < 0 ? null : address.slice(at + 1).toLowerCase();
}

export function getSenderLocalPart(address: string): string | null {
  const at = address.lastIndexOf('@');
  return at < 0 ? null : address.slice(0, at).toLowerCase();
}

// First match wins; members match whole, so "mail.x.com" or "deals+x" are
// not members.
export function categorizeByRules(input: RuleCategoryInput): InboxCategory {
  for (const id of input.labelIds) {
    const category = LABEL_CATEGORIES.get(id);
    if (category) return category;
  }
  if (input.fromAddress) {
    const domain = getSenderDomain(input.fromAddress);
    const local = getSenderLocalPart(input.fromAddress);
    if (domain !== null && local !== null) {
      if (SOCIAL_DOMAINS.has(domain)) return 'Social';
      if (NEWSLETTER_DOMAINS.has(domain)) return 'Newsletters';
      if (PROMOTION_LOCAL_PARTS.has(local)) return 'Promotions';
      if (AUTOMATED_LOCAL_PARTS.has(local)) return 'Updates';
    }
  }
  if (input.listUnsubscribe) return 'Promotions';
  return 'Primary';
}
