// Takes the user's own Google OAuth client, which the hosted-mail sign-in
// needs; none is built into the program.
import { useState } from 'react';

import { Button, Modal } from '../frame/kit';
import { OAUTH_REDIRECT_URI } from './loopbackSignIn';
import { saveGoogleApiCredentials } from './quickSetup';
import { inputHandlers } from '../frame/kit/choice';

export interface GoogleApiSetupDialogProps {
  onComplete: () => void;
  onCancel: () => void;
}

const inputClass =
  'w-full rounded-md border border-border-primary bg-bg-tertiary px-3 py-1.5 text-sm text-text-primary outline-none focus:border-accent';

export function GoogleApiSetupDialog({ onComplete, onCancel }: GoogleApiSetupDialogProps) {
  const [clientId, setClientId] = useState('');
  const [clientSecret, setClientSecret] = useState('');
  const [saving, setSaving] = useState(false);
  const ready = clientId.trim() !== '' && clientSecret.trim() !== '';

  const save = async () => {
    const id = clientId.trim();
    const secret = clientSecret.trim();
    if (id === '' || secret === '') return;
    setSaving(true);
    try {
      await saveGoogleApiCredentials(id, secret);
    } catch {
      // Nothing to show: the button is enabled again for another try.
      setSaving(false);
      return;
    }
    onComplete();
  };

  return (
    <Modal isOpen onClose={onCancel} title="Google API Setup" width="w-[30rem]">
      <div data-testid="google-api-setup" className="space-y-3 p-4 text-sm text-text-secondary">
        <p>To connect Gmail accounts, you need a Google Cloud OAuth Client ID.</p>
        <ol className="list-decimal space-y-1 pl-5 text-xs">
          <li>
            Go to the <span className="text-accent">Google Cloud Console</span>
          </li>
          <li>Create a project (or use an existing one)</li>
          <li>Enable the Gmail API</li>
          <li>Create OAuth 2.0 credentials (Web application type)</li>
          <li>
            Add <code data-testid="redirect-uri">{OAUTH_REDIRECT_URI}</code> as an authorized redirect URI
          </li>
          <li>Copy the Client ID and Client Secret below</li>
        </ol>
        <input aria-label="Client ID" className={inputClass} placeholder="Paste your Client ID here..." value={clientId} {...inputHandlers((e) => setClientId(e.target.value))} />
        <div>
          <input
            aria-label="Client Secret"
            type="password"
            className={inputClass}
            placeholder="Paste your Client Secret here..."
            value={clientSecret}
            {...inputHandlers((e) => setClientSecret(e.target.value))}
          />
          <p className="mt-1 text-xs text-text-tertiary">Required for Web application credentials</p>
        </div>
        <div className="flex justify-end gap-2">
          <Button type="button" variant="secondary" onClick={onCancel}>
            Cancel
          </Button>
          <Button type="button" variant="primary" disabled={saving || !ready} onClick={() => void save()}>
            {saving ? 'Saving...' : 'Save & Continue'}
          </Button>
        </div>
      </div>
    </Modal>
  );
}
