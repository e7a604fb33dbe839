// A drop of threads onto a sidebar entry, as label changes through the
// email-action executor.
import { addThreadLabel, removeThreadLabel, type EmailActionResult } from '../../providers/emailActions';
import { getThreadLabelIds } from '../../store/threads';
import { useThreadStore } from '../../store/threadStore';
import { labelIdOfView } from '../list/viewLabels';
import { computeDropLabelChange } from './computeDropLabelChange';

export interface DropLabelCalls {
  addThreadLabel(accountId: string, threadId: string, labelId: string): Promise<EmailActionResult>;
  removeThreadLabel(accountId: string, threadId: string, labelId: string): Promise<EmailActionResult>;
  // The thread's stored labels after its changes, when they are to be read.
  threadLabels?(accountId: string, threadId: string): Promise<string[]>;
}

const executor: DropLabelCalls = { addThreadLabel, removeThreadLabel, threadLabels: getThreadLabelIds };

// Every thread in order, each added label and then each removed one, one
// call at a time. A thread leaves the list only when all its changes
// succeeded or wait in the queue, and it no longer carries the source view's
// label (an IMAP thread dropped onto Starred stays in its folder): one the
// executor refused stays where the user can see it. A rejected call ends the
// drop. Answers the ids removed.
export async function applyThreadDrop(
  accountId: string,
  target: string,
  source: string,
  threadIds: readonly string[],
  calls: DropLabelCalls = executor,
): Promise<string[]> {
  const change = computeDropLabelChange(target, source);
  if (!change) return [];
  const sourceLabel = labelIdOfView(source);
  const moved: string[] = [];
  try {
    for (const threadId of threadIds) {
      let ok = true;
      for (const labelId of change.addLabelIds) ok = (await calls.addThreadLabel(accountId, threadId, labelId)).success && ok;
      for (const labelId of change.removeLabelIds) ok = (await calls.removeThreadLabel(accountId, threadId, labelId)).success && ok;
      if (ok && sourceLabel !== '' && calls.threadLabels) {
        ok = !(await calls.threadLabels(accountId, threadId)).includes(sourceLabel);
      }
      if (ok) moved.push(threadId);
    }
  } catch (error) {
    console.error('Failed to move threads:', error);
  }
  useThreadStore.getState().removeThreads(moved);
  return moved;
}
