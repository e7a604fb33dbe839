import { useState } from 'react';

import { viewHooks } from '../hooks';
import { hasActionableUnsubscribe } from './unsubscribe';

export type UnsubscribeState = 'idle' | 'loading' | 'done' | 'failed';

const TEXT: Record<UnsubscribeState, string> = {
  idle: 'Unsubscribe',
  loading: 'Unsubscribing...',
  done: 'Unsubscribed',
  failed: 'Unsubscribe failed — click to retry',
};

export interface UnsubscribeButtonProps {
  header: string | null;
  postHeader: string | null;
  accountId: string;
  threadId: string;
  fromAddress: string | null;
  fromName: string | null;
}

export function UnsubscribeButton({ header, postHeader, accountId, threadId, fromAddress, fromName }: UnsubscribeButtonProps) {
  const [state, setState] = useState<UnsubscribeState>('idle');
  const execute = viewHooks.executeUnsubscribe;
  // Without the unsubscribe engine, or a link it takes, a button could only fail.
  if (!header || !hasActionableUnsubscribe(header) || !execute) return null;

  const run = async (event: React.MouseEvent) => {
    event.stopPropagation();
    setState('loading');
    try {
      const result = await execute(accountId, threadId, fromAddress || 'unknown', fromName, header, postHeader ?? null);
      setState(result.success ? 'done' : 'failed');
    } catch (error) {
      console.error('Failed to unsubscribe:', error);
      setState('failed');
    }
  };
  const colour = state === 'done' ? 'text-success' : state === 'failed' ? 'text-danger' : 'text-text-secondary';
  return (
    <button
      type="button"
      data-unsubscribe={state}
      disabled={state === 'loading' || state === 'done'}
      onClick={(e) => void run(e)}
      className={`mb-3 rounded border border-border-primary px-2 py-1 text-xs ${colour} hover:bg-bg-hover disabled:opacity-70`}
    >
      {TEXT[state]}
    </button>
  );
}
