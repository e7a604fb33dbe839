// Automatic backups: a first check shortly after start, then one a minute.
// Each check reads the schedule from the settings and, when a run is due,
// backs the chosen accounts up one after another.
import { getAllAccounts, type AccountRow } from '../store/accounts';
import { getSetting, setSetting } from '../store/settings';

export const BACKUP_INTERVALS_MS = {
  hourly: 3_600_000,
  daily: 86_400_000,
  weekly: 604_800_000,
} as const;

export type BackupInterval = keyof typeof BACKUP_INTERVALS_MS;

export interface BackupSchedule {
  enabled: boolean;
  // As stored; a value outside the three known ones is due as "daily".
  interval: string;
  accountId: string;
  backupType: 'full' | 'incremental';
  lastRunTimestamp: number;
}

const KEYS = {
  enabled: 'backup_schedule_enabled',
  interval: 'backup_schedule_interval',
  accountId: 'backup_schedule_account_id',
  backupType: 'backup_schedule_type',
  lastRunTimestamp: 'backup_schedule_last_run',
} as const;

export const FIRST_CHECK_DELAY_MS = 5000;
export const CHECK_INTERVAL_MS = 60_000;

export async function getBackupSchedule(): Promise<BackupSchedule> {
  const [enabled, interval, accountId, backupType, lastRun] = await Promise.all([
    getSetting(KEYS.enabled),
    getSetting(KEYS.interval),
    getSetting(KEYS.accountId),
    getSetting(KEYS.backupType),
    getSetting(KEYS.lastRunTimestamp),
  ]);
  const parsed = lastRun === null ? 0 : Number.parseInt(lastRun, 10);
  return {
    enabled: enabled === '1',
    interval: interval ?? 'daily',
    accountId: accountId ?? 'all',
    backupType: backupType === 'full' ? 'full' : 'incremental',
    lastRunTimestamp: Number.isFinite(parsed) ? parsed : 0,
  };
}

export async function setBackupSchedule(schedule: Partial<BackupSchedule>): Promise<void> {
  if (schedule.enabled !== undefined) await setSetting(KEYS.enabled, schedule.enabled ? '1' : '0');
  if (schedule.interval !== undefined) await setSetting(KEYS.interval, schedule.interval);
  if (schedule.accountId !== undefined) await setSetting(KEYS.accountId, schedule.accountId);
  if (schedule.backupType !== undefined) await setSetting(KEYS.backupType, schedule.backupType);
  if (schedule.lastRunTimestamp !== undefined) await setSetting(KEYS.lastRunTimestamp, String(schedule.lastRunTimestamp));
}

export function intervalMs(interval: string): number {
  return Object.hasOwn(BACKUP_INTERVALS_MS, interval) ? BACKUP_INTERVALS_MS[interval as BackupInterval] : BACKUP_INTERVALS_MS.daily;
}

export async function isBackupDue(schedule?: BackupSchedule, now: number = Date.now()): Promise<boolean> {
  const s = schedule ?? (await getBackupSchedule());
  if (!s.enabled) return false;
  return now - s.lastRunTimestamp >= intervalMs(s.interval);
}

// What a pass needs from outside; tests put a fake clock and engine here.
export interface SchedulerDeps {
  now(): number;
  getAllAccounts(): Promise<Pick<AccountRow, 'id' | 'email'>[]>;
  runFull(accountId: string): Promise<unknown>;
  runIncremental(accountId: string): Promise<unknown>;
  logError(text: string, error: unknown): void;
  setTimeout(fn: () => void, ms: number): unknown;
  setInterval(fn: () => void, ms: number): unknown;
  clearInterval(handle: unknown): void;
}

const engine = () => import('./engine');

const defaultDeps: SchedulerDeps = {
  now: () => Date.now(),
  getAllAccounts: () => getAllAccounts(),
  runFull: async (accountId) => (await engine()).executeAccountBackup({ accountId, backupType: 'full' }),
  runIncremental: async (accountId) => (await engine()).executeIncrementalBackup({ accountId, backupType: 'incremental' }),
  logError: (text, error) => console.error(text, error),
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  setInterval: (fn, ms) => setInterval(fn, ms),
  clearInterval: (handle) => clearInterval(handle as ReturnType<typeof setInterval>),
};

let deps: SchedulerDeps = defaultDeps;
let timer: unknown = null;
let passRunning = false;

export async function runScheduledBackups(): Promise<void> {
  if (passRunning) return;
  // Marked before the first await, so a check arriving while this one reads
  // the settings cannot start a second pass.
  passRunning = true;
  try {
    const schedule = await getBackupSchedule();
    if (!(await isBackupDue(schedule, deps.now()))) return;
    const accounts = await deps.getAllAccounts();
    const chosen = schedule.accountId === 'all' ? accounts : accounts.filter((a) => a.id === schedule.accountId);
    for (const account of chosen) {
      try {
        if (schedule.backupType === 'incremental') await deps.runIncremental(account.id);
        else await deps.runFull(account.id);
      } catch (error) {
        deps.logError(`Scheduled backup failed for account ${account.email}:`, error);
      }
    }
    await setSetting(KEYS.lastRunTimestamp, String(deps.now()));
  } finally {
    passRunning = false;
  }
}

const pass = () => {
  runScheduledBackups().catch(() => {
    // The next check tries again.
  });
};

export function startBackupScheduler(interval: number = CHECK_INTERVAL_MS): void {
  if (timer !== null) return;
  deps.setTimeout(pass, FIRST_CHECK_DELAY_MS);
  timer = deps.setInterval(pass, interval);
}

export function stopBackupScheduler(): void {
  if (timer === null) return;
  deps.clearInterval(timer);
  timer = null;
}

// For tests: replace what a pass uses (none: the real ones) and forget the timer.
export function setSchedulerDeps(next: Partial<SchedulerDeps> | null): void {
  stopBackupScheduler();
  deps = next ? { ...defaultDeps, ...next } : defaultDeps;
  passRunning = false;
}
