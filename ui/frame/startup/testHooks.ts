// Entry points for the end-to-end tests that stand in for real flows with
// tests of their own: `addImapAccount` for the account wizard and
// `addHostedAccount` for the hosted sign-in (both tested through their dialogs
// in their own suites; here they give other suites an account as those flows
// store it), `useHostedMailEndpoints` for the hosted service's address (there
// is no such setting for users: it points the clients at the loopback fakes),
// and `notifyNewMail` for a burst of new mail, which no single user gesture can
// time (the real "new emails" notice is tested through the hosted sync). They
// exist only under the test harness: the shell marks its web views as driven
// by automation only when the test environment asks for it, and the engine
// reports that as navigator.webdriver. A normal run never has them.
import { resetGmailClientsForTests, TEST_ENDPOINTS_SETTING, type HostedEndpoints } from '../../providers/hosted/gmailClient';
import { insertAccount, insertImapAccount, type NewHostedAccount, type NewImapAccount } from '../../store/accounts';
import { setSetting } from '../../store/settings';
import { notifyNewMail } from '../notifications/notifications';
import { afterAccountAdded } from './accountAdded';
import { frameServices, type FrameServices } from './services';

export const TEST_HOOKS_PROPERTY = '__orvalixTestHooks';

export interface TestHooks {
  notifyNewMail: typeof notifyNewMail;
  // Stores an IMAP account as the account wizard would, then runs what the
  // frame does after the wizard (account list, first synchronisation,
  // background passes). Resolves with the account's id.
  addImapAccount(account: NewImapAccount): Promise<string>;
  // Points this window's hosted-mail clients (and those of later starts of
  // the program under the harness) at the loopback fakes.
  useHostedMailEndpoints(endpoints: HostedEndpoints): Promise<void>;
  // Stores a hosted-mail account as the sign-in would (with the OAuth client
  // id its client is built with), then runs the frame's steps after the
  // wizard. Resolves with the account's id.
  addHostedAccount(account: NewHostedAccount, clientId: string): Promise<string>;
}

export async function useHostedMailEndpoints(endpoints: HostedEndpoints): Promise<void> {
  await setSetting(TEST_ENDPOINTS_SETTING, JSON.stringify(endpoints));
  resetGmailClientsForTests();
}

export function addImapAccountHook(
  insert: (account: NewImapAccount) => Promise<void> = (account) => insertImapAccount(account),
  after: (services: FrameServices) => Promise<void> = afterAccountAdded,
  services: FrameServices = frameServices,
): TestHooks['addImapAccount'] {
  return async (account) => {
    await insert(account);
    await after(services);
    return account.id;
  };
}

export function addHostedAccountHook(
  insert: (account: NewHostedAccount, clientId: string) => Promise<void> = async (account, clientId) => {
    await setSetting('google_client_id', clientId);
    await insertAccount(account);
  },
  after: (services: FrameServices) => Promise<void> = afterAccountAdded,
  services: FrameServices = frameServices,
): TestHooks['addHostedAccount'] {
  return async (account, clientId) => {
    await insert(account, clientId);
    await after(services);
    return account.id;
  };
}

export const testHooks: TestHooks = {
  notifyNewMail,
  addImapAccount: addImapAccountHook(),
  useHostedMailEndpoints,
  addHostedAccount: addHostedAccountHook(),
};

export function installTestHooks(
  win: Window | undefined = typeof window === 'undefined' ? undefined : window,
  hooks: TestHooks = testHooks,
): boolean {
  if (win?.navigator?.webdriver !== true) return false;
  if (Object.prototype.hasOwnProperty.call(win, TEST_HOOKS_PROPERTY)) return true;
  Object.defineProperty(win, TEST_HOOKS_PROPERTY, { value: Object.freeze({ ...hooks }), writable: false, configurable: false });
  return true;
}
