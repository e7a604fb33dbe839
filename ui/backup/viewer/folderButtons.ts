// The viewer's folder list. Messages name their folder by path, so the path
// is what a folder button filters by and what tells two folders apart; a
// name two folders share ("Sent" for "Sent" and "Sent Items") is shown with
// the path.
import type { ArchiveFolder } from '../archive/types';

export interface FolderButton {
  key: string;
  label: string;
  messageCount: number;
}

export function folderButtons(folders: readonly ArchiveFolder[]): FolderButton[] {
  const named = new Map<string, number>();
  for (const f of folders) named.set(f.name, (named.get(f.name) ?? 0) + 1);
  const seen = new Set<string>();
  const out: FolderButton[] = [];
  for (const f of folders) {
    const key = f.path || f.name;
    if (seen.has(key)) continue;
    seen.add(key);
    const label = (named.get(f.name) ?? 0) > 1 && key !== f.name ? `${f.name} (${key})` : f.name;
    out.push({ key, label, messageCount: f.messageCount });
  }
  return out;
}
