import { Archive, Clock, FolderSearch, Inbox, MailOpen, Paperclip, Search, ShieldCheck, Star, Tag, type LucideIcon } from 'lucide-react';

const ICONS: Record<string, LucideIcon> = { Search, MailOpen, Paperclip, ShieldCheck, Archive, Star, FolderSearch, Inbox, Clock, Tag };

export function smartFolderIcon(name: string | null | undefined): LucideIcon {
  return (name && Object.hasOwn(ICONS, name) ? ICONS[name] : undefined) ?? Search;
}
