// The periodic check for a signed update, and installing the one found.
import { invoke } from '../../shell/invoke';
import type { Update } from '../../shell/updater';
import { setJobTask, startUpdateChecker as startJob, stopUpdateChecker as stopJob } from '../jobs/jobs';

export const UPDATE_CHECK_INTERVAL_MS = 14_400_000;

export interface UpdateInfo {
  version: string;
  body: string | null;
}

export type UpdateListener = (info: UpdateInfo) => void;

let found: { version: string; body: string | null; update: Update } | null = null;
let listener: UpdateListener | null = null;

const info = (): UpdateInfo | null => (found ? { version: found.version, body: found.body } : null);

export async function runUpdateCheck(): Promise<void> {
  const { check } = await import('../../shell/updater');
  const update = await check();
  if (!update) return;
  found = { version: update.version, body: update.body, update };
  listener?.({ version: update.version, body: update.body });
}

setJobTask('update-checker', runUpdateCheck);

export function startUpdateChecker(): void {
  startJob();
}

export function stopUpdateChecker(): void {
  stopJob();
}

export async function checkForUpdateNow(): Promise<UpdateInfo | null> {
  await runUpdateCheck();
  return info();
}

export function getAvailableUpdate(): UpdateInfo | null {
  return info();
}

export async function installUpdate(): Promise<void> {
  if (!found) throw new Error('No update available');
  await found.update.downloadAndInstall();
  await invoke('process:restart');
}

export function setUpdateCallback(next: UpdateListener | null): void {
  listener = next;
}

// For tests: forget what was found.
export function resetUpdateChecker(): void {
  found = null;
  listener = null;
}
