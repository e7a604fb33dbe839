// Installs organisation into the frame, the views and the hosted-mail
// synchronisation: the bodies of the "Snooze", "FollowUp" and "Bundle" jobs
// (the follow-up one with the frame's notification), the categorise, hold
// and filter steps of storing hosted-mail threads, and the views' pickers,
// quick steps and list details. Loaded by the start-up services, so the job bodies exist
// before the jobs start.
import { categorizeByRules, getThreadCategory, getThreadCategoryWithManual, setThreadCategory } from '../../organisation/categories';
import { getBundleRule, getNextDeliveryTime, holdThread, parseDeliverySchedule, deliverBundles } from '../../organisation/bundles';
import { applyFilterRules } from '../../organisation/filters';
import { checkFollowUps } from '../../organisation/followUps';
import { wakeSnoozedThreads } from '../../organisation/snooze';
import { setOrganisationHooks } from '../../providers/hosted/organisationHooks';
import { setJobTask } from '../jobs/jobs';
import { notifyFollowUp } from '../notifications/notifications';
import { installOrganisationViews } from './organisationViews';

const raiseSyncDone = () => window.dispatchEvent(new Event('tamsel-sync-done'));

setJobTask('Snooze', () => wakeSnoozedThreads({ raiseSyncDone }));
setJobTask('FollowUp', () => checkFollowUps({ notifyFollowUp, raiseSyncDone }));
setJobTask('Bundle', () => deliverBundles({ raiseSyncDone }));

setOrganisationHooks({
  categorizeByRules,
  getThreadCategoryWithManual: (accountId, threadId) => getThreadCategoryWithManual(accountId, threadId),
  getThreadCategory: (accountId, threadId) => getThreadCategory(accountId, threadId),
  setThreadCategory: (accountId, threadId, category, manual) => setThreadCategory(accountId, threadId, category, manual),
  getBundleRule: (accountId, category) => getBundleRule(accountId, category),
  getNextDeliveryTime: (schedule) => {
    const parsed = parseDeliverySchedule(schedule);
    if (!parsed) throw new Error('getNextDeliveryTime: not a delivery schedule');
    return getNextDeliveryTime(parsed);
  },
  holdThread: (accountId, threadId, category, heldUntil) => holdThread(accountId, threadId, category, heldUntil),
  applyFilterRules: (accountId, messages) => applyFilterRules(accountId, messages),
  // Loaded on first use: most deltas of most users need neither.
  applySmartLabelsToMessages: async (accountId, messages) =>
    (await import('../../organisation/smartLabels')).applySmartLabelsToMessages(accountId, messages),
  categorizeNewThreads: async (accountId) => (await import('../../organisation/aiCategorize')).categorizeNewThreads(accountId),
});

installOrganisationViews();
