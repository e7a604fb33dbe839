// What an empty thread list says, by the first rule that applies.
export interface EmptyListText {
  title: string;
  subtitle?: string;
  // Small icon instead of an illustration.
  kind: 'search' | 'filter' | 'account' | 'inbox' | 'view' | 'smartFolder';
}

const INBOX: Record<string, [string, string]> = {
  Primary: ['Primary is clear', 'No important conversations'],
  Updates: ['No updates', 'Notifications and transactional emails appear here'],
  Promotions: ['No promotions', 'Marketing and promotional emails appear here'],
  Social: ['No social emails', 'Social network notifications appear here'],
  Newsletters: ['No newsletters', 'Newsletters and subscriptions appear here'],
  All: ["You're all caught up", 'No new conversations'],
};

const VIEWS: Record<string, [string, string | undefined]> = {
  starred: ['No starred conversations', 'Star emails to find them here'],
  snoozed: ['No snoozed emails', 'Snoozed emails will appear here'],
  sent: ['No sent messages', undefined],
  drafts: ['No drafts', undefined],
  trash: ['Trash is empty', undefined],
  spam: ['No spam', 'Looking good!'],
  all: ['No emails yet', undefined],
};

// `firstSync`: the account's mail has never been fetched whole yet, so an
// empty inbox means "not here yet", not "nothing new".
export function emptyListText(
  searchQuery: string,
  activeAccountId: string | null,
  activeLabel: string,
  readFilter: 'all' | 'read' | 'unread',
  activeCategory: string,
  firstSync = false,
): EmptyListText {
  if (searchQuery.trim() !== '') return { title: 'No results found', subtitle: 'Try a different search term', kind: 'search' };
  if (readFilter !== 'all') return { title: `No ${readFilter} emails`, subtitle: 'Try changing the filter', kind: 'filter' };
  // Any kind of account will do: an IMAP user is not sent to Gmail.
  if (activeAccountId === null) return { title: 'No account connected', subtitle: 'Add an account to get started', kind: 'account' };
  if (activeLabel === 'inbox') {
    if (firstSync) return { title: 'Syncing...', subtitle: 'Your mail appears here as it arrives', kind: 'inbox' };
    const [title, subtitle] = INBOX[activeCategory] ?? INBOX.All;
    return { title, subtitle, kind: 'inbox' };
  }
  const view = Object.prototype.hasOwnProperty.call(VIEWS, activeLabel) ? VIEWS[activeLabel] : undefined;
  if (view) return view[1] === undefined ? { title: view[0], kind: 'view' } : { title: view[0], subtitle: view[1], kind: 'view' };
  if (activeLabel.startsWith('smart-folder:')) {
    return { title: 'No matching emails', subtitle: 'Try adjusting the smart folder query', kind: 'smartFolder' };
  }
  return { title: 'Nothing here', subtitle: 'No conversations with this label', kind: 'view' };
}
