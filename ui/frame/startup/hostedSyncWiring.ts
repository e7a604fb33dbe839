// Hands the hosted-mail synchronisation what it needs of this window (the
// account's client, the new-mail notifications) and installs it as the sync
// manager's pass for hosted-mail accounts. Loaded by the start-up services.
import { getGmailClient } from '../../providers/hosted/gmailClient';
import { syncHostedAccount } from '../../providers/hosted/gmailSync';
import { setNewMailHooks } from '../../providers/hosted/newMailHooks';
import { setSyncHooks } from '../../providers/syncManager';
import { notifyNewMail } from '../notifications/notifications';
import { shouldNotify } from '../notifications/shouldNotify';
import { getVipSenders } from '../notifications/vipSenders';

setNewMailHooks({ shouldNotify, getVipSenders: (accountId) => getVipSenders(accountId), notifyNewMail });

setSyncHooks({
  syncGmailAccount: (accountId, daysBack, report) => syncHostedAccount(getGmailClient, accountId, daysBack, report),
});
