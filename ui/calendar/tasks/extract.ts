// A task proposed by the assistant for a conversation. The assistant's
// failures reach the caller unchanged; an answer it cannot read becomes the
// thread's follow-up task.
import { extractTaskFromThread } from '../../assistant/service';
import type { AiMessage } from '../../assistant/format';
import { readExtractedTask, type ExtractedTask } from './taskView';

export type { ExtractedTask };

export async function extractTaskWithAi(threadId: string, accountId: string, messages: AiMessage[]): Promise<ExtractedTask> {
  const answer = await extractTaskFromThread(threadId, accountId, messages);
  return readExtractedTask(answer, messages[0]?.subject);
}
