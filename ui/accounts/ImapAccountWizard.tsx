// "Other Email (IMAP / SMTP)": any IMAP/SMTP server, with a password or an
// OAuth sign-in, added only after both servers passed a test of the very
// settings that are stored.
import { AlertTriangle, ArrowLeft, ArrowRight, Check, Circle, KeyRound, Loader2, Mail, Send, Server, ShieldCheck, X } from 'lucide-react';
import { useRef, useState, type KeyboardEvent, type ReactNode } from 'react';

import { Button, choiceHandlers, Modal } from '../frame/kit';
import { errorText, storeImapWizardAccount, testImap, testSmtp } from './accountSetup';
import { getOAuthProvider, startOAuthFlow } from './imapOAuth';
import {
  IDLE_ROW,
  IMAP_WIZARD_DEFAULTS,
  INITIAL_PRESET_STATE,
  WIZARD_STEPS,
  applyPresetOnLeave,
  imapTestConfig,
  isOAuthMode,
  isSignedIn,
  oauthLabel,
  portFromText,
  smtpTestConfig,
  staleTests,
  stepIsValid,
  withImapSecurity,
  withSignIn,
  withSmtpSecurity,
  type ImapWizardForm,
  type PresetState,
  type TestRow,
  type WizardStep,
} from './imapWizardForm';
import { OAUTH_REDIRECT_URI } from './loopbackSignIn';
import type { MailSecurity } from './providerPresets';
import { nowSeconds } from '../providers/clock';
import { inputHandlers } from '../frame/kit/choice';

export interface ImapAccountWizardProps {
  onClose: () => void;
  onSuccess: () => void;
  onBack: () => void;
}

const STEP_ICONS: Record<WizardStep, ReactNode> = {
  basic: <Mail size={14} />,
  imap: <Server size={14} />,
  smtp: <Send size={14} />,
  test: <ShieldCheck size={14} />,
};

const SECURITY_CHOICES: readonly [MailSecurity, string][] = [
  ['ssl', 'SSL/TLS'],
  ['starttls', 'STARTTLS'],
  ['none', 'None'],
];

const inputClass =
  'w-full rounded-md border border-border-primary bg-bg-tertiary px-3 py-1.5 text-sm text-text-primary outline-none focus:border-accent disabled:opacity-60';

function Field({ label, htmlFor, note, children }: { label: string; htmlFor: string; note?: string; children: ReactNode }) {
  return (
    <div>
      <label htmlFor={htmlFor} className="mb-1 block text-xs font-medium text-text-secondary">
        {label}
      </label>
      {children}
      {note && <p className="mt-1 text-xs text-text-tertiary">{note}</p>}
    </div>
  );
}

function ErrorBox({ text, testId }: { text: string; testId: string }) {
  return (
    <div data-testid={testId} className="rounded-md border border-red-300 bg-red-50 px-3 py-2 text-xs text-red-700 dark:bg-red-950/40 dark:text-red-300">
      {text}
    </div>
  );
}

function ClearTextWarning() {
  return (
    <div data-testid="clear-text-warning" className="flex items-start gap-2 rounded-md bg-amber-50 px-3 py-2 text-xs text-amber-800 dark:bg-amber-950/40 dark:text-amber-300">
      <AlertTriangle size={14} className="mt-0.5 shrink-0" />
      <span>Without encryption your password and your mail travel over the network in clear text.</span>
    </div>
  );
}

function SecurityChoice({ id, value, onChange }: { id: string; value: MailSecurity; onChange: (s: MailSecurity) => void }) {
  return (
    <select id={id} value={value} {...choiceHandlers((choice) => onChange(choice as MailSecurity))} className={inputClass}>
      {SECURITY_CHOICES.map(([v, label]) => (
        <option key={v} value={v}>
          {label}
        </option>
      ))}
    </select>
  );
}

function StatusMark({ row }: { row: TestRow }) {
  if (row.state === 'testing') return <Loader2 size={16} className="animate-spin text-accent" aria-label="testing" />;
  if (row.state === 'success') return <Check size={16} className="text-green-600" aria-label="success" />;
  if (row.state === 'error') return <X size={16} className="text-red-600" aria-label="error" />;
  return <Circle size={16} className="text-text-tertiary" aria-label="idle" />;
}

function TestRowView({ name, row, testId }: { name: string; row: TestRow; testId: string }) {
  const tone = row.state === 'error' ? 'text-red-600' : row.state === 'success' ? 'text-green-600' : 'text-text-tertiary';
  return (
    <div data-testid={testId} data-state={row.state} className="flex items-start gap-3 rounded-md border border-border-secondary px-3 py-2">
      <StatusMark row={row} />
      <div className="min-w-0">
        <div className="text-sm font-medium text-text-primary">{name}</div>
        {row.message && <div className={`break-words text-xs ${tone}`}>{row.message}</div>}
      </div>
    </div>
  );
}

export function ImapAccountWizard({ onClose, onSuccess, onBack }: ImapAccountWizardProps) {
  const [form, setForm] = useState<ImapWizardForm>({ ...IMAP_WIZARD_DEFAULTS });
  const [step, setStep] = useState<WizardStep>('basic');
  const [imapRow, setImapRow] = useState<TestRow>(IDLE_ROW);
  const [smtpRow, setSmtpRow] = useState<TestRow>(IDLE_ROW);
  const [adding, setAdding] = useState(false);
  const [addError, setAddError] = useState<string | null>(null);
  const [preset, setPreset] = useState<PresetState>(INITIAL_PRESET_STATE);
  const [oauthBusy, setOauthBusy] = useState(false);
  const [oauthError, setOauthError] = useState<string | null>(null);
  // A test answers for the settings it was started with: a change since
  // then makes its answer stale, and it is dropped.
  const runs = useRef({ imap: 0, smtp: 0 });
  const formRef = useRef(form);
  formRef.current = form;

  const update = (change: (f: ImapWizardForm) => ImapWizardForm) => {
    const before = formRef.current;
    const after = change(before);
    const stale = staleTests(before, after);
    if (stale.imap) {
      runs.current.imap += 1;
      setImapRow(IDLE_ROW);
    }
    if (stale.smtp) {
      runs.current.smtp += 1;
      setSmtpRow(IDLE_ROW);
    }
    formRef.current = after;
    setForm(after);
  };
  const set = <K extends keyof ImapWizardForm>(key: K, value: ImapWizardForm[K]) => update((f) => ({ ...f, [key]: value }));

  const oauthMode = isOAuthMode(form);
  const signedIn = isSignedIn(form);
  const providerId = form.oauthProvider ?? preset.presetOAuthProvider;
  const label = oauthLabel(providerId);
  const testing = imapRow.state === 'testing' || smtpRow.state === 'testing';
  const bothIdle = imapRow.state === 'idle' && smtpRow.state === 'idle';
  const stepIndex = WIZARD_STEPS.findIndex((s) => s.id === step);

  const next = () => {
    if (step === 'test' || !stepIsValid(step, formRef.current)) return;
    setStep(WIZARD_STEPS[stepIndex + 1].id);
  };
  const back = () => (stepIndex === 0 ? onBack() : setStep(WIZARD_STEPS[stepIndex - 1].id));

  const onAddressLeft = () => {
    const applied = applyPresetOnLeave(formRef.current, preset);
    if (applied.preset !== preset) {
      setPreset(applied.preset);
      update(() => applied.form);
    }
  };

  const signIn = async () => {
    if (!providerId) return;
    const provider = getOAuthProvider(providerId);
    if (!provider) {
      setOauthError(`Unknown provider: ${providerId}`);
      return;
    }
    const clientId = form.oauthClientId.trim();
    if (clientId === '') {
      setOauthError('Please enter a Client ID first.');
      return;
    }
    setOauthBusy(true);
    setOauthError(null);
    try {
      const secret = form.oauthClientSecret.trim();
      const { tokens, userInfo } = await startOAuthFlow(provider, clientId, secret === '' ? null : secret);
      update((f) =>
        withSignIn(f, {
          accessToken: tokens.access_token,
          refreshToken: tokens.refresh_token,
          expiresAt: nowSeconds() + tokens.expires_in,
          email: userInfo.email,
          name: userInfo.name,
          providerId: provider.id,
        }),
      );
    } catch (error) {
      setOauthError(errorText(error));
    } finally {
      setOauthBusy(false);
    }
  };

  const runTests = () => {
    const current = formRef.current;
    const imapRun = ++runs.current.imap;
    const smtpRun = ++runs.current.smtp;
    setImapRow({ state: 'testing' });
    setSmtpRow({ state: 'testing' });
    void testImap(imapTestConfig(current)).then((row) => {
      if (runs.current.imap === imapRun) setImapRow(row);
    });
    void testSmtp(smtpTestConfig(current)).then((row) => {
      if (runs.current.smtp === smtpRun) setSmtpRow(row);
    });
  };

  const add = async () => {
    setAdding(true);
    setAddError(null);
    try {
      await storeImapWizardAccount(formRef.current);
    } catch (error) {
      setAddError(errorText(error));
      setAdding(false);
      return;
    }
    // The adding flag stays: the owner closes the dialog.
    onSuccess();
  };

  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    if (e.key !== 'Enter' || step === 'test' || !stepIsValid(step, formRef.current)) return;
    e.preventDefault();
    e.stopPropagation();
    next();
  };

  const authSelector = (preset.authMethods.includes('oauth2') || oauthMode) && (
    <div>
      <div className="mb-1 text-xs font-medium text-text-secondary">Authentication Method</div>
      <div className="flex gap-2">
        {preset.authMethods.includes('password') && (
          <Button
            type="button"
            variant={oauthMode ? 'secondary' : 'primary'}
            aria-pressed={!oauthMode}
            icon={<KeyRound size={14} />}
            onClick={() => set('authMode', 'password')}
          >
            Password
          </Button>
        )}
        <Button
          type="button"
          variant={oauthMode ? 'primary' : 'secondary'}
          aria-pressed={oauthMode}
          icon={<ShieldCheck size={14} />}
          onClick={() =>
            update((f) => ({ ...f, authMode: 'oauth2', oauthProvider: preset.presetOAuthProvider ?? f.oauthProvider }))
          }
        >
          OAuth2
        </Button>
      </div>
    </div>
  );

  const displayNameField = (
    <Field label="Display Name (optional)" htmlFor="imap-display-name">
      <input id="imap-display-name" className={inputClass} placeholder="Your Name" value={form.displayName} {...inputHandlers((e) => set('displayName', e.target.value))} />
    </Field>
  );

  const oauthSection = (
    <div className="space-y-3">
      <Field label="Client ID" htmlFor="imap-oauth-client-id">
        <input
          id="imap-oauth-client-id"
          className={inputClass}
          placeholder={`${label} app Client ID`}
          value={form.oauthClientId}
          disabled={signedIn}
          {...inputHandlers((e) => set('oauthClientId', e.target.value))}
        />
      </Field>
      <Field label="Client Secret (optional)" htmlFor="imap-oauth-client-secret">
        <input
          id="imap-oauth-client-secret"
          type="password"
          className={inputClass}
          placeholder="Leave blank for public clients"
          value={form.oauthClientSecret}
          disabled={signedIn}
          {...inputHandlers((e) => set('oauthClientSecret', e.target.value))}
        />
      </Field>
      {signedIn ? (
        <div data-testid="oauth-connected" className="flex items-center gap-2 rounded-md bg-green-50 px-3 py-2 text-sm text-green-700 dark:bg-green-950/40 dark:text-green-300">
          <Check size={16} />
          <span>
            Connected as <span className="font-medium">{form.oauthEmail ?? form.email}</span>
          </span>
        </div>
      ) : (
        <Button
          type="button"
          variant="primary"
          size="md"
          className="w-full justify-center"
          disabled={oauthBusy || form.oauthClientId.trim() === ''}
          icon={oauthBusy ? <Loader2 size={14} className="animate-spin" /> : <ShieldCheck size={14} />}
          onClick={() => void signIn()}
        >
          {oauthBusy ? 'Connecting...' : `Sign in with ${label}`}
        </Button>
      )}
      {oauthError && <ErrorBox text={oauthError} testId="oauth-error" />}
      <p className="text-xs text-text-tertiary">
        You need to register an app with {label} to get a Client ID.
        {providerId === 'microsoft' && (
          <>
            {' '}Register at the Azure Portal (App Registrations) with redirect URI <code data-testid="redirect-uri">{OAUTH_REDIRECT_URI}</code>.
          </>
        )}
        {providerId === 'yahoo' && (
          <>
            {' '}Register at the Yahoo Developer Network with redirect URI <code data-testid="redirect-uri">{OAUTH_REDIRECT_URI}</code>.
          </>
        )}
      </p>
    </div>
  );

  const autoConfigured = oauthMode && (
    <p className="text-xs text-text-tertiary">Server settings have been auto-configured for your provider. You can adjust them if needed.</p>
  );

  const body: Record<WizardStep, ReactNode> = {
    basic: (
      <div className="space-y-3">
        <Field label="Email Address" htmlFor="imap-email">
          <input
            id="imap-email"
            type="email"
            autoFocus
            className={inputClass}
            placeholder="you@example.com"
            value={form.email}
            disabled={oauthMode && signedIn}
            {...inputHandlers((e) => set('email', e.target.value))}
            onBlur={onAddressLeft}
          />
        </Field>
        {authSelector}
        {oauthMode ? (
          <>
            {oauthSection}
            {signedIn && displayNameField}
          </>
        ) : (
          <>
            {displayNameField}
            <Field label="Username (optional)" htmlFor="imap-username" note="Only needed if your login username differs from your email address.">
              <input
                id="imap-username"
                className={inputClass}
                placeholder="Leave blank to use your email address"
                value={form.imapUsername}
                {...inputHandlers((e) => set('imapUsername', e.target.value))}
              />
            </Field>
            <Field label="Password" htmlFor="imap-password" note="If your provider requires it, use an app-specific password.">
              <input
                id="imap-password"
                type="password"
                className={inputClass}
                placeholder="Enter your email password or app password"
                value={form.password}
                {...inputHandlers((e) => set('password', e.target.value))}
              />
            </Field>
          </>
        )}
      </div>
    ),
    imap: (
      <div className="space-y-3">
        {autoConfigured}
        <Field label="IMAP Server" htmlFor="imap-host">
          <input id="imap-host" autoFocus className={inputClass} placeholder="imap.example.com" value={form.imapHost} {...inputHandlers((e) => set('imapHost', e.target.value))} />
        </Field>
        <div className="grid grid-cols-2 gap-3">
          <Field label="Port" htmlFor="imap-port">
            <input id="imap-port" type="number" className={inputClass} value={form.imapPort} {...inputHandlers((e) => set('imapPort', portFromText(e.target.value)))} />
          </Field>
          <Field label="Security" htmlFor="imap-security">
            <SecurityChoice id="imap-security" value={form.imapSecurity} onChange={(s) => update((f) => withImapSecurity(f, s))} />
          </Field>
        </div>
        {form.imapSecurity === 'none' && <ClearTextWarning />}
        <label className="flex items-start gap-2 text-sm text-text-primary">
          <input id="imap-accept-invalid-certs" type="checkbox" checked={form.acceptInvalidCerts} onChange={(e) => set('acceptInvalidCerts', e.target.checked)} className="mt-1" />
          <span>
            Accept self-signed certificates
            <span className="block text-xs text-text-tertiary">Enable for local mail bridges like ProtonMail Bridge</span>
          </span>
        </label>
      </div>
    ),
    smtp: (
      <div className="space-y-3">
        {autoConfigured}
        <Field label="SMTP Server" htmlFor="smtp-host">
          <input id="smtp-host" autoFocus className={inputClass} placeholder="smtp.example.com" value={form.smtpHost} {...inputHandlers((e) => set('smtpHost', e.target.value))} />
        </Field>
        <div className="grid grid-cols-2 gap-3">
          <Field label="Port" htmlFor="smtp-port">
            <input id="smtp-port" type="number" className={inputClass} value={form.smtpPort} {...inputHandlers((e) => set('smtpPort', portFromText(e.target.value)))} />
          </Field>
          <Field label="Security" htmlFor="smtp-security">
            <SecurityChoice id="smtp-security" value={form.smtpSecurity} onChange={(s) => update((f) => withSmtpSecurity(f, s))} />
          </Field>
        </div>
        {form.smtpSecurity === 'none' && <ClearTextWarning />}
      </div>
    ),
    test: (
      <div className="space-y-3">
        <p className="text-sm text-text-secondary">Test your connection settings before adding the account.</p>
        <TestRowView name="IMAP Connection" row={imapRow} testId="imap-test-row" />
        <TestRowView name="SMTP Connection" row={smtpRow} testId="smtp-test-row" />
        <Button type="button" variant="secondary" size="md" disabled={testing} onClick={runTests}>
          {testing ? 'Testing...' : bothIdle ? 'Test Connection' : 'Re-test Connection'}
        </Button>
        {addError && <ErrorBox text={addError} testId="add-error" />}
      </div>
    ),
  };

  return (
    <Modal isOpen onClose={onClose} title="Add IMAP/SMTP Account" width="w-[32rem]">
      <div data-testid="imap-wizard" data-step={step} onKeyDown={onKeyDown} className="space-y-4 p-4">
        <ol className="flex items-center gap-1" aria-label="Steps">
          {WIZARD_STEPS.map((s, i) => {
            const tone = i === stepIndex ? 'bg-accent/15 text-accent' : i < stepIndex ? 'text-accent' : 'text-text-tertiary';
            return (
              <li key={s.id} className="flex flex-1 items-center gap-1" aria-current={i === stepIndex ? 'step' : undefined}>
                <span className={`flex items-center gap-1 rounded-md px-2 py-1 text-xs ${tone}`}>
                  {STEP_ICONS[s.id]}
                  <span className="hidden sm:inline">{s.label}</span>
                </span>
                {i < WIZARD_STEPS.length - 1 && <span className={`h-px flex-1 ${i < stepIndex ? 'bg-accent' : 'bg-border-primary'}`} />}
              </li>
            );
          })}
        </ol>
        {body[step]}
        <div className="flex items-center justify-between border-t border-border-secondary pt-3">
          <Button type="button" variant="ghost" icon={<ArrowLeft size={14} />} onClick={back}>
            Back
          </Button>
          <div className="flex gap-2">
            <Button type="button" variant="secondary" onClick={onClose}>
              Cancel
            </Button>
            {step === 'test' ? (
              <Button
                type="button"
                variant="primary"
                disabled={adding || imapRow.state !== 'success' || smtpRow.state !== 'success'}
                onClick={() => void add()}
              >
                {adding ? 'Adding...' : 'Add Account'}
              </Button>
            ) : (
              <Button type="button" variant="primary" disabled={!stepIsValid(step, form)} onClick={next}>
                Next <ArrowRight size={14} />
              </Button>
            )}
          </div>
        </div>
      </div>
    </Modal>
  );
}
