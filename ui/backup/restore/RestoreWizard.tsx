// The restore wizard: analyse the archive against a target account, map its
// folders, restore, show the figures. Opened by the backup dashboard and the
// archive viewer for one archive file (or none: it then asks for one).
import { useEffect, useMemo, useRef, useState } from 'react';
import { Button, choiceHandlers, Modal } from '../../frame/kit';
import { DialogError } from '../dialogParts';
import { useAccountStore } from '../../store/accountStore';
import { restoreSummary, restoreTargets } from './outcome';
import { pickArchiveFile } from './pick';
import { analyzeRestore, restoreArchive, type RestoreAnalysis, type RestoreResult } from './restore';
import { inputHandlers } from '../../frame/kit/choice';

export interface RestoreWizardProps {
  isOpen: boolean;
  onClose: () => void;
  archiveFilePath: string | null;
  // The account the target starts on; else the active account, else the first.
  defaultAccountId?: string | null;
  onCompleted?: (result: RestoreResult) => void;
}

type Step = 'analyze' | 'preview' | 'restoring' | 'completed';

const needsPassphrase = (text: string) => /passphrase|Encrypted|Passphrase/.test(text);
const errorText = (error: unknown, fallback: string) => (error instanceof Error && error.message ? error.message : fallback);

export function RestoreWizard({ isOpen, onClose, archiveFilePath, defaultAccountId, onCompleted }: RestoreWizardProps) {
  const allAccounts = useAccountStore((s) => s.accounts);
  const accounts = useMemo(() => restoreTargets(allAccounts), [allAccounts]);
  const activeAccountId = useAccountStore((s) => s.activeAccountId);
  const [path, setPath] = useState<string | null>(archiveFilePath);
  const [targetId, setTargetId] = useState<string | null>(null);
  const [step, setStep] = useState<Step>('analyze');
  const [analysis, setAnalysis] = useState<RestoreAnalysis | null>(null);
  const [targets, setTargets] = useState<Record<string, string>>({});
  const [error, setError] = useState<string | null>(null);
  const [passphrase, setPassphrase] = useState('');
  const [showPassphrase, setShowPassphrase] = useState(false);
  const [askPassphrase, setAskPassphrase] = useState(false);
  const [analysing, setAnalysing] = useState(false);
  const [skip, setSkip] = useState(true);
  const [progress, setProgress] = useState({ current: 0, total: 0, text: '' });
  const [result, setResult] = useState<RestoreResult | null>(null);
  const run = useRef(0);

  useEffect(() => {
    if (isOpen) setPath(archiveFilePath);
  }, [isOpen, archiveFilePath]);

  useEffect(() => {
    if (!isOpen) return;
    setTargetId((current) => {
      if (current && accounts.some((a) => a.id === current)) return current;
      const preferred = [defaultAccountId, activeAccountId].find((id) => id && accounts.some((a) => a.id === id));
      return preferred ?? accounts[0]?.id ?? null;
    });
  }, [isOpen, accounts, activeAccountId, defaultAccountId]);

  const analyse = async (typed: string) => {
    if (!path || !targetId) return;
    const mine = ++run.current;
    setStep('analyze');
    setResult(null);
    setError(null);
    setAnalysing(true);
    try {
      const found = await analyzeRestore(path, targetId, typed || null);
      if (mine !== run.current) return;
      setAnalysis(found);
      setTargets(Object.fromEntries(found.folderMappings.map((f) => [f.sourceFolder, f.targetFolder])));
      setAskPassphrase(false);
      setStep('preview');
    } catch (e) {
      if (mine !== run.current) return;
      const text = errorText(e, 'Failed to analyze archive');
      setError(text);
      if (needsPassphrase(text)) setAskPassphrase(true);
    } finally {
      if (mine === run.current) setAnalysing(false);
    }
  };

  useEffect(() => {
    if (isOpen && path && targetId) void analyse(passphrase);
    // The passphrase typed so far is used, but typing does not re-run it.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [isOpen, path, targetId]);

  const start = async () => {
    if (!path || !targetId || !analysis) return;
    setStep('restoring');
    setError(null);
    setProgress({ current: 0, total: analysis.totalMessagesInArchive, text: 'Starting restore...' });
    try {
      const done = await restoreArchive({
        archiveFilePath: path,
        targetAccountId: targetId,
        encryptionPassphrase: passphrase || null,
        skipExistingDuplicates: skip,
        folderMappings: targets,
        onProgress: (current, total, text) => setProgress({ current, total, text }),
      });
      setResult(done);
      setStep('completed');
      onCompleted?.(done);
    } catch (e) {
      setError(errorText(e, 'Restore failed'));
      setStep('preview');
    }
  };

  const choose = async () => {
    const picked = await pickArchiveFile();
    if (picked) setPath(picked);
  };

  const close = () => {
    if (step !== 'restoring') onClose();
  };
  const summary = result ? restoreSummary(result) : null;
  const percent = progress.total > 0 ? Math.round((progress.current / progress.total) * 100) : 0;

  return (
    <Modal isOpen={isOpen} onClose={close} title="Restore Emails to Live Server" width="w-[560px]">
      <div className="space-y-4 p-4 text-sm" data-testid="restore-wizard">
        {!path && (
          <div className="space-y-2">
            <p className="text-text-secondary">Choose a .dovrell archive to restore.</p>
            <Button variant="primary" onClick={() => void choose()}>Choose Archive...</Button>
          </div>
        )}
        <DialogError error={error} />
        {step === 'analyze' && analysing && <p className="text-text-secondary">Analyzing archive and detecting duplicates...</p>}
        {step === 'analyze' && askPassphrase && (
          <div className="space-y-2 rounded-md border border-border-primary p-3">
            <p className="font-semibold">Encrypted Archive Detected</p>
            <p className="text-text-secondary">
              This .dovrell archive is AES-256 encrypted. Please enter the passphrase to inspect and restore messages.
            </p>
            <div className="flex gap-2">
              <input
                type={showPassphrase ? 'text' : 'password'}
                className="flex-1 rounded border border-border-primary px-2 py-1"
                placeholder="Enter archive encryption passphrase..."
                value={passphrase}
                {...inputHandlers((e) => setPassphrase(e.target.value))}
              />
              <label className="flex items-center gap-1 text-xs">
                <input type="checkbox" checked={showPassphrase} onChange={(e) => setShowPassphrase(e.target.checked)} />
                Show
              </label>
            </div>
            <Button variant="primary" disabled={passphrase === '' || analysing} onClick={() => void analyse(passphrase)}>
              {analysing ? 'Unlocking...' : 'Unlock & Continue'}
            </Button>
          </div>
        )}
        {step === 'preview' && analysis && (
          <div className="space-y-4">
            <label className="block space-y-1">
              <span className="font-medium">Target Account to Restore Into</span>
              <select
                className="w-full rounded border border-border-primary px-2 py-1"
                value={targetId ?? ''}
                {...choiceHandlers(setTargetId)}
              >
                {accounts.map((a) => (
                  <option key={a.id} value={a.id}>
                    {a.displayName ? `${a.displayName} (${a.email})` : a.email} - {a.provider === 'gmail_api' ? 'Gmail API' : 'IMAP'}
                  </option>
                ))}
              </select>
            </label>
            <div className="grid grid-cols-3 gap-2 text-center">
              <Figure label="Archive Messages" value={analysis.totalMessagesInArchive} />
              <Figure label="To Restore" value={skip ? analysis.messagesToRestore : analysis.totalMessagesInArchive} />
              <Figure label="Duplicates Detected" value={analysis.duplicatesFound} />
            </div>
            <label className="flex items-start gap-2">
              <input type="checkbox" checked={skip} onChange={(e) => setSkip(e.target.checked)} />
              <span>
                <span className="block font-medium">Skip Existing Duplicates</span>
                <span className="block text-xs text-text-tertiary">Matches subject & timestamp against existing server messages</span>
              </span>
            </label>
            <div className="space-y-2">
              <p className="font-medium">Folder Destination Mapping</p>
              {analysis.folderMappings.map((f) => (
                <div key={f.sourceFolder} className="flex items-center gap-2">
                  <span className="w-1/2 truncate">
                    {f.sourceFolder} <span className="text-text-tertiary">({f.messageCount} msgs)</span>
                  </span>
                  <input
                    aria-label={`Target folder for ${f.sourceFolder}`}
                    className="flex-1 rounded border border-border-primary px-2 py-1"
                    value={targets[f.sourceFolder] ?? ''}
                    {...inputHandlers((e) => setTargets({ ...targets, [f.sourceFolder]: e.target.value }))}
                  />
                </div>
              ))}
            </div>
            <div className="flex justify-end gap-2">
              <Button onClick={onClose}>Cancel</Button>
              <Button variant="primary" onClick={() => void start()}>Start Non-Destructive Restore</Button>
            </div>
          </div>
        )}
        {step === 'restoring' && (
          <div className="space-y-2">
            <p className="font-semibold">Restoring Messages to Server</p>
            <p className="text-text-secondary" data-testid="restore-progress-text">{progress.text}</p>
            <div className="h-2 w-full overflow-hidden rounded bg-bg-hover">
              <div className="h-2 bg-accent" style={{ width: `${percent}%` }} />
            </div>
            <p className="text-xs text-text-tertiary">
              {progress.current} / {progress.total} messages processed
            </p>
          </div>
        )}
        {step === 'completed' && result && summary && (
          <div className="space-y-3" data-outcome={summary.warning ? 'warning' : 'success'}>
            <p className={summary.warning ? 'font-semibold text-danger' : 'font-semibold'}>{summary.heading}</p>
            <p className="text-text-secondary" data-testid="restore-outcome">{summary.detail}</p>
            <div className="grid grid-cols-3 gap-2 text-center">
              <Figure label="Restored" value={result.restoredCount} />
              <Figure label="Duplicates Skipped" value={result.duplicatesSkipped} />
              <Figure label="Failed" value={result.failedCount} />
            </div>
            <div className="flex justify-end">
              <Button variant="primary" onClick={onClose}>Done</Button>
            </div>
          </div>
        )}
      </div>
    </Modal>
  );
}

function Figure({ label, value }: { label: string; value: number }) {
  return (
    <div className="rounded-md border border-border-primary p-2">
      <div className="text-lg font-semibold" data-figure={label}>{value}</div>
      <div className="text-xs text-text-tertiary">{label}</div>
    </div>
  );
}
