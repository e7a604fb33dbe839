// One mail-provider object per account: every mail action, attachment fetch
// and raw-message fetch goes through it. IMAP accounts get an ImapProvider;
// the hosted-mail provider is built by its own module, which installs its
// factory here (this module imports none of it, so loading the registry
// never loads the hosted client). The interface lives in providerTypes.ts,
// which the providers read, so no provider loads the registry.
import { getAccount, type AccountRow } from '../store/accounts';
import { ImapProvider } from './imap/imapProvider';
import type { EmailProvider } from './providerTypes';

export type {
  AttachmentData,
  ConnectionTestResult,
  EmailFolder,
  EmailProvider,
  ParsedAttachment,
  ParsedMessage,
  ProgressCallback,
  ProviderProfile,
  RawMessage,
  SyncResult,
} from './providerTypes';

// An IMAP provider as the registry needs to know it: its cached records can
// be dropped.
interface ConfigCaching {
  clearConfigCache(): void;
}

type Factory = (account: AccountRow) => EmailProvider | Promise<EmailProvider>;

const unavailable = (what: string): Factory => (account) => {
  throw new Error(`${what} are not available yet for account ${account.id}`);
};

// The hosted-mail provider's module installs its own; tests may replace either.
const factories: { imap: Factory; hosted: Factory } = {
  imap: (account) => new ImapProvider(account.id),
  hosted: unavailable('Hosted-mail providers'),
};

export function setProviderFactory(kind: 'imap' | 'hosted', factory: Factory): void {
  factories[kind] = factory;
}

const providers = new Map<string, EmailProvider>();
// Two callers asking for a new account's provider at once share one build.
const building = new Map<string, Promise<EmailProvider>>();

export async function getEmailProvider(accountId: string): Promise<EmailProvider> {
  const cached = providers.get(accountId);
  if (cached) return cached;
  const pending = building.get(accountId);
  if (pending) return pending;
  const build = (async () => {
    const account = await getAccount(accountId);
    if (!account) throw new Error(`Account ${accountId} not found`);
    const provider = await (account.provider === 'imap' ? factories.imap : factories.hosted)(account);
    providers.set(accountId, provider);
    return provider;
  })();
  building.set(accountId, build);
  try {
    return await build;
  } finally {
    building.delete(accountId);
  }
}

export function removeProvider(accountId: string): void {
  providers.delete(accountId);
}

export function invalidateProviderConfig(accountId: string): void {
  const provider = providers.get(accountId) as (EmailProvider & Partial<ConfigCaching>) | undefined;
  if (provider?.type === 'imap') provider.clearConfigCache?.();
}

export function clearAllProviders(): void {
  providers.clear();
}
