// The main window's recurring jobs, each behind a start/stop pair. The job
// bodies belong to the subsystems that own the work; until one is wired in
// through setJobTask, its job runs a body that does nothing.
import { createPeriodicJob, type PeriodicJob } from './periodicJob';

export type JobTask = () => Promise<unknown> | unknown;

export type JobName = 'Snooze' | 'ScheduledSend' | 'FollowUp' | 'Bundle' | 'QueueProcessor' | 'AttachmentPreCache' | 'update-checker';

export const JOB_INTERVALS_MS: Record<JobName, number> = {
  Snooze: 60_000,
  ScheduledSend: 60_000,
  FollowUp: 60_000,
  Bundle: 60_000,
  QueueProcessor: 30_000,
  AttachmentPreCache: 900_000,
  'update-checker': 14_400_000,
};

// Hook points: wakeSnoozedThreads, sendDueScheduledEmails, checkFollowUps,
// deliverBundles, processPendingOperations, preCacheRecentAttachments and
// runUpdateCheck are installed here by the modules that define them.
const tasks = new Map<JobName, JobTask>();

export function setJobTask(name: JobName, task: JobTask): void {
  tasks.set(name, task);
}

function taskOf(name: JobName): JobTask {
  return () => tasks.get(name)?.();
}

// Created once when the script loads; the pair starts and stops the same job.
function fixedJob(name: JobName): [start: () => void, stop: () => void] {
  const job = createPeriodicJob(name, taskOf(name), JOB_INTERVALS_MS[name]);
  return [() => job.start(), () => job.stop()];
}

// Created by the first start and forgotten by the stop, so a start after a
// stop begins with a fresh job.
function freshJob(name: JobName): [start: () => void, stop: () => void] {
  let job: PeriodicJob | null = null;
  return [
    () => {
      if (job) return;
      job = createPeriodicJob(name, taskOf(name), JOB_INTERVALS_MS[name]);
      job.start();
    },
    () => {
      job?.stop();
      job = null;
    },
  ];
}

export const [startSnoozeChecker, stopSnoozeChecker] = fixedJob('Snooze');
export const [startScheduledSendChecker, stopScheduledSendChecker] = fixedJob('ScheduledSend');
export const [startFollowUpChecker, stopFollowUpChecker] = fixedJob('FollowUp');
export const [startBundleChecker, stopBundleChecker] = fixedJob('Bundle');
export const [startQueueProcessor, stopQueueProcessor] = freshJob('QueueProcessor');
export const [startAttachmentPreCache, stopAttachmentPreCache] = freshJob('AttachmentPreCache');
export const [startUpdateChecker, stopUpdateChecker] = freshJob('update-checker');
