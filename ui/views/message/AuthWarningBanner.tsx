import { X } from 'lucide-react';

import { authTone, parseAuthResults } from './authResults';

export interface AuthWarningBannerProps {
  authResults: string | null | undefined;
  senderAddress: string | null | undefined;
  onDismiss(): void;
}

export function AuthWarningBanner({ authResults, senderAddress, onDismiss }: AuthWarningBannerProps) {
  const results = parseAuthResults(authResults);
  if (!results || authTone(results.aggregate) !== 'fail') return null;
  return (
    <div role="alert" data-auth-warning className="mb-3 flex items-start gap-2 rounded-md border border-danger/40 bg-danger/10 p-3 text-sm text-danger">
      <div className="flex-1">
        <p className="font-medium">Authentication failed</p>
        <p className="text-xs">
          {`This message from ${senderAddress || 'this sender'} failed email authentication checks (SPF/DKIM/DMARC). Be cautious with any links or attachments.`}
        </p>
      </div>
      <button type="button" aria-label="Dismiss warning" onClick={onDismiss} className="shrink-0 rounded p-0.5 hover:bg-danger/20">
        <X size={14} />
      </button>
    </div>
  );
}
