// The sidebar's entries in their default order, and the split inbox's categories.
import {
  Archive,
  Ban,
  Bell,
  Calendar,
  Clock,
  FilePen,
  FolderSearch,
  Inbox,
  Mail,
  Newspaper,
  Paperclip,
  Send,
  ShieldCheck,
  SquareCheck,
  Star,
  Tag,
  Trash2,
  Users,
  type LucideIcon,
} from 'lucide-react';

export interface NavItem {
  id: string;
  label: string;
  icon: LucideIcon;
}

// "smart-folders" and "labels" are no navigation targets: they stand for the
// sidebar's two sections, so the navigation configuration can hide them.
export const NAV_ITEMS: readonly NavItem[] = [
  { id: 'inbox', label: 'Inbox', icon: Inbox },
  { id: 'starred', label: 'Starred', icon: Star },
  { id: 'snoozed', label: 'Snoozed', icon: Clock },
  { id: 'sent', label: 'Sent', icon: Send },
  { id: 'drafts', label: 'Drafts', icon: FilePen },
  { id: 'trash', label: 'Trash', icon: Trash2 },
  { id: 'spam', label: 'Spam', icon: Ban },
  { id: 'all', label: 'All Mail', icon: Mail },
  { id: 'tasks', label: 'Tasks', icon: SquareCheck },
  { id: 'calendar', label: 'Calendar', icon: Calendar },
  { id: 'attachments', label: 'Attachments', icon: Paperclip },
  { id: 'backup', label: 'Backup & Restore', icon: ShieldCheck },
  { id: 'archives', label: 'Offline Archives', icon: Archive },
  { id: 'smart-folders', label: 'Smart Folders', icon: FolderSearch },
  { id: 'labels', label: 'Labels', icon: Tag },
];

export type InboxCategory = 'Primary' | 'Updates' | 'Promotions' | 'Social' | 'Newsletters';

export interface InboxCategoryItem {
  id: InboxCategory;
  label: InboxCategory;
  icon: LucideIcon;
}

export const INBOX_CATEGORIES: readonly InboxCategoryItem[] = [
  { id: 'Primary', label: 'Primary', icon: Inbox },
  { id: 'Updates', label: 'Updates', icon: Bell },
  { id: 'Promotions', label: 'Promotions', icon: Tag },
  { id: 'Social', label: 'Social', icon: Users },
  { id: 'Newsletters', label: 'Newsletters', icon: Newspaper },
];

export function isInboxCategory(value: unknown): value is InboxCategory {
  return typeof value === 'string' && INBOX_CATEGORIES.some((c) => c.id === value);
}
