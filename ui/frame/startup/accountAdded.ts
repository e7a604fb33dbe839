// After the account wizard has stored a new account.
import { activeAccountIds, toAccountItem, type FrameServices } from './services';

export async function afterAccountAdded(services: FrameServices): Promise<void> {
  const accounts = (await services.getAllAccounts()).map(toAccountItem);
  services.setAccounts(accounts);
  await services.initializeClients();
  const newest = accounts[accounts.length - 1];
  if (newest) {
    void services.syncAccount(newest.id).catch((e) => console.error('Sync request failed:', e));
    // Only a hosted-mail account has a client to ask for its aliases.
    if (newest.provider === 'gmail_api') {
      void (async () => {
        try {
          await services.syncSendAsAliases(await services.getGmailClient(newest.id), newest.id);
        } catch (error) {
          console.warn('Failed to fetch send-as aliases for new account:', error);
        }
      })();
    }
  }
  services.startBackgroundSync(activeAccountIds(services), true);
}
