// The one entry for adding an account: a provider chooser, and behind it
// the quick set-ups, the IMAP/SMTP wizard, the CalDAV dialog and the
// hosted-mail sign-in with the user's own Google client.
import { CalendarDays, Mail, Sparkles } from 'lucide-react';
import { useState, type ReactNode } from 'react';

import { Button, Modal } from '../frame/kit';
import { errorText } from './accountSetup';
import { CalDavAccountDialog } from './CalDavAccountDialog';
import { GoogleApiSetupDialog } from './GoogleApiSetupDialog';
import { addHostedAccount } from './hostedSetup';
import { ImapAccountWizard } from './ImapAccountWizard';
import { ProviderQuickSetup } from './ProviderQuickSetup';
import type { QuickProvider } from './quickSetup';

export interface AddAccountWizardProps {
  onClose: () => void;
  onSuccess: () => void;
}

type Screen = 'select-provider' | 'gmail-simple' | 'yahoo-simple' | 'outlook-simple' | 'gmail-oauth' | 'imap' | 'caldav';
type SignInStatus = 'idle' | 'checking' | 'authenticating' | 'error';

const GoogleTile = () => (
  <svg viewBox="0 0 24 24" width="20" height="20" aria-hidden="true">
    <path fill="#4285F4" d="M22.5 12.3c0-.8-.1-1.5-.2-2.3H12v4.3h5.9a5 5 0 0 1-2.2 3.3v2.7h3.6c2-1.9 3.2-4.7 3.2-8z" />
    <path fill="#34A853" d="M12 23c3 0 5.5-1 7.3-2.7l-3.6-2.7c-1 .7-2.2 1.1-3.7 1.1-2.9 0-5.3-1.9-6.2-4.5H2.1v2.8A11 11 0 0 0 12 23z" />
    <path fill="#FBBC05" d="M5.8 14.2a6.6 6.6 0 0 1 0-4.3V7.1H2.1a11 11 0 0 0 0 9.9l3.7-2.8z" />
    <path fill="#EA4335" d="M12 5.4c1.6 0 3.1.6 4.2 1.7l3.2-3.2A11 11 0 0 0 2.1 7.1l3.7 2.8C6.7 7.3 9.1 5.4 12 5.4z" />
  </svg>
);

const OutlookTile = () => (
  <svg viewBox="0 0 24 24" width="20" height="20" aria-hidden="true">
    <rect x="2" y="5" width="20" height="14" rx="2" fill="#0078D4" />
    <path d="M2 7l10 6 10-6" fill="none" stroke="white" strokeWidth="1.6" />
  </svg>
);

interface Choice {
  title: string;
  tile: ReactNode;
  tileClass: string;
  badge?: boolean;
  line: string;
  to: Screen;
}

const CHOICES: readonly Choice[] = [
  {
    title: 'Google (Gmail / Google Workspace)',
    tile: <GoogleTile />,
    tileClass: 'bg-white',
    badge: true,
    line: 'Connect via Gmail App Password (no developer credentials needed)',
    to: 'gmail-simple',
  },
  {
    title: 'Yahoo Mail',
    tile: <span className="text-sm font-bold text-white">Y!</span>,
    tileClass: 'bg-[#6001D2]',
    line: 'Connect @yahoo.com and @ymail.com addresses with an App Password',
    to: 'yahoo-simple',
  },
  {
    title: 'Microsoft Outlook / Hotmail',
    tile: <OutlookTile />,
    tileClass: 'bg-white',
    line: 'Connect Outlook, Hotmail, Live, or Microsoft 365',
    to: 'outlook-simple',
  },
  {
    title: 'Other Email (IMAP / SMTP)',
    tile: <Mail size={18} />,
    tileClass: 'bg-bg-tertiary text-text-secondary',
    line: 'Connect custom domain email, cPanel, Zimbra, Zoho, or private business servers',
    to: 'imap',
  },
  {
    title: 'CalDAV (Calendar Only)',
    tile: <CalendarDays size={18} />,
    tileClass: 'bg-bg-tertiary text-text-secondary',
    line: 'Connect iCloud, Fastmail, Nextcloud, or any CalDAV calendar server',
    to: 'caldav',
  },
];

const QUICK: Partial<Record<Screen, { provider: QuickProvider; title: string }>> = {
  'gmail-simple': { provider: 'gmail', title: 'Connect Gmail' },
  'yahoo-simple': { provider: 'yahoo', title: 'Connect Yahoo Mail' },
  'outlook-simple': { provider: 'outlook', title: 'Connect Outlook' },
};

export function AddAccountWizard({ onClose, onSuccess }: AddAccountWizardProps) {
  const [screen, setScreen] = useState<Screen>('select-provider');
  const [status, setStatus] = useState<SignInStatus>('idle');
  const [signInError, setSignInError] = useState<string | null>(null);
  const [setupOpen, setSetupOpen] = useState(false);
  const toChooser = () => setScreen('select-provider');

  // Closing the wizard does not cancel a sign-in waiting for the browser:
  // when it completes, the account is stored and the frame's steps still run.
  const signIn = async () => {
    setStatus('checking');
    setSignInError(null);
    try {
      await addHostedAccount(() => setStatus('authenticating'));
      onSuccess();
    } catch (error) {
      console.error('Add account error:', error);
      const text = errorText(error);
      if (text.includes('Client ID not configured')) {
        setSetupOpen(true);
        return;
      }
      setSignInError(text);
      setStatus('error');
    }
  };

  if (setupOpen) {
    return (
      <GoogleApiSetupDialog
        onComplete={() => {
          setSetupOpen(false);
          setStatus('idle');
        }}
        onCancel={onClose}
      />
    );
  }

  const quick = QUICK[screen];
  if (quick) {
    return (
      <Modal isOpen onClose={onClose} title={quick.title} width="w-[30rem]">
        <ProviderQuickSetup
          key={screen}
          provider={quick.provider}
          onBack={toChooser}
          onSuccess={onSuccess}
          onSwitchToAdvancedOAuth={quick.provider === 'gmail' ? () => setScreen('gmail-oauth') : undefined}
        />
      </Modal>
    );
  }
  if (screen === 'imap') return <ImapAccountWizard onClose={onClose} onSuccess={onSuccess} onBack={toChooser} />;
  if (screen === 'caldav') return <CalDavAccountDialog onClose={onClose} onSuccess={onSuccess} onBack={toChooser} />;

  if (screen === 'gmail-oauth') {
    const busy = status === 'checking' || status === 'authenticating';
    return (
      <Modal isOpen onClose={onClose} title="Google Cloud OAuth Setup" width="w-[30rem]">
        <div data-testid="gmail-oauth" data-status={status} className="space-y-3 p-4 text-sm text-text-secondary">
          <p>Connect via Google Cloud OAuth 2.0. This requires your own configured Google Cloud Project credentials.</p>
          <p className="rounded-md bg-accent/10 px-3 py-2 text-xs">
            💡 For normal Gmail accounts, use the recommended <strong>1-Minute App Password</strong> setup instead.
          </p>
          {signInError && (
            <div data-testid="sign-in-error" className="rounded-md border border-red-300 bg-red-50 px-3 py-2 text-xs text-red-700 dark:bg-red-950/40 dark:text-red-300">
              {signInError}
            </div>
          )}
          {status === 'authenticating' && (
            <div className="text-center">
              <div className="font-medium text-text-primary">Waiting for Google sign-in...</div>
              <div className="text-xs">Complete the sign-in in your browser, then return here.</div>
            </div>
          )}
          <div className="flex items-center justify-between pt-2">
            <Button
              type="button"
              variant="ghost"
              onClick={() => {
                setScreen('gmail-simple');
                setStatus('idle');
                setSignInError(null);
              }}
            >
              Back to Simple Setup
            </Button>
            <div className="flex gap-2">
              <Button type="button" variant="secondary" onClick={onClose}>
                Cancel
              </Button>
              <Button type="button" variant="primary" disabled={busy} onClick={() => void signIn()}>
                {status === 'checking' ? 'Checking...' : status === 'authenticating' ? 'Waiting...' : 'Sign in with Google'}
              </Button>
            </div>
          </div>
        </div>
      </Modal>
    );
  }

  return (
    <Modal isOpen onClose={onClose} title="Add Account" width="w-[30rem]">
      <div data-testid="add-account-chooser" className="space-y-2 p-4">
        <p className="text-sm text-text-secondary">Choose your email provider to connect your account to Orvalix:</p>
        {CHOICES.map((choice) => (
          <button
            key={choice.to}
            type="button"
            onClick={() => setScreen(choice.to)}
            className="flex w-full items-center gap-3 rounded-lg border border-border-secondary px-3 py-2 text-left hover:bg-bg-hover"
          >
            <span className={`flex h-9 w-9 shrink-0 items-center justify-center rounded-md border border-border-secondary ${choice.tileClass}`}>
              {choice.tile}
            </span>
            <span className="min-w-0">
              <span className="flex items-center gap-2 text-sm font-medium text-text-primary">
                {choice.title}
                {choice.badge && (
                  <span className="flex items-center gap-1 rounded-full bg-emerald-100 px-2 py-0.5 text-[10px] font-medium text-emerald-700 dark:bg-emerald-950/50 dark:text-emerald-300">
                    <Sparkles size={10} /> Fast Setup
                  </span>
                )}
              </span>
              <span className="block text-xs text-text-secondary">{choice.line}</span>
            </span>
          </button>
        ))}
        <div className="flex justify-end pt-2">
          <Button type="button" variant="secondary" onClick={onClose}>
            Cancel
          </Button>
        </div>
      </div>
    </Modal>
  );
}
