// Connects an IMAP account to a CalDAV server. A stored password is never put
// back into the form: the field stays empty, says a password is stored, and a
// blank field means "keep the stored one" for Test and Save.
import { Loader2 } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { detectCalDavServer, testCalDavConnection, type CalDavTestResult } from '../../calendar/caldav/discovery';
import { evictCalendarProvider } from '../../calendar/registry';
import { updateAccountCalDav, type AccountRow } from '../../store/accounts';
import { inputHandlers } from '../../frame/kit/choice';

export interface CalDavSettingsProps {
  account: AccountRow;
  onChanged(): void;
}

// The password Test and Save use: what was typed, else the stored one.
export function effectivePassword(typed: string, stored: string | null): string {
  return typed !== '' ? typed : stored ?? '';
}

export function CalDavSettings({ account, onChanged }: CalDavSettingsProps) {
  const [url, setUrl] = useState(account.caldav_url ?? '');
  const [username, setUsername] = useState(account.caldav_username || account.email);
  const [password, setPassword] = useState('');
  const [stored, setStored] = useState<string | null>(account.caldav_password || null);
  const [testing, setTesting] = useState(false);
  const [saving, setSaving] = useState(false);
  const [result, setResult] = useState<CalDavTestResult | null>(null);
  const detected = useRef(false);
  const connected = !!account.caldav_url;

  useEffect(() => {
    if (account.caldav_url || detected.current) return;
    detected.current = true;
    detectCalDavServer(account.email)
      .then((d) => {
        if (d.caldavUrl) setUrl((now) => now || d.caldavUrl!);
      })
      .catch(() => {});
  }, [account.caldav_url, account.email]);

  const secret = effectivePassword(password, stored);
  const ready = url.trim() !== '' && secret !== '';

  const test = async () => {
    setTesting(true);
    try {
      setResult(await testCalDavConnection(url.trim(), username, secret));
    } finally {
      setTesting(false);
    }
  };

  const save = async () => {
    setSaving(true);
    try {
      await updateAccountCalDav(account.id, { caldavUrl: url.trim(), caldavUsername: username, caldavPassword: secret, calendarProvider: 'caldav' });
      evictCalendarProvider(account.id);
      onChanged();
    } catch (error) {
      console.error('Failed to save CalDAV settings:', error instanceof Error ? error.message : 'error');
    } finally {
      setSaving(false);
    }
  };

  const remove = async () => {
    try {
      await updateAccountCalDav(account.id, { caldavUrl: '', caldavUsername: '', caldavPassword: '', calendarProvider: '' });
      evictCalendarProvider(account.id);
      setUrl('');
      setUsername(account.email);
      setPassword('');
      setStored(null);
      setResult(null);
      onChanged();
    } catch (error) {
      console.error('Failed to save CalDAV settings:', error instanceof Error ? error.message : 'error');
    }
  };

  return (
    <section className="flex flex-col gap-2" data-caldav-settings>
      <h3 className="font-semibold text-text-primary">
        Calendar (CalDAV) {connected && <span className="text-xs text-success">Connected</span>}
      </h3>
      <p className="text-sm text-text-tertiary">Connect a CalDAV calendar server to enable calendar features for this IMAP account.</p>
      <label className="form-field">CalDAV Server URL<input name="caldav-url" placeholder="https://dav.example.com/" value={url} {...inputHandlers((e) => setUrl(e.target.value))} /></label>
      {/^http:\/\//i.test(url.trim()) && (
        <p data-testid="caldav-cleartext" className="text-xs text-warning">
          This address is not encrypted: your password will be sent in clear text.
        </p>
      )}
      <label className="form-field">Username<input name="caldav-username" placeholder="you@example.com" value={username} {...inputHandlers((e) => setUsername(e.target.value))} /></label>
      <label className="form-field">
        Password / App Password
        <input
          name="caldav-password"
          type="password"
          autoComplete="off"
          placeholder={stored ? 'Password stored — leave empty to keep it' : 'App-specific password'}
          value={password}
          {...inputHandlers((e) => setPassword(e.target.value))}
        />
      </label>
      <div className="flex gap-2">
        <button type="button" className="tool-button border border-border-primary" disabled={testing || !ready} onClick={() => void test()}>{testing ? (
            <>
              <Loader2 size={14} className="mr-1 inline animate-spin" aria-hidden data-spinner />
              Testing...
            </>
          ) : (
            'Test Connection'
          )}</button>
        <button type="button" className="tool-button tool-button-primary" disabled={saving || !ready} onClick={() => void save()}>{saving ? 'Saving...' : 'Save'}</button>
        {connected && <button type="button" className="tool-button" onClick={() => void remove()}>Remove</button>}
      </div>
      {result && (
        <p data-caldav-result={result.success ? 'ok' : 'failed'} className={result.success ? 'text-success' : 'text-danger'}>
          {result.success ? '✓' : '✗'} {result.message}
        </p>
      )}
    </section>
  );
}
