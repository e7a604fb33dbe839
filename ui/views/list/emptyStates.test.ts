import { describe, expect, it } from 'vitest';

import { emptyListText } from './emptyStates';

describe('emptyListText', () => {
  type Row = [what: string, query: string, account: string | null, view: string, filter: 'all' | 'read' | 'unread', category: string, title: string, subtitle?: string];
  const rows: Row[] = [
    ['a search wins over everything', 'x', null, 'inbox', 'unread', 'Primary', 'No results found', 'Try a different search term'],
    ['blank search text is no search', '   ', 'a', 'trash', 'all', 'All', 'Trash is empty'],
    ['unread filter', '', null, 'inbox', 'unread', 'All', 'No unread emails', 'Try changing the filter'],
    ['read filter', '', 'a', 'starred', 'read', 'All', 'No read emails', 'Try changing the filter'],
    ['no account', '', null, 'inbox', 'all', 'All', 'No account connected', 'Add an account to get started'],
    ['inbox Primary', '', 'a', 'inbox', 'all', 'Primary', 'Primary is clear', 'No important conversations'],
    ['inbox Updates', '', 'a', 'inbox', 'all', 'Updates', 'No updates', 'Notifications and transactional emails appear here'],
    ['inbox Promotions', '', 'a', 'inbox', 'all', 'Promotions', 'No promotions', 'Marketing and promotional emails appear here'],
    ['inbox Social', '', 'a', 'inbox', 'all', 'Social', 'No social emails', 'Social network notifications appear here'],
    ['inbox Newsletters', '', 'a', 'inbox', 'all', 'Newsletters', 'No newsletters', 'Newsletters and subscriptions appear here'],
    ['unified inbox', '', 'a', 'inbox', 'all', 'All', "You're all caught up", 'No new conversations'],
    ['starred', '', 'a', 'starred', 'all', 'All', 'No starred conversations', 'Star emails to find them here'],
    ['snoozed', '', 'a', 'snoozed', 'all', 'All', 'No snoozed emails', 'Snoozed emails will appear here'],
    ['sent', '', 'a', 'sent', 'all', 'All', 'No sent messages'],
    ['drafts', '', 'a', 'drafts', 'all', 'All', 'No drafts'],
    ['spam', '', 'a', 'spam', 'all', 'All', 'No spam', 'Looking good!'],
    ['all mail', '', 'a', 'all', 'all', 'All', 'No emails yet'],
    ['smart folder', '', 'a', 'smart-folder:sf', 'all', 'All', 'No matching emails', 'Try adjusting the smart folder query'],
    ['user label', '', 'a', 'Label_1', 'all', 'All', 'Nothing here', 'No conversations with this label'],
    ['a label named like an object key', '', 'a', 'constructor', 'all', 'All', 'Nothing here', 'No conversations with this label'],
  ];
  it.each(rows)('%s', (_what, query, account, view, filter, category, title, subtitle) => {
    const text = emptyListText(query, account, view, filter, category);
    expect(text.title).toBe(title);
    expect(text.subtitle).toBe(subtitle);
  });

  // Before the first synchronisation has finished an empty inbox is no
  // sign of having read everything.
  it.each([
    ['inbox', 'All', 'Syncing...'],
    ['inbox', 'Primary', 'Syncing...'],
    ['trash', 'All', 'Trash is empty'],
  ])('first sync, %s %s: %s', (view, category, title) => {
    expect(emptyListText('', 'a', view, 'all', category, true).title).toBe(title);
  });
  it('a search during the first sync still says it found nothing', () => {
    expect(emptyListText('x', 'a', 'inbox', 'all', 'All', true).title).toBe('No results found');
  });
});
