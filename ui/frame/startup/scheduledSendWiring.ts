// Installs the body of the main window's "ScheduledSend" job: the account's
// own provider sends, the composer's rule forms the reply headers, and the
// frame's notification tells of a message that will not go.
import { replyThreading } from '../../composer/composerActions';
import { runScheduledSendJob, setScheduledSendDeps } from '../../composer/scheduledSend';
import { getEmailProvider } from '../../providers/emailProvider';
import { sendNotification } from '../../shell/notification';
import { setJobTask } from '../jobs/jobs';

setScheduledSendDeps({
  sendMessage: async (accountId, raw, threadId) => (await getEmailProvider(accountId)).sendMessage(raw, threadId),
  replyThreading: (accountId, messageId) => replyThreading(accountId, messageId),
  notify: (title, body) => {
    sendNotification({ title, body }).catch((error) => console.warn('Notification failed:', error));
  },
});

setJobTask('ScheduledSend', () => runScheduledSendJob());
