import { describe, expect, it } from 'vitest';

import { OAUTH_REDIRECT_URI } from '../../accounts/loopbackSignIn';
import { KEYBOARD_SHORTCUTS } from '../../frame/keys/shortcuts';
import { SETTINGS_TABS } from '../settings/SettingsPage';
import { getAllHelpCards, getHelpCategory, HELP_TOPICS } from './helpTopics';

// The guide's table as the page must list it: category id, label and the
// card ids in order, with each card's title and related tab.
const EXPECTED: [string, string, [string, string, string?][]][] = [
  ['getting-started', 'Getting Started', [
    ['add-account', 'Add your email account', 'accounts'],
    ['initial-sync', 'Initial sync', 'accounts'],
    ['client-id-setup', 'Google Client ID setup', 'accounts'],
    ['imap-smtp-setup', 'IMAP/SMTP account setup', 'accounts'],
    ['outlook-setup', 'Outlook account setup', 'accounts'],
  ]],
  ['reading-email', 'Reading Email', [
    ['thread-view', 'Thread view'],
    ['reading-pane', 'Reading pane positions', 'general'],
    ['mark-as-read', 'Mark-as-read behavior', 'general'],
    ['read-filter', 'Read / Unread filter', 'general'],
    ['print-export', 'Print & export threads'],
    ['raw-message', 'View raw message source'],
  ]],
  ['composing', 'Composing & Sending', [
    ['new-email', 'Compose a new email'],
    ['reply-forward', 'Reply, Reply All & Forward', 'composing'],
    ['undo-send', 'Undo send', 'composing'],
    ['schedule-send', 'Schedule send'],
    ['send-archive', 'Send & Archive', 'composing'],
    ['signatures', 'Signatures', 'composing'],
    ['templates', 'Templates', 'composing'],
    ['from-aliases', 'From aliases', 'accounts'],
    ['draft-autosave', 'Draft auto-save'],
  ]],
  ['search-navigation', 'Search & Navigation', [
    ['search-operators', 'Search operators'],
    ['command-palette', 'Command palette'],
    ['keyboard-shortcuts', 'Keyboard shortcuts', 'shortcuts'],
  ]],
  ['organization', 'Organization', [
    ['labels', 'Labels', 'mail-rules'],
    ['smart-folders', 'Smart folders', 'mail-rules'],
    ['filters', 'Filters & rules', 'mail-rules'],
    ['smart-labels', 'Smart labels', 'mail-rules'],
    ['quick-steps', 'Quick steps', 'mail-rules'],
    ['star-pin-mute', 'Star, Pin & Mute'],
    ['archive-trash', 'Archive & Trash'],
    ['move-to-folder', 'Move to folder'],
    ['multi-select', 'Multi-select & batch actions'],
    ['bulk-actions', 'Bulk actions bar'],
    ['attachment-library', 'Attachment library'],
    ['drag-drop', 'Drag & drop'],
  ]],
  ['productivity', 'Productivity', [
    ['snooze', 'Snooze'],
    ['follow-up-reminders', 'Follow-up reminders'],
    ['split-inbox', 'Split inbox', 'general'],
    ['spam', 'Spam'],
  ]],
  ['ai-features', 'AI Features', [
    ['ai-overview', 'AI overview', 'ai'],
    ['thread-summaries', 'Thread summaries'],
    ['smart-replies', 'Smart replies'],
    ['ai-compose', 'AI compose & transform'],
    ['auto-drafts', 'AI auto-draft replies', 'ai'],
    ['ask-inbox', 'Ask Inbox'],
  ]],
  ['newsletters', 'Newsletters & Subscriptions', [
    ['newsletter-bundles', 'Newsletter bundles', 'ai'],
    ['unsubscribe', 'Unsubscribe', 'people'],
  ]],
  ['notifications-contacts', 'Notifications & Contacts', [
    ['notifications-vip', 'Notifications & VIP senders', 'notifications'],
    ['contact-sidebar', 'Contact sidebar', 'people'],
  ]],
  ['security', 'Security & Privacy', [
    ['phishing-detection', 'Phishing detection', 'general'],
    ['auth-badges', 'Authentication badges (SPF/DKIM/DMARC)'],
    ['remote-image-blocking', 'Remote image blocking', 'general'],
    ['link-confirmation', 'Link confirmation'],
  ]],
  ['calendar', 'Calendar', [['calendar-integration', 'Google Calendar integration']]],
  ['tasks', 'Tasks', [
    ['task-manager', 'Task manager'],
    ['ai-task-extraction', 'AI task extraction', 'ai'],
    ['task-sidebar', 'Task sidebar panel'],
    ['recurring-tasks', 'Recurring tasks'],
  ]],
  ['appearance', 'Appearance & Layout', [
    ['theme', 'Light & dark mode', 'general'],
    ['accent-colors', 'Accent colors', 'general'],
    ['font-density', 'Font size & email density', 'general'],
    ['layout-customization', 'Layout customization', 'general'],
    ['sidebar-customization', 'Sidebar customization', 'general'],
  ]],
  ['accounts-system', 'Accounts & System', [
    ['multi-account', 'Multiple accounts', 'accounts'],
    ['system-tray', 'System tray & autostart', 'general'],
    ['global-compose', 'Global compose shortcut', 'shortcuts'],
    ['pop-out-windows', 'Pop-out windows'],
    ['manual-sync', 'Manual sync'],
    ['offline-mode', 'Offline mode', 'accounts'],
  ]],
];

// Card id: [chip, the tip's text] in the order the card lists its chips.
const CHIPS: Record<string, [string, string][]> = {
  'thread-view': [['o', 'Open a thread'], ['j / k', 'Navigate between threads'], ['Escape', 'Go back to the list']],
  'new-email': [['c', 'Open the composer'], ['Ctrl+Enter', 'Send the email']],
  'reply-forward': [['r', 'Reply'], ['a', 'Reply All'], ['f', 'Forward']],
  'command-palette': [['Ctrl+K', 'Open the command palette'], ['/', 'Also opens with']],
  'keyboard-shortcuts': [['?', 'View all shortcuts'], ['i', 'Ask Inbox (AI)'], ['F5', 'Sync current folder']],
  'star-pin-mute': [['s', 'Star / unstar'], ['p', 'Pin / unpin'], ['m', 'Mute / unmute']],
  'archive-trash': [['e', 'Archive'], ['#', 'Trash']],
  'move-to-folder': [['v', 'Open the move-to dialog']],
  'multi-select': [['Ctrl+A', 'Select all threads'], ['Ctrl+Shift+A', 'Select range from current position']],
  'attachment-library': [['g a', 'Go to Attachments']],
  spam: [['!', 'Report spam / Not spam']],
  unsubscribe: [['u', 'Unsubscribe from the current thread']],
  'task-manager': [['g k', 'Go to Tasks page']],
  'ai-task-extraction': [['t', 'Extract task from email']],
  'layout-customization': [['Ctrl+Shift+E', 'Toggle sidebar']],
  'manual-sync': [['F5', 'Sync current folder']],
};

// Anything that reads as an address: a URL, a host with a dotted public
// name, or an e-mail address.
const ADDRESS = /[a-z][a-z0-9+.-]*:\/\/\S+|\bwww\.\S+|[\w.+-]+@[\w-]+\.[\w.-]+|\b[\w-]+(\.[\w-]+)*\.(com|net|org|io|dev|app|me|co|uk|de|us|info)\b/gi;

function textsOf(card: ReturnType<typeof getAllHelpCards>[number]): string[] {
  return [card.title, card.summary, card.description, ...(card.tips ?? []).map((t) => t.text)];
}

describe('help table', () => {
  it('lists the categories and cards in order, with their titles and settings tabs', () => {
    const actual = HELP_TOPICS.map((c) => [c.id, c.label, c.cards.map((k) => (k.relatedSettingsTab ? [k.id, k.title, k.relatedSettingsTab] : [k.id, k.title]))]);
    expect(actual).toEqual(EXPECTED);
    expect(HELP_TOPICS).toHaveLength(14);
    expect(getAllHelpCards()).toHaveLength(69);
  });

  it('gives every card a unique id, a one-sentence summary, a description and 3 to 10 tips, 335 in all', () => {
    const cards = getAllHelpCards();
    expect(new Set(cards.map((c) => c.id)).size).toBe(cards.length);
    const tipless = cards.filter((c) => (c.tips?.length ?? 0) < 3 || (c.tips?.length ?? 0) > 10).map((c) => c.id);
    expect(tipless).toEqual([]);
    expect(cards.reduce((n, c) => n + (c.tips?.length ?? 0), 0)).toBe(335);
    for (const card of cards) {
      expect(card.summary, card.id).toMatch(/[.!?]$/);
      expect(card.summary, card.id).not.toMatch(/[.!?]\s+[A-Z]/);
      expect(card.description.length, card.id).toBeGreaterThan(card.summary.length);
      expect(new Set(card.tips!.map((t) => t.text)).size, card.id).toBe(card.tips!.length);
    }
  });

  it('links only to tabs the settings page has, the client id to Accounts and bundles to AI', () => {
    const tabIds = SETTINGS_TABS.map((t) => t.id as string);
    const linked = getAllHelpCards().flatMap((c) => (c.relatedSettingsTab ? [[c.id, c.relatedSettingsTab] as const] : []));
    expect(linked.filter(([, tab]) => !tabIds.includes(tab))).toEqual([]);
    const byId = Object.fromEntries(linked);
    expect([byId['client-id-setup'], byId['newsletter-bundles'], byId['phishing-detection']]).toEqual(['accounts', 'ai', 'general']);
  });

  it('shows the chips the guide names, each a default binding of the key map', () => {
    const chips = Object.fromEntries(
      getAllHelpCards()
        .map((c) => [c.id, (c.tips ?? []).flatMap((t) => (t.shortcut !== undefined ? [[t.shortcut, t.text]] : []))] as const)
        .filter(([, list]) => list.length > 0),
    );
    expect(chips).toEqual(CHIPS);

    const defaults = new Set(KEYBOARD_SHORTCUTS.flatMap((c) => c.items.map((i) => i.keys)));
    // How a chip names its keys: "g a" is the sequence "g then a", "j / k"
    // two bindings. Control and K opens the palette beside the key map,
    // whatever "/" is bound to.
    const bindingsOf = (chip: string): string[] =>
      chip === 'Ctrl+K' ? [] : chip.includes(' / ') ? chip.split(' / ') : /^g \S$/.test(chip) ? [chip.replace(' ', ' then ')] : [chip];
    const unknown = Object.values(CHIPS)
      .flat()
      .flatMap(([chip]) => bindingsOf(chip))
      .filter((binding) => !defaults.has(binding));
    expect(unknown).toEqual([]);
  });

  it('names no address but the loopback redirect address for OAuth app registrations', () => {
    const found = getAllHelpCards().flatMap((card) => textsOf(card).flatMap((text) => text.match(ADDRESS) ?? []));
    expect(new Set(found.map((a) => a.replace(/[.,]$/, '')))).toEqual(new Set([OAUTH_REDIRECT_URI]));
  });

  it('promises no link scanning on the phishing card', () => {
    const card = getAllHelpCards().find((c) => c.id === 'phishing-detection')!;
    expect(textsOf(card).join(' ')).not.toMatch(/scan/i);
  });

  it('finds a category by id and nothing for another text', () => {
    expect(getHelpCategory('security')?.label).toBe('Security & Privacy');
    expect(getHelpCategory('unknown')).toBeUndefined();
    expect(getAllHelpCards()[0]).toMatchObject({ id: 'add-account', categoryId: 'getting-started', categoryLabel: 'Getting Started' });
  });
});
