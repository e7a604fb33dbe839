// Hands the mail views organisation's parts: the snooze and follow-up
// pickers and their writes, quick steps, categories, and what the thread
// list shows of categories, follow-ups, bundles and held threads.
import { FollowUpPicker } from '../../organisation/FollowUpPicker';
import { SnoozePicker } from '../../organisation/SnoozePicker';
import { getBundleRules, getBundleSummaries, getHeldThreadIds } from '../../organisation/bundles';
import { ALL_CATEGORIES, getCategoriesForThreads, getCategoryUnreadCounts, setThreadCategory } from '../../organisation/categories';
import { cancelFollowUpReminder, getFollowUpReminder, getThreadsWithFollowUp, setFollowUpReminder } from '../../organisation/followUps';
import { defaultQuickStepEnvironment, executeQuickStep, getEnabledQuickSteps, parseQuickStepActions, type QuickStepEnvironment } from '../../organisation/quickSteps';
import { snoozeThread } from '../../organisation/snooze';
import { installViewHooks } from '../../views/hooks';
import { installOrganisationServices } from '../../views/list/organisation';
import { openThread } from '../router/navigation';

// The reading pane follows the route, not the list's selection: a step that
// answers a thread opens it as a click on its row does.
const quickStepEnvironment: QuickStepEnvironment = {
  ...defaultQuickStepEnvironment,
  selectThread: (id) => void openThread(id).catch((e) => console.warn('Could not open the quick step\'s thread:', e)),
};

export function installOrganisationViews(): void {
  installViewHooks({
    SnoozePicker: ({ isOpen, onSnooze, onClose }) => <SnoozePicker isOpen={isOpen} onSnooze={onSnooze} onClose={onClose} />,
    FollowUpPicker: ({ isOpen, onSelect, onClose }) => <FollowUpPicker isOpen={isOpen} onSetReminder={onSelect} onClose={onClose} />,
    snoozeThread: (accountId, threadId, until) => snoozeThread(accountId, threadId, until),
    getFollowUpReminder: (accountId, threadId) => getFollowUpReminder(accountId, threadId),
    setFollowUpReminder: (accountId, threadId, messageId, at) => setFollowUpReminder(accountId, threadId, messageId, at),
    cancelFollowUpReminder: (accountId, threadId) => cancelFollowUpReminder(accountId, threadId),
    getEnabledQuickSteps: async (accountId) =>
      (await getEnabledQuickSteps(accountId)).map((row) => ({ ...row, actions: parseQuickStepActions(row.actions_json) })),
    executeQuickStep: async (step, threadIds, accountId) => {
      await executeQuickStep(
        { actions: parseQuickStepActions(JSON.stringify(step.actions)), continueOnError: step.continue_on_error === 1 },
        threadIds,
        accountId,
        quickStepEnvironment,
      );
    },
    categories: ALL_CATEGORIES,
    setThreadCategory: (accountId, threadId, category, byUser) => setThreadCategory(accountId, threadId, category, byUser),
  });
  installOrganisationServices({
    getCategoriesForThreads: (accountId, ids) => getCategoriesForThreads(accountId, ids),
    getCategoryUnreadCounts: (accountId) => getCategoryUnreadCounts(accountId),
    getThreadsWithFollowUp: (accountId, ids) => getThreadsWithFollowUp(accountId, ids),
    getBundleRules: async (accountId) =>
      (await getBundleRules(accountId)).map((r) => ({ category: r.category, isBundled: r.is_bundled === 1 })),
    getBundleSummaries: (accountId, categories) => getBundleSummaries(accountId, categories),
    getHeldThreadIds: (accountId) => getHeldThreadIds(accountId),
  });
}
