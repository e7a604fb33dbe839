import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { createPeriodicJob } from './periodicJob';

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('createPeriodicJob', () => {
  it('starts nothing when created, then runs at once and every 60 s by default', async () => {
    const task = vi.fn(async () => {});
    const job = createPeriodicJob('Snooze', task);
    await vi.advanceTimersByTimeAsync(120_000);
    expect(task).not.toHaveBeenCalled();
    job.start();
    expect(task).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(59_999);
    expect(task).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(task).toHaveBeenCalledTimes(2);
    job.stop();
  });

  it('logs a failed run under its name and keeps its timer', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    const job = createPeriodicJob('Bundle', async () => Promise.reject(new Error('boom')), 1000);
    job.start();
    await vi.advanceTimersByTimeAsync(3000);
    expect(log).toHaveBeenCalledTimes(4);
    expect(log.mock.calls[0][0]).toBe('[Bundle] check failed:');
    expect((log.mock.calls[0][1] as Error).message).toBe('boom');
    job.stop();
  });

  it('ignores a second start, and runs at once again after stop and start', async () => {
    const task = vi.fn();
    const job = createPeriodicJob('x', task, 1000);
    job.start();
    job.start();
    await vi.advanceTimersByTimeAsync(1000);
    expect(task).toHaveBeenCalledTimes(2);
    job.stop();
    job.stop();
    await vi.advanceTimersByTimeAsync(5000);
    expect(task).toHaveBeenCalledTimes(2);
    job.start();
    expect(task).toHaveBeenCalledTimes(3);
    job.stop();
  });

  it('skips ticks while its previous run is still busy', async () => {
    let finish: () => void = () => {};
    const task = vi.fn(() => new Promise<void>((resolve) => (finish = resolve)));
    const job = createPeriodicJob('QueueProcessor', task, 1000);
    job.start();
    await vi.advanceTimersByTimeAsync(3500);
    expect(task).toHaveBeenCalledTimes(1);
    finish();
    await vi.advanceTimersByTimeAsync(500);
    expect(task).toHaveBeenCalledTimes(2);
    job.stop();
  });
});

describe('job wrappers', () => {
  it('keep one job per name: a fresh one after stop for the queue, the same for snooze', async () => {
    vi.resetModules();
    const jobs = await import('./jobs');
    const queue = vi.fn();
    const snooze = vi.fn();
    jobs.setJobTask('QueueProcessor', queue);
    jobs.setJobTask('Snooze', snooze);
    jobs.startQueueProcessor();
    jobs.startQueueProcessor();
    jobs.startSnoozeChecker();
    await vi.advanceTimersByTimeAsync(30_000);
    expect(queue).toHaveBeenCalledTimes(2);
    expect(snooze).toHaveBeenCalledTimes(1);
    jobs.stopQueueProcessor();
    jobs.stopSnoozeChecker();
    jobs.startQueueProcessor();
    expect(queue).toHaveBeenCalledTimes(3);
    jobs.stopQueueProcessor();
    expect(jobs.JOB_INTERVALS_MS).toMatchObject({ AttachmentPreCache: 900_000, 'update-checker': 14_400_000 });
  });
});
