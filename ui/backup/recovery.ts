// Start-up clean-up: a backup cannot be running when the main window starts,
// so a job row still "running" belongs to a page that closed or a process
// that was killed. Its row is marked and the unfinished file it left beside
// the target is removed; the target itself was never written.
import { readDir, remove } from '../shell/fs';
import type { SqlHandle } from '../store/types';
import { markRunningJobsInterrupted } from './backupService';

const escapeRegExp = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

export function splitPath(path: string): [string, string] {
  const slash = path.lastIndexOf('/');
  return slash < 0 ? ['.', path] : [path.slice(0, slash) || '/', path.slice(slash + 1)];
}

// The writer's unfinished file for `target`: "." + name + "." + hex + ".part".
export function isLeftoverOf(target: string, entry: string): boolean {
  const [, name] = splitPath(target);
  return new RegExp(`^\\.${escapeRegExp(name)}\\.[0-9a-f]+\\.part$`).test(entry);
}

export async function recoverInterruptedBackups(on?: SqlHandle): Promise<number> {
  const targets = await markRunningJobsInterrupted(on);
  let removed = 0;
  for (const target of targets) {
    const [folder] = splitPath(target);
    try {
      for (const entry of await readDir(folder)) {
        if (!entry.isFile || !isLeftoverOf(target, entry.name)) continue;
        await remove(`${folder}/${entry.name}`);
        removed += 1;
      }
    } catch (error) {
      console.warn('Could not remove the files of an interrupted backup:', error);
    }
  }
  return removed;
}
