// The frame's shorthands of the mail actions (the keys, the notifications
// and the composer call them through the engines): each acts on the whole
// thread and fails with the executor's text.
import { archiveThread, permanentDeleteThread, spamThread, starThread, trashThread, type EmailActionResult } from '../../providers/emailActions';

const settled = async (result: Promise<EmailActionResult>): Promise<void> => {
  const outcome = await result;
  if (!outcome.success) throw new Error(outcome.error ?? 'Unknown error');
};

export const frameActions = {
  archiveThread: (accountId: string, threadId: string) => settled(archiveThread(accountId, threadId, [])),
  trashThread: (accountId: string, threadId: string) => settled(trashThread(accountId, threadId, [])),
  permanentDeleteThread: (accountId: string, threadId: string) => settled(permanentDeleteThread(accountId, threadId, [])),
  spamThread: (accountId: string, threadId: string, isSpam: boolean) => settled(spamThread(accountId, threadId, [], isSpam)),
  starThread: (accountId: string, threadId: string, starred: boolean) => settled(starThread(accountId, threadId, [], starred)),
};
