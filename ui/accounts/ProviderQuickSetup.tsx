// One form for a Gmail, Yahoo or Outlook mailbox with an app password: both
// servers are tested with the provider's settings, then the account is
// stored.
import { AlertCircle, ArrowLeft, Check, ChevronDown, ChevronUp, ExternalLink, Eye, EyeOff, Loader2, Server, ShieldCheck } from 'lucide-react';
import { useRef, useState, type FormEvent } from 'react';

import { Button, choiceHandlers } from '../frame/kit';
import {
  QUICK_SETUP_PRESETS,
  connectQuickSetup,
  openHelpPage,
  errorText,
  quickSetupFailureText,
  quickSetupValidation,
  type QuickProvider,
  type QuickSecurity,
} from './quickSetup';
import { inputHandlers } from '../frame/kit/choice';

export interface ProviderQuickSetupProps {
  provider: QuickProvider;
  onBack: () => void;
  onSuccess: () => void;
  onSwitchToAdvancedOAuth?: () => void;
}

type Status = 'idle' | 'testing' | 'saving' | 'success' | 'error';

const SUCCESS_DELAY_MS = 500;
const inputClass =
  'w-full rounded-md border border-border-primary bg-bg-tertiary px-3 py-1.5 text-sm text-text-primary outline-none focus:border-accent disabled:opacity-60';

export function ProviderQuickSetup({ provider, onBack, onSuccess, onSwitchToAdvancedOAuth }: ProviderQuickSetupProps) {
  const preset = QUICK_SETUP_PRESETS[provider];
  const [email, setEmail] = useState('');
  const [name, setName] = useState('');
  const [password, setPassword] = useState('');
  const [showPassword, setShowPassword] = useState(false);
  const [showAdvanced, setShowAdvanced] = useState(false);
  const [imapHost, setImapHost] = useState(preset.defaultImapHost);
  const [imapPort, setImapPort] = useState(preset.defaultImapPort);
  const [imapSecurity, setImapSecurity] = useState<QuickSecurity>(preset.defaultImapSecurity);
  const [smtpHost, setSmtpHost] = useState(preset.defaultSmtpHost);
  const [smtpPort, setSmtpPort] = useState(preset.defaultSmtpPort);
  const [smtpSecurity, setSmtpSecurity] = useState<QuickSecurity>(preset.defaultSmtpSecurity);
  const [status, setStatus] = useState<Status>('idle');
  const [progress, setProgress] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const busy = status === 'testing' || status === 'saving';
  // Closing the modal does not stop the chain: the success call still comes.
  const successRef = useRef(onSuccess);
  successRef.current = onSuccess;

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    const invalid = quickSetupValidation({ email, password });
    if (invalid) {
      setError(invalid);
      return;
    }
    setError(null);
    setStatus('testing');
    try {
      await connectQuickSetup({ email, name, password, imapHost, imapPort, imapSecurity, smtpHost, smtpPort, smtpSecurity }, (stage) => {
        if (stage === 'imap') setProgress('Testing incoming mail (IMAP)...');
        else if (stage === 'smtp') setProgress('Testing outgoing mail (SMTP)...');
        else {
          setStatus('saving');
          setProgress('Saving your account and preparing initial sync...');
        }
      });
    } catch (failure) {
      console.error('Connection failed:', failure);
      setStatus('error');
      setProgress(null);
      setError(quickSetupFailureText(provider, errorText(failure)));
      return;
    }
    setStatus('success');
    setProgress('Account connected successfully!');
    setTimeout(() => successRef.current(), SUCCESS_DELAY_MS);
  };

  const openHelp = () => {
    openHelpPage(preset.helpUrl).catch((failure: unknown) => console.error('Failed to open help URL:', failure));
  };

  const securitySelect = (id: string, value: QuickSecurity, set: (s: QuickSecurity) => void) => (
    <select id={id} value={value} {...choiceHandlers((choice) => set(choice as QuickSecurity))} className={inputClass}>
      <option value="ssl">SSL/TLS</option>
      <option value="starttls">STARTTLS</option>
    </select>
  );

  return (
    <div data-testid="quick-setup" data-status={status} className="space-y-4 p-4">
      <div className="flex items-center justify-between">
        <Button type="button" variant="ghost" icon={<ArrowLeft size={14} />} disabled={busy} onClick={onBack}>
          Back to providers
        </Button>
        <span className={`rounded-full px-2 py-0.5 text-xs font-medium ${preset.badgeColor}`}>{preset.badge}</span>
      </div>
      <div>
        <h3 className="text-base font-semibold text-text-primary">{preset.name}</h3>
        <p className="text-xs text-text-secondary">Connect your account directly without complicated developer configuration.</p>
      </div>
      <div className="rounded-lg bg-accent/10 p-3 text-xs text-text-secondary">
        <div className="mb-2 flex items-center gap-1 font-medium text-text-primary">
          <ShieldCheck size={14} /> Quick 1-Minute Setup Guide
        </div>
        <ol className="list-decimal space-y-1 pl-5">
          {preset.instructions.map((line) => (
            <li key={line}>{line}</li>
          ))}
        </ol>
        <Button type="button" variant="secondary" className="mt-2" icon={<ExternalLink size={12} />} onClick={openHelp}>
          {preset.helpLinkText}
        </Button>
      </div>
      {error && (
        <div data-testid="quick-error" className="flex items-start gap-2 rounded-md border border-red-300 bg-red-50 px-3 py-2 text-xs text-red-700 dark:bg-red-950/40 dark:text-red-300">
          <AlertCircle size={14} className="mt-0.5 shrink-0" />
          <span>{error}</span>
        </div>
      )}
      {progress && (busy || status === 'success') && (
        <div data-testid="quick-progress" className="flex items-center gap-2 text-xs text-text-secondary">
          {busy ? <Loader2 size={14} className="animate-spin" /> : <Check size={14} className="text-green-600" />}
          <span>{progress}</span>
        </div>
      )}
      <form onSubmit={(e) => void submit(e)} className="space-y-3" >
        <div>
          <label htmlFor="quick-email" className="mb-1 block text-xs font-medium text-text-secondary">
            Email Address <span className="text-red-600">*</span>
          </label>
          <input id="quick-email" type="email" required autoFocus disabled={busy} className={inputClass} placeholder={preset.defaultEmailPlaceholder} value={email} {...inputHandlers((e) => setEmail(e.target.value))} />
        </div>
        <div>
          <label htmlFor="quick-name" className="mb-1 block text-xs font-medium text-text-secondary">
            Your Name (Optional)
          </label>
          <input id="quick-name" disabled={busy} className={inputClass} placeholder="e.g. Jane Doe" value={name} {...inputHandlers((e) => setName(e.target.value))} />
        </div>
        <div>
          <div className="mb-1 flex items-center justify-between text-xs">
            <label htmlFor="quick-password" className="font-medium text-text-secondary">
              {preset.passwordLabel} <span className="text-red-600">*</span>
            </label>
            <span className="text-text-tertiary">Spaces are auto-removed</span>
          </div>
          <div className="relative">
            <input
              id="quick-password"
              type={showPassword ? 'text' : 'password'}
              required
              disabled={busy}
              className={`${inputClass} pr-9 font-mono`}
              placeholder="•••• •••• •••• ••••"
              value={password}
              {...inputHandlers((e) => setPassword(e.target.value))}
            />
            <button
              type="button"
              aria-label={showPassword ? 'Hide password' : 'Show password'}
              disabled={busy}
              onClick={() => setShowPassword((v) => !v)}
              className="absolute right-2 top-1/2 -translate-y-1/2 text-text-tertiary hover:text-text-primary"
            >
              {showPassword ? <EyeOff size={14} /> : <Eye size={14} />}
            </button>
          </div>
          <p className="mt-1 text-xs text-text-tertiary">{preset.passwordHelp}</p>
        </div>
        <button type="button" disabled={busy} onClick={() => setShowAdvanced((v) => !v)} className="flex items-center gap-1 text-xs text-text-secondary hover:text-text-primary">
          <Server size={12} /> Advanced Server Settings {showAdvanced ? <ChevronUp size={12} /> : <ChevronDown size={12} />}
        </button>
        {showAdvanced && (
          <div className="space-y-2 rounded-md border border-border-secondary p-3">
            <div className="grid grid-cols-[2fr_1fr_1fr] gap-2">
              <div>
                <label htmlFor="quick-imap-host" className="mb-1 block text-xs text-text-secondary">IMAP Host</label>
                <input id="quick-imap-host" className={inputClass} value={imapHost} {...inputHandlers((e) => setImapHost(e.target.value))} />
              </div>
              <div>
                <label htmlFor="quick-imap-port" className="mb-1 block text-xs text-text-secondary">Port</label>
                <input id="quick-imap-port" type="number" className={inputClass} value={imapPort} {...inputHandlers((e) => setImapPort(Number(e.target.value) || 0))} />
              </div>
              <div>
                <label htmlFor="quick-imap-security" className="mb-1 block text-xs text-text-secondary">Security</label>
                {securitySelect('quick-imap-security', imapSecurity, setImapSecurity)}
              </div>
            </div>
            <div className="grid grid-cols-[2fr_1fr_1fr] gap-2">
              <div>
                <label htmlFor="quick-smtp-host" className="mb-1 block text-xs text-text-secondary">SMTP Host</label>
                <input id="quick-smtp-host" className={inputClass} value={smtpHost} {...inputHandlers((e) => setSmtpHost(e.target.value))} />
              </div>
              <div>
                <label htmlFor="quick-smtp-port" className="mb-1 block text-xs text-text-secondary">Port</label>
                <input id="quick-smtp-port" type="number" className={inputClass} value={smtpPort} {...inputHandlers((e) => setSmtpPort(Number(e.target.value) || 0))} />
              </div>
              <div>
                <label htmlFor="quick-smtp-security" className="mb-1 block text-xs text-text-secondary">Security</label>
                {securitySelect('quick-smtp-security', smtpSecurity, setSmtpSecurity)}
              </div>
            </div>
          </div>
        )}
        <div className="flex justify-end gap-2">
          <Button type="button" variant="secondary" disabled={busy} onClick={onBack}>
            Cancel
          </Button>
          <Button
            type="submit"
            variant="primary"
            disabled={busy || email === '' || password === ''}
            icon={busy ? <Loader2 size={14} className="animate-spin" /> : undefined}
          >
            {busy ? 'Connecting...' : `Connect ${preset.badge}`}
          </Button>
        </div>
      </form>
      {provider === 'gmail' && onSwitchToAdvancedOAuth && (
        <div className="border-t border-border-secondary pt-3 text-center">
          <button type="button" onClick={onSwitchToAdvancedOAuth} className="text-xs text-text-tertiary underline hover:text-text-primary">
            Advanced: Connect using Google Cloud OAuth 2.0 Client ID instead
          </button>
        </div>
      )}
    </div>
  );
}
