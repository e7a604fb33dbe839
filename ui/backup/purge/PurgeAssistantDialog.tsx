// The server-storage dialog of the backup dashboard: what each choice would
// free of the backed-up mail, the confirmation, the purge and its outcome.
import { useEffect, useState } from 'react';
import { Button, Modal } from '../../frame/kit';
import { DialogError, RunFooter } from '../dialogParts';
import {
  analyzeServerStorage,
  purgeServerMessages,
  type AgeBucket,
  type PurgeAgeFilter,
  type PurgeResult,
  type StorageAnalysis,
} from './purge';

export interface PurgeAssistantDialogProps {
  isOpen: boolean;
  onClose: () => void;
  accountId: string | null;
  onPurgeCompleted?: (result: PurgeResult) => void;
}

const QUOTA_BYTES = 5_368_709_120;
const mb = (bytes: number, digits = 1) => (bytes / 1048576).toFixed(digits);

const CHOICES: { value: PurgeAgeFilter; label: string; bucket: (a: StorageAnalysis) => AgeBucket }[] = [
  { value: 'older_1y', label: 'Older than 1 Year', bucket: (a) => a.ageBreakdown.older1Year },
  { value: 'older_2y', label: 'Older than 2 Years', bucket: (a) => a.ageBreakdown.older2Years },
  { value: 'older_6m', label: 'Older than 6 Months', bucket: (a) => a.ageBreakdown.older6Months },
  { value: 'older_3m', label: 'Older than 3 Months', bucket: (a) => a.ageBreakdown.older3Months },
  { value: 'trash_spam_only', label: 'Empty Trash & Spam', bucket: (a) => a.ageBreakdown.trashAndSpam },
  { value: 'all_backed_up', label: 'All Backed Up Emails', bucket: (a) => a.backedUp },
];

export function PurgeAssistantDialog({ isOpen, onClose, accountId, onPurgeCompleted }: PurgeAssistantDialogProps) {
  const [analysis, setAnalysis] = useState<StorageAnalysis | null>(null);
  const [analysing, setAnalysing] = useState(false);
  const [choice, setChoice] = useState<PurgeAgeFilter>('older_1y');
  const [confirmed, setConfirmed] = useState(false);
  const [purging, setPurging] = useState(false);
  const [phase, setPhase] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [result, setResult] = useState<PurgeResult | null>(null);

  useEffect(() => {
    if (!isOpen || !accountId) return;
    let live = true;
    setAnalysis(null);
    setResult(null);
    setError(null);
    setConfirmed(false);
    setChoice('older_1y');
    setAnalysing(true);
    analyzeServerStorage(accountId)
      .then((a) => live && setAnalysis(a))
      .catch((e: unknown) => live && setError(e instanceof Error && e.message ? e.message : 'Failed to analyze server quota'))
      .finally(() => live && setAnalysing(false));
    return () => {
      live = false;
    };
  }, [isOpen, accountId]);

  const snapshot = analysis?.latestBackupSnapshot ?? null;
  const selected = analysis ? CHOICES.find((c) => c.value === choice)!.bucket(analysis) : { count: 0, estimatedBytes: 0 };

  const purge = async () => {
    if (!accountId) return;
    if (!confirmed) {
      setError('Please check the confirmation box to proceed.');
      return;
    }
    setError(null);
    setPurging(true);
    setPhase('Cleaning server storage...');
    try {
      const done = await purgeServerMessages({ accountId, ageFilter: choice, onProgress: (p) => setPhase(p.phase) });
      setResult(done);
      onPurgeCompleted?.(done);
    } catch (e) {
      setError(e instanceof Error && e.message ? e.message : 'Failed to purge server messages');
    } finally {
      setPurging(false);
    }
  };

  const close = () => {
    if (!purging) onClose();
  };
  const width = analysis ? Math.min(100, Math.max(5, (analysis.totalEstimatedBytes / QUOTA_BYTES) * 100)) : 5;

  return (
    <Modal isOpen={isOpen} onClose={close} title="Server Storage Optimizer & Purge Assistant" width="w-[600px]">
      <div className="space-y-4 p-4 text-sm" data-testid="purge-dialog">
        <p className="text-text-secondary">Safely free up your 5 GB server quota after local backup verification</p>
        {analysing && <p className="text-text-secondary">Analyzing server storage and checking backup integrity...</p>}
        {result ? (
          <div className="space-y-2">
            <p className="font-semibold">Server Quota Cleaned Successfully!</p>
            <p>
              <span data-figure="Purged">{result.purgedCount}</span> emails purged,{' '}
              <span data-figure="Freed">{result.freedMegabytes}</span> MB freed
            </p>
            {result.failedCount > 0 && (
              <p role="alert" className="text-red-700">
                <span data-figure="Failed">{result.failedCount}</span> emails could not be deleted on the server and were kept: {result.firstError}
              </p>
            )}
            <p className="font-medium">Backup Safe-guard Verification:</p>
            <p className="break-all text-xs text-text-tertiary">
              {/* Copies may sit in older verified archives than the latest. */}
              All purged emails remain 100% accessible locally inside your verified archives.
            </p>
            <p className="break-all text-xs text-text-tertiary" data-role="latest-archive">
              Latest verified archive: {result.backupVerifiedPath}
            </p>
          </div>
        ) : (
          analysis && (
            <>
              {snapshot ? (
                <div className="rounded-md border border-green-300 bg-green-50 px-3 py-2">
                  <strong>Verified Local Backup Present:</strong> {snapshot.totalMessages} messages backed up safely (
                  {new Date(snapshot.createdAtUtc).toLocaleString()}).
                </div>
              ) : (
                <div className="rounded-md border border-amber-300 bg-amber-50 px-3 py-2">
                  <strong>Safety Guard Active:</strong> No backup archive found for this account! Please run a <b>Full Backup</b> first
                  before deleting anything from the server.
                </div>
              )}
              <div className="space-y-1">
                <p className="font-medium">Server Mailbox Overview</p>
                <p>
                  {analysis.totalMessages} messages, ~{mb(analysis.totalEstimatedBytes)} MB
                </p>
                <div className="h-2 w-full overflow-hidden rounded bg-bg-hover">
                  <div className="h-2 bg-accent" style={{ width: `${width}%` }} />
                </div>
                <div className="flex justify-between text-xs text-text-tertiary">
                  <span>0 GB</span>
                  <span>Estimated Quota Usage</span>
                  <span>5.0 GB Server Limit</span>
                </div>
              </div>
              <p className="font-medium">Select Emails to Delete from Web Server to Free Storage:</p>
              <div className="grid grid-cols-3 gap-2">
                {CHOICES.map((c) => {
                  const b = c.bucket(analysis);
                  return (
                    <button
                      key={c.value}
                      type="button"
                      aria-pressed={choice === c.value}
                      disabled={purging || (c.value === 'trash_spam_only' && b.count === 0)}
                      className={`rounded border p-2 text-left ${choice === c.value ? 'border-accent' : 'border-border-primary'}`}
                      onClick={() => setChoice(c.value)}
                    >
                      <span className="block font-medium">{c.label}</span>
                      <span className="block text-xs text-text-tertiary">
                        {b.count} emails • ~{mb(b.estimatedBytes)} MB
                      </span>
                    </button>
                  );
                })}
              </div>
              <div className="flex justify-between rounded-md border border-border-primary p-2">
                <span>
                  Selected for server removal: <span data-figure="Selected">{selected.count}</span> emails (~{mb(selected.estimatedBytes)} MB)
                </span>
                <span className="text-xs text-text-tertiary">Safe Offline Copy / Remains in your Dovrell archive</span>
              </div>
              <label className="flex items-start gap-2">
                <input
                  type="checkbox"
                  checked={confirmed}
                  disabled={!snapshot || purging}
                  onChange={(e) => setConfirmed(e.target.checked)}
                />
                <span>
                  I understand that these {selected.count} emails will be permanently removed from the live web server to free up space,
                  but will remain accessible locally in my Dovrell backup archives.
                </span>
              </label>
              {purging && <p className="text-text-secondary" data-testid="purge-phase">{phase}</p>}
            </>
          )
        )}
        <DialogError error={error} />
        <RunFooter
          running={purging}
          finished={result !== null}
          onClose={close}
          action={
            <Button
              variant="danger"
              disabled={!confirmed || !snapshot || purging || selected.count === 0}
              onClick={() => void purge()}
            >
              {purging ? 'Purging Server...' : `Purge ${selected.count} Emails from Server`}
            </Button>
          }
        />
      </div>
    </Modal>
  );
}
