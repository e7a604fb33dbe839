import { Loader2 } from 'lucide-react';
import { useState } from 'react';
import { reauthorizeAccount } from '../../providers/hosted/gmailClient';

export function CalendarReauthBanner({ accountId, email, onDone }: { accountId: string; email: string; onDone(): void }) {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const run = async () => {
    setBusy(true);
    setError(null);
    try {
      await reauthorizeAccount(accountId, email);
      onDone();
    } catch (e) {
      setError((e instanceof Error && e.message) || 'Re-authorization failed');
    } finally {
      setBusy(false);
    }
  };
  return (
    <div role="alert" className="m-3 rounded border border-warning p-3" data-reauth-banner>
      <div className="font-semibold">Calendar requires re-authorization</div>
      <p className="text-sm">
        Your account was connected before calendar permissions were added. Re-authorize to grant calendar access — your emails and data will not be affected.
      </p>
      {error && <p className="text-sm text-danger">{error}</p>}
      <button type="button" disabled={busy} onClick={() => void run()}>
        {busy ? (
          <>
            <Loader2 size={14} className="mr-1 inline animate-spin" aria-hidden data-spinner />
            Waiting for authorization...
          </>
        ) : (
          'Re-authorize'
        )}
      </button>
    </div>
  );
}
