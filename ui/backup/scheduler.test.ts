import { afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { runMigrations } from '../store/index';
import { getSetting } from '../store/settings';
import { getDb } from '../store/store';
import { quietLog, useStoreHost } from '../store/testing/host';
import {
  getBackupSchedule,
  isBackupDue,
  runScheduledBackups,
  setBackupSchedule,
  setSchedulerDeps,
  startBackupScheduler,
  stopBackupScheduler,
  type BackupSchedule,
} from './scheduler';

useStoreHost();

const HOUR = 3_600_000;
const DAY = 24 * HOUR;
let clock = 0;
let runs: string[] = [];
let logged: string[] = [];
const accounts = [
  { id: 'a1', email: 'one@example.org' },
  { id: 'a2', email: 'two@example.org' },
];

beforeAll(async () => {
  await runMigrations(quietLog);
});
beforeEach(async () => {
  await (await getDb()).execute("DELETE FROM settings WHERE key LIKE 'backup_schedule_%'", []);
  clock = 1_000 * DAY;
  runs = [];
  logged = [];
  setSchedulerDeps({
    now: () => clock,
    getAllAccounts: async () => accounts,
    runFull: async (id) => void runs.push(`full:${id}`),
    runIncremental: async (id) => void runs.push(`inc:${id}`),
    logError: (text) => void logged.push(text),
  });
});
afterEach(() => setSchedulerDeps(null));

describe('the schedule', () => {
  it('reads the defaults when nothing is stored, and writes only the fields given', async () => {
    expect(await getBackupSchedule()).toEqual({
      enabled: false,
      interval: 'daily',
      accountId: 'all',
      backupType: 'incremental',
      lastRunTimestamp: 0,
    });
    await setBackupSchedule({ enabled: true, lastRunTimestamp: 42 });
    expect(await getSetting('backup_schedule_enabled')).toBe('1');
    expect(await getSetting('backup_schedule_interval')).toBeNull();
    expect((await getBackupSchedule()).lastRunTimestamp).toBe(42);
  });

  const on = (interval: string, sinceLast: number): [BackupSchedule, number] => [
    { enabled: true, interval, accountId: 'all', backupType: 'full', lastRunTimestamp: 10 * DAY },
    10 * DAY + sinceLast,
  ];
  it.each([
    ['hourly, 59 minutes', ...on('hourly', 59 * 60_000), false],
    ['hourly, 60 minutes', ...on('hourly', HOUR), true],
    ['"monthly" counts as daily, 23 h', ...on('monthly', 23 * HOUR), false],
    ['"monthly" counts as daily, 24 h', ...on('monthly', DAY), true],
    ['weekly, 6 days', ...on('weekly', 6 * DAY), false],
    ['off, long overdue', { ...on('hourly', 0)[0], enabled: false }, 20 * DAY, false],
  ] as const)('due: %s', async (_name, schedule, now, due) => {
    expect(await isBackupDue(schedule, now)).toBe(due);
  });
});

describe('a pass', () => {
  it('never runs with the schedule absent', async () => {
    await runScheduledBackups();
    expect(runs).toEqual([]);
    expect(await getSetting('backup_schedule_last_run')).toBeNull();
  });

  it('backs every account up in turn; a failing one is logged and the rest still run', async () => {
    await setBackupSchedule({ enabled: true, backupType: 'full' });
    setSchedulerDeps({
      now: () => clock,
      getAllAccounts: async () => accounts,
      runFull: async (id) => {
        runs.push(`full:${id}`);
        if (id === 'a1') throw new Error('disk full');
      },
      logError: (text) => void logged.push(text),
    });
    await runScheduledBackups();
    expect(runs).toEqual(['full:a1', 'full:a2']);
    expect(logged).toEqual(['Scheduled backup failed for account one@example.org:']);
    expect(await getSetting('backup_schedule_last_run')).toBe(String(clock));
  });

  it('a deleted account backs nothing up and still stamps the run', async () => {
    await setBackupSchedule({ enabled: true, accountId: 'gone' });
    await runScheduledBackups();
    expect(runs).toEqual([]);
    expect(await getSetting('backup_schedule_last_run')).toBe(String(clock));
    clock += 1000;
    await runScheduledBackups();
    expect(await getSetting('backup_schedule_last_run')).toBe(String(clock - 1000));
  });

  it('overlapping checks give one pass', async () => {
    await setBackupSchedule({ enabled: true, accountId: 'a2' });
    let release: () => void = () => {};
    setSchedulerDeps({
      now: () => clock,
      getAllAccounts: async () => accounts,
      runIncremental: (id) => {
        runs.push(`inc:${id}`);
        return new Promise<void>((resolve) => (release = resolve));
      },
    });
    const first = runScheduledBackups();
    await new Promise((r) => setTimeout(r, 300));
    await runScheduledBackups();
    expect(runs).toEqual(['inc:a2']);
    release();
    await first;
    expect(runs).toEqual(['inc:a2']);
  });
});

describe('the timer', () => {
  it('a first check after 5 s, then one every 60 s; a second start changes nothing; stop clears the repeat', () => {
    const set: [string, number][] = [];
    const cleared: unknown[] = [];
    setSchedulerDeps({
      setTimeout: (_fn, ms) => void set.push(['once', ms]),
      setInterval: (_fn, ms) => (set.push(['every', ms]), 'handle'),
      clearInterval: (h) => void cleared.push(h),
    });
    startBackupScheduler();
    startBackupScheduler();
    expect(set).toEqual([
      ['once', 5000],
      ['every', 60_000],
    ]);
    stopBackupScheduler();
    stopBackupScheduler();
    expect(cleared).toEqual(['handle']);
    startBackupScheduler();
    expect(set).toHaveLength(4);
  });
});
