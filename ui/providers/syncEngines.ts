// The IMAP synchronisation passes as the sync manager and the IMAP provider
// call them. The engines live in their own modules; the frame installs them
// here at start-up, so that neither caller loads them, nor they it. Types
// only in this file's imports.

export interface ImapSyncProgress {
  phase: string;
  current: number;
  total: number;
  folder?: string;
}

export interface ImapPassResult {
  messages: readonly unknown[];
}

export interface ImapSyncEngines {
  imapInitialSync(
    accountId: string,
    daysBack: number,
    onProgress?: (progress: ImapSyncProgress) => void,
  ): Promise<ImapPassResult | void>;
  imapDeltaSync(accountId: string, daysBack: number): Promise<ImapPassResult>;
}

const missing = async (): Promise<never> => {
  throw new Error('IMAP synchronisation is not available in this window');
};

const engines: ImapSyncEngines = { imapInitialSync: missing, imapDeltaSync: missing };

export function setImapSyncEngines(parts: Partial<ImapSyncEngines>): void {
  Object.assign(engines, parts);
}

export function imapSyncEngines(): ImapSyncEngines {
  return engines;
}
