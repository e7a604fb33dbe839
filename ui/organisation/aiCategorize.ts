// The assistant's pass over the newest automatically categorised inbox
// threads, started after a hosted-mail delta that changed something. A
// category the user chose is never sent nor overwritten.
import { isAiAvailable } from '../assistant/providers';
import { categorizeThreads } from '../assistant/service';
import { flagDefaultOn, getSetting } from '../store/settings';
import { getRecentRuleCategorizedThreadIds, setThreadCategoriesBatch } from './categories';

export const AI_CATEGORIZE_BATCH = 20;

// Never rejects: the rule categories simply stay.
export async function categorizeNewThreads(accountId: string): Promise<void> {
  try {
    if (!(await isAiAvailable())) return;
    if (!flagDefaultOn(await getSetting('ai_auto_categorize'))) return;
    const threads = await getRecentRuleCategorizedThreadIds(accountId, AI_CATEGORIZE_BATCH);
    if (threads.length === 0) return;
    const categories = await categorizeThreads(threads);
    if (categories.size === 0) return;
    await setThreadCategoriesBatch(accountId, categories);
  } catch (error) {
    console.error('Auto-categorization failed:', error);
  }
}
