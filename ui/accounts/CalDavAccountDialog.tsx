// A calendar-only account: the server proposed from the address, confirmed
// by the user, tested by listing the calendars, stored only after that.
import { ArrowLeft, ArrowRight, CalendarDays, Check, Loader2, X } from 'lucide-react';
import { useState, type ReactNode } from 'react';

import { detectCalDavServer, testCalDavConnection, type CalDavTestResult } from '../calendar/caldav/discovery';
import { Button, Modal } from '../frame/kit';
import { storeCalDavAccount } from './accountSetup';
import { inputHandlers } from '../frame/kit/choice';

export interface CalDavAccountDialogProps {
  onClose: () => void;
  onSuccess: () => void;
  onBack: () => void;
}

type Step = 'basic' | 'server' | 'test' | 'done';

const inputClass =
  'w-full rounded-md border border-border-primary bg-bg-tertiary px-3 py-1.5 text-sm text-text-primary outline-none focus:border-accent';

const plural = (n: number) => (n === 1 ? '' : 's');

function Labelled({ id, label, children }: { id: string; label: string; children: ReactNode }) {
  return (
    <div>
      <label htmlFor={id} className="mb-1 block text-xs font-medium text-text-secondary">
        {label}
      </label>
      {children}
    </div>
  );
}

export function CalDavAccountDialog({ onClose, onSuccess, onBack }: CalDavAccountDialogProps) {
  const [step, setStep] = useState<Step>('basic');
  const [email, setEmail] = useState('');
  const [displayName, setDisplayName] = useState('');
  const [serverUrl, setServerUrl] = useState('');
  const [username, setUsername] = useState('');
  const [password, setPassword] = useState('');
  const [providerName, setProviderName] = useState<string | null>(null);
  const [needsAppPassword, setNeedsAppPassword] = useState(false);
  const [testing, setTesting] = useState(false);
  const [result, setResult] = useState<CalDavTestResult | null>(null);
  const [calendarCount, setCalendarCount] = useState(0);
  const [creating, setCreating] = useState(false);

  const next = async () => {
    const address = email.trim();
    if (address === '') return;
    setUsername(address);
    const found = await detectCalDavServer(address);
    if (found.caldavUrl) setServerUrl(found.caldavUrl);
    setProviderName(found.providerName);
    setNeedsAppPassword(found.needsAppPassword);
    setStep('server');
  };

  const runTest = async () => {
    setTesting(true);
    setResult(null);
    const answer = await testCalDavConnection(serverUrl, username, password);
    setResult(answer);
    setCalendarCount(answer.calendarCount ?? 0);
    setTesting(false);
  };

  const testAndConnect = () => {
    setStep('test');
    void runTest();
  };

  const add = async () => {
    setCreating(true);
    try {
      await storeCalDavAccount({ email: email.trim(), displayName: displayName.trim() || null, serverUrl, username, password });
      setStep('done');
    } catch (error) {
      console.error('Failed to create CalDAV account:', error);
      setResult({ success: false, message: 'Failed to save account' });
    } finally {
      setCreating(false);
    }
  };

  return (
    <Modal isOpen onClose={onClose} title="Add CalDAV Calendar" width="w-[30rem]">
      <div data-testid="caldav-dialog" data-step={step} className="space-y-4 p-4">
        {step === 'basic' && (
          <>
            <div className="flex items-center gap-3">
              <span className="flex h-10 w-10 items-center justify-center rounded-full bg-accent/15 text-accent">
                <CalendarDays size={18} />
              </span>
              <div>
                <div className="text-sm font-semibold text-text-primary">CalDAV Calendar Account</div>
                <div className="text-xs text-text-secondary">Connect to iCloud, Fastmail, Nextcloud, or any CalDAV server</div>
              </div>
            </div>
            <Labelled id="caldav-email" label="Email">
              <input id="caldav-email" type="email" autoFocus className={inputClass} placeholder="you@example.com" value={email} {...inputHandlers((e) => setEmail(e.target.value))} />
            </Labelled>
            <Labelled id="caldav-display-name" label="Display Name (optional)">
              <input id="caldav-display-name" className={inputClass} placeholder="My Calendar" value={displayName} {...inputHandlers((e) => setDisplayName(e.target.value))} />
            </Labelled>
            <div className="flex justify-between">
              <Button type="button" variant="ghost" icon={<ArrowLeft size={14} />} onClick={onBack}>
                Back
              </Button>
              <Button type="button" variant="primary" disabled={email.trim() === ''} onClick={() => void next()}>
                Next <ArrowRight size={14} />
              </Button>
            </div>
          </>
        )}
        {step === 'server' && (
          <>
            {providerName && (
              <p data-testid="caldav-detected" className="text-sm text-text-secondary">
                Detected: <span className="font-medium text-text-primary">{providerName}</span>
              </p>
            )}
            {needsAppPassword && (
              <div className="rounded-md bg-amber-50 px-3 py-2 text-xs text-amber-800 dark:bg-amber-950/40 dark:text-amber-300">
                This provider requires an app-specific password. Generate one in your provider&apos;s security settings.
              </div>
            )}
            <Labelled id="caldav-url" label="CalDAV Server URL">
              <input id="caldav-url" type="url" className={inputClass} placeholder="https://caldav.example.com/" value={serverUrl} {...inputHandlers((e) => setServerUrl(e.target.value))} />
            </Labelled>
            {/^http:\/\//i.test(serverUrl.trim()) && (
              <div data-testid="caldav-cleartext" className="rounded-md bg-amber-50 px-3 py-2 text-xs text-amber-800 dark:bg-amber-950/40 dark:text-amber-300">
                This address is not encrypted: your password will be sent in clear text.
              </div>
            )}
            <Labelled id="caldav-username" label="Username">
              <input id="caldav-username" className={inputClass} placeholder="you@example.com" value={username} {...inputHandlers((e) => setUsername(e.target.value))} />
            </Labelled>
            <Labelled id="caldav-password" label={needsAppPassword ? 'App Password' : 'Password'}>
              <input
                id="caldav-password"
                type="password"
                className={inputClass}
                placeholder={needsAppPassword ? 'App-specific password' : 'Password'}
                value={password}
                {...inputHandlers((e) => setPassword(e.target.value))}
              />
            </Labelled>
            <div className="flex justify-between">
              <Button type="button" variant="ghost" icon={<ArrowLeft size={14} />} onClick={() => setStep('basic')}>
                Back
              </Button>
              <Button type="button" variant="primary" disabled={serverUrl === '' || password === ''} onClick={testAndConnect}>
                Test &amp; Connect <ArrowRight size={14} />
              </Button>
            </div>
          </>
        )}
        {step === 'test' && (
          <>
            <div data-testid="caldav-result" data-success={result ? String(result.success) : undefined} className="flex flex-col items-center gap-2 py-4 text-center">
              {testing && (
                <>
                  <Loader2 size={24} className="animate-spin text-accent" />
                  <span className="text-sm text-text-secondary">Testing connection...</span>
                </>
              )}
              {!testing && result?.success && (
                <>
                  <Check size={24} className="text-green-600" />
                  <span className="text-sm text-text-primary">{result.message}</span>
                  {calendarCount > 0 && (
                    <span className="text-xs text-text-secondary">
                      Found {calendarCount} calendar{plural(calendarCount)}
                    </span>
                  )}
                </>
              )}
              {!testing && result && !result.success && (
                <>
                  <X size={24} className="text-red-600" />
                  <span className="text-sm font-medium text-text-primary">Connection failed</span>
                  <span className="text-xs text-text-secondary">{result.message}</span>
                </>
              )}
            </div>
            <div className="flex justify-between">
              <Button
                type="button"
                variant="ghost"
                icon={<ArrowLeft size={14} />}
                onClick={() => {
                  setResult(null);
                  setStep('server');
                }}
              >
                Back
              </Button>
              {!testing && result?.success && (
                <Button type="button" variant="primary" disabled={creating} onClick={() => void add()}>
                  {creating ? 'Creating...' : 'Add Account'}
                </Button>
              )}
              {!testing && result && !result.success && (
                <Button type="button" variant="primary" onClick={() => void runTest()}>
                  Retry
                </Button>
              )}
            </div>
          </>
        )}
        {step === 'done' && (
          <div className="flex flex-col items-center gap-2 py-4 text-center">
            <Check size={28} className="text-green-600" />
            <div className="text-sm font-semibold text-text-primary">CalDAV account added!</div>
            <div className="text-xs text-text-secondary">Your calendars will sync automatically.</div>
            <Button type="button" variant="primary" onClick={onSuccess}>
              Done
            </Button>
          </div>
        )}
      </div>
    </Modal>
  );
}
