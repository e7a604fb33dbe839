// The Accounts tab: each account's maintenance, the send-as aliases, the
// CalDAV entry of the selected IMAP account, the hosted-mail client, manual
// synchronisation, the synchronisation period and the offline queue.
import { Mail, RefreshCw } from 'lucide-react';
import { Suspense, useCallback, useEffect, useMemo, useRef, useState } from 'react';

import { Button, TextField } from '../../../frame/kit';
import { reauthorizeAccount, removeClient } from '../../../providers/hosted/gmailClient';
import { getAliasesForAccount, setDefaultAlias, toSendAsAlias, type SendAsAlias } from '../../../providers/hosted/sendAsAliases';
import {
  clearFailedOperations,
  getFailedOpsCount,
  getPendingOpsCount,
  retryFailedOperations,
} from '../../../providers/offlineQueue';
import { forceFullSync, resyncAccount, triggerSync } from '../../../providers/syncManager';
import { useAccountStore } from '../../../store/accountStore';
import { deleteAccount, getAccount, type AccountItem, type AccountRow } from '../../../store/accounts';
import { setSecureSetting, setSetting } from '../../../store/settings';
import { LazyCalDavSettings } from '../../../views/calendar/lazyCalDavSettings';
import { SettingSelect, SettingsSection } from '../blocks';
import { useSettingsPage, writeSetting } from '../settingsContext';
import {
  aliasBadges,
  aliasLabel,
  calendarAccounts,
  enabledAccountIds,
  firstEnabledAccount,
  latestOnly,
  mailAccounts,
  markDefault,
  providerBadge,
} from './accountLists';

const STATUS_MS = 3000;
const SAVED_MS = 2000;

type Status = 'working' | 'done' | 'error';

// Per-account statuses that fall back to idle STATUS_MS after they settle.
// The timers outlive the page on purpose: setting state on a gone component
// is harmless, and a status must never stick.
function useStatuses(): [Record<string, Status>, (id: string, status: Status) => void] {
  const [statuses, setStatuses] = useState<Record<string, Status>>({});
  const set = useCallback((id: string, status: Status) => {
    setStatuses((now) => ({ ...now, [id]: status }));
    if (status === 'working') return;
    setTimeout(() => {
      setStatuses((now) => {
        if (now[id] !== status) return now;
        const { [id]: _gone, ...rest } = now;
        return rest;
      });
    }, STATUS_MS);
  }, []);
  return [statuses, set];
}

async function removeAccountEverywhere(id: string): Promise<void> {
  removeClient(id);
  try {
    await deleteAccount(id);
  } catch (error) {
    // The row is still there: the list keeps it rather than hide an account
    // that comes back at the next start.
    console.error('Remove failed:', error);
    return;
  }
  useAccountStore.getState().removeAccount(id);
}

function Badge({ text }: { text: string }) {
  return (
    <span className="rounded bg-bg-tertiary px-1.5 py-0.5 text-[10px] font-medium text-text-secondary" data-badge={text}>
      {text}
    </span>
  );
}

function AccountRowView({ account, badge, children }: { account: AccountItem; badge: string; children: React.ReactNode }) {
  return (
    <div className="flex items-center justify-between gap-4" data-account-row={account.id}>
      <div className="min-w-0">
        <div className="flex items-center gap-2 text-sm text-text-primary">
          <span className="truncate">{account.displayName || account.email}</span>
          <Badge text={badge} />
        </div>
        <div className="truncate text-xs text-text-tertiary">{account.email}</div>
      </div>
      <div className="flex shrink-0 items-center gap-1">{children}</div>
    </div>
  );
}

function statusLabel(status: Status | undefined, idle: string, working: string): string {
  if (status === 'working') return working;
  if (status === 'done') return 'Done!';
  if (status === 'error') return 'Failed';
  return idle;
}

function MailAccountsSection({ accounts }: { accounts: AccountItem[] }) {
  const [reauth, setReauth] = useStatuses();
  const [resync, setResync] = useStatuses();
  const mail = mailAccounts(accounts);

  const reauthorize = async (a: AccountItem) => {
    setReauth(a.id, 'working');
    try {
      await reauthorizeAccount(a.id, a.email);
      setReauth(a.id, 'done');
    } catch (error) {
      console.error('Re-authorization failed:', error);
      setReauth(a.id, 'error');
    }
  };
  const resyncOne = async (a: AccountItem) => {
    setResync(a.id, 'working');
    try {
      await resyncAccount(a.id);
      setResync(a.id, 'done');
    } catch (error) {
      console.error('Resync failed:', error);
      setResync(a.id, 'error');
    }
  };

  return (
    <SettingsSection title="Mail Accounts">
      {mail.length === 0 && <p className="text-sm text-text-tertiary">No mail accounts connected</p>}
      {mail.map((a) => (
        <AccountRowView key={a.id} account={a} badge={providerBadge(a.provider)}>
          <Button size="xs" disabled={reauth[a.id] === 'working'} onClick={() => void reauthorize(a)} data-account-action="reauthorize">
            {statusLabel(reauth[a.id], 'Re-authorize', 'Waiting...')}
          </Button>
          <Button size="xs" disabled={resync[a.id] === 'working'} onClick={() => void resyncOne(a)} data-account-action="resync">
            {statusLabel(resync[a.id], 'Resync', 'Resyncing...')}
          </Button>
          <Button size="xs" variant="ghost" onClick={() => void removeAccountEverywhere(a.id)} data-account-action="remove">
            Remove
          </Button>
        </AccountRowView>
      ))}
    </SettingsSection>
  );
}

function CalendarAccountsSection({ accounts }: { accounts: AccountItem[] }) {
  const calendars = calendarAccounts(accounts);
  if (calendars.length === 0) return null;
  return (
    <SettingsSection title="Calendar Accounts">
      {calendars.map((a) => (
        <AccountRowView key={a.id} account={a} badge="CalDAV">
          <Button size="xs" variant="ghost" onClick={() => void removeAccountEverywhere(a.id)} data-account-action="remove">
            Remove
          </Button>
        </AccountRowView>
      ))}
    </SettingsSection>
  );
}

function AliasesSection({ accounts }: { accounts: AccountItem[] }) {
  const accountId = firstEnabledAccount(accounts)?.id ?? null;
  const [aliases, setAliases] = useState<SendAsAlias[]>([]);
  const load = useMemo(() => latestOnly(), []);

  useEffect(() => {
    if (accountId === null) {
      void load(Promise.resolve([])).then(({ current }) => current && setAliases([]));
      return;
    }
    load(getAliasesForAccount(accountId)).then(
      ({ current, value }) => current && setAliases(value.map(toSendAsAlias)),
      () => setAliases([]),
    );
    // The list is read again whenever the account list changes.
  }, [accounts, accountId, load]);

  const makeDefault = async (alias: SendAsAlias) => {
    if (accountId === null) return;
    try {
      await setDefaultAlias(accountId, alias.id);
    } catch (error) {
      console.error('Setting the default alias failed:', error);
      return;
    }
    setAliases((now) => markDefault(now, alias.id));
  };

  return (
    <SettingsSection title="Send-As Aliases">
      <p className="text-xs text-text-tertiary">
        These aliases are synced from your Gmail settings. You can select which alias to use as the default sender.
      </p>
      {aliases.length === 0 && (
        <p className="text-sm text-text-tertiary">No aliases found. Aliases are fetched from Gmail on startup.</p>
      )}
      {aliases.map((alias) => (
        <div key={alias.id} className="flex items-center justify-between gap-4" data-alias-row={alias.email}>
          <div className="flex min-w-0 items-center gap-2 text-sm text-text-primary">
            <Mail size={14} className="shrink-0 text-text-tertiary" />
            <span className="truncate">{aliasLabel(alias)}</span>
            {aliasBadges(alias).map((b) => (
              <Badge key={b} text={b} />
            ))}
          </div>
          {!alias.isDefault && (
            <Button size="xs" onClick={() => void makeDefault(alias)}>
              Set as default
            </Button>
          )}
        </div>
      ))}
    </SettingsSection>
  );
}

function CalDavEntry({ accounts, activeAccountId }: { accounts: AccountItem[]; activeAccountId: string | null }) {
  const selected = accounts.find((a) => a.id === activeAccountId) ?? null;
  const imapId = selected?.provider === 'imap' ? selected.id : null;
  const [record, setRecord] = useState<AccountRow | null>(null);
  const reads = useRef(latestOnly());

  const read = useCallback(() => {
    if (imapId === null) return;
    reads.current(getAccount(imapId)).then(
      ({ current, value }) => current && setRecord(value),
      () => {},
    );
  }, [imapId]);

  useEffect(() => {
    setRecord(null);
    read();
  }, [read]);

  if (imapId === null || record === null || record.id !== imapId) return null;
  return (
    <SettingsSection title="Calendar (CalDAV)">
      <div data-caldav-entry={record.id}>
        <Suspense fallback={<p className="text-sm text-text-tertiary">Loading...</p>}>
          <LazyCalDavSettings key={record.id} account={record} onChanged={read} />
        </Suspense>
      </div>
    </SettingsSection>
  );
}

function GoogleApiSection() {
  const { state, update } = useSettingsPage();
  const clientId = state.values.google_client_id ?? '';
  const [secret, setSecret] = useState('');
  const [saved, setSaved] = useState(false);

  const save = async () => {
    const id = clientId.trim();
    const typed = secret.trim();
    try {
      if (id !== '') await setSetting('google_client_id', id);
      // A blank field keeps the stored secret.
      if (typed !== '') await setSecureSetting('google_client_secret', typed);
    } catch (error) {
      console.error('Saving the Google client failed:', error);
      return;
    }
    setSecret('');
    if (typed !== '') update((s) => ({ ...s, secretStored: { ...s.secretStored, google_client_secret: true } }));
    setSaved(true);
    setTimeout(() => setSaved(false), SAVED_MS);
  };

  const stored = state.secretStored.google_client_secret;
  return (
    <SettingsSection title="Google API">
      <TextField
        label="Client ID"
        placeholder="Google OAuth Client ID"
        value={clientId}
        onChange={(e) => {
          const value = e.target.value;
          update((s) => ({ ...s, values: { ...s.values, google_client_id: value } }));
        }}
      />
      <TextField
        label="Client Secret"
        type="password"
        autoComplete="off"
        placeholder="Google OAuth Client Secret"
        value={secret}
        onChange={(e) => setSecret(e.target.value)}
      />
      {stored && (
        <p className="text-xs text-text-tertiary" data-client-secret-stored="">
          A client secret is stored; leave the field blank to keep it.
        </p>
      )}
      <div>
        <Button variant="primary" disabled={clientId.trim() === ''} onClick={() => void save()}>
          {saved ? 'Saved!' : 'Save'}
        </Button>
      </div>
    </SettingsSection>
  );
}

function SyncSection({ accounts }: { accounts: AccountItem[] }) {
  const [syncing, setSyncing] = useState(false);
  const run = async (call: (ids: string[]) => Promise<void>) => {
    const ids = enabledAccountIds(accounts);
    if (ids.length === 0) return;
    setSyncing(true);
    try {
      await call(ids);
    } catch (error) {
      // The synchronisation reports its own failures in the status line.
      console.error('Sync failed:', error);
    } finally {
      setSyncing(false);
    }
  };
  const disabled = syncing || accounts.length === 0;
  const icon = <RefreshCw size={14} className={syncing ? 'animate-spin' : ''} />;
  return (
    <SettingsSection title="Sync">
      <div className="flex items-center justify-between gap-4" data-setting-row="Check for new mail">
        <span className="text-sm text-text-secondary">Check for new mail</span>
        <Button variant="primary" icon={icon} disabled={disabled} onClick={() => void run(triggerSync)}>
          {syncing ? 'Syncing...' : 'Sync now'}
        </Button>
      </div>
      <div className="flex items-center justify-between gap-4" data-setting-row="Full resync">
        <div>
          <div className="text-sm text-text-secondary">Full resync</div>
          <div className="text-xs text-text-tertiary">Re-download all emails from scratch</div>
        </div>
        <Button variant="secondary" icon={icon} disabled={disabled} onClick={() => void run(forceFullSync)}>
          {syncing ? 'Syncing...' : 'Full resync'}
        </Button>
      </div>
    </SettingsSection>
  );
}

function SyncPeriodSection() {
  const { state, update } = useSettingsPage();
  return (
    <SettingsSection title="Sync Period">
      <SettingSelect
        label="Sync emails from"
        value={state.values.sync_period_days ?? '365'}
        options={[
          ['30', 'Last 30 days'],
          ['90', 'Last 90 days'],
          ['180', 'Last 180 days'],
          ['365', 'Last 1 year'],
        ]}
        onChange={(value) => {
          update((s) => ({ ...s, values: { ...s.values, sync_period_days: value } }));
          void writeSetting('sync_period_days', value);
        }}
      />
      <p className="text-xs text-text-tertiary">Changes apply on the next full resync.</p>
    </SettingsSection>
  );
}

function OfflineQueueSection() {
  const [pending, setPending] = useState(0);
  const [failed, setFailed] = useState(0);
  const [busy, setBusy] = useState(false);

  const readCounts = useCallback(async () => {
    setPending(await getPendingOpsCount().catch(() => 0));
    setFailed(await getFailedOpsCount().catch(() => 0));
  }, []);
  useEffect(() => {
    void readCounts();
  }, [readCounts]);

  const act = async (call: () => Promise<void>, what: string) => {
    setBusy(true);
    try {
      await call();
    } catch (error) {
      console.error(`${what} failed:`, error);
    } finally {
      await readCounts();
      setBusy(false);
    }
  };

  return (
    <SettingsSection title="Sync & Offline">
      <div className="flex items-center justify-between gap-4" data-setting-row="Pending operations">
        <div>
          <div className="text-sm text-text-secondary">Pending operations</div>
          <div className="text-xs text-text-tertiary">Changes waiting to sync to the server</div>
        </div>
        <span className="font-mono text-sm text-text-primary" data-queue-count="pending">
          {pending}
        </span>
      </div>
      <div className="flex items-center justify-between gap-4" data-setting-row="Failed operations">
        <div>
          <div className="text-sm text-text-secondary">Failed operations</div>
          <div className="text-xs text-text-tertiary">Changes that could not be synced after multiple retries</div>
        </div>
        <div className="flex items-center gap-2">
          <span className="font-mono text-sm text-text-primary" data-queue-count="failed">
            {failed}
          </span>
          {failed > 0 && (
            <>
              <Button size="xs" disabled={busy} onClick={() => void act(() => retryFailedOperations(), 'Retry')}>
                Retry
              </Button>
              <Button size="xs" variant="ghost" disabled={busy} onClick={() => void act(() => clearFailedOperations(), 'Clear')}>
                Clear
              </Button>
            </>
          )}
        </div>
      </div>
    </SettingsSection>
  );
}

export function AccountsSettings() {
  const accounts = useAccountStore((s) => s.accounts);
  const activeAccountId = useAccountStore((s) => s.activeAccountId);
  return (
    <div data-settings-accounts="">
      <MailAccountsSection accounts={accounts} />
      <CalendarAccountsSection accounts={accounts} />
      <AliasesSection accounts={accounts} />
      <CalDavEntry accounts={accounts} activeAccountId={activeAccountId} />
      <GoogleApiSection />
      <SyncSection accounts={accounts} />
      <SyncPeriodSection />
      <OfflineQueueSection />
    </div>
  );
}
