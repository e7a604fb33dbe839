// The merge dialog of the backup dashboard: pick imported archives, name the
// master, merge, show the figures.
import { useEffect, useState } from 'react';
import { Button, Modal } from '../../frame/kit';
import type { ImportedArchive } from '../backupService';
import { DialogError, RunFooter } from '../dialogParts';
import { listImportedArchives } from '../catalogue';
import { mergeArchives, type MergeResult } from './merge';
import { pickMasterPath } from './pickMaster';
import { inputHandlers } from '../../frame/kit/choice';

export interface ArchiveMergeDialogProps {
  isOpen: boolean;
  onClose: () => void;
  onMerged?: (result: MergeResult) => void;
}

const fileName = (row: ImportedArchive) => row.filePath.split(/[\\/]/).pop() || row.id;
const mb = (bytes: number, digits: number) => (bytes / 1048576).toFixed(digits);

export function ArchiveMergeDialog({ isOpen, onClose, onMerged }: ArchiveMergeDialogProps) {
  const [rows, setRows] = useState<ImportedArchive[]>([]);
  const [selected, setSelected] = useState<Set<string>>(new Set());
  const [name, setName] = useState('Master_Consolidated_Archive.dovrell');
  const [passphrase, setPassphrase] = useState('');
  const [merging, setMerging] = useState(false);
  const [phase, setPhase] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [result, setResult] = useState<MergeResult | null>(null);

  useEffect(() => {
    if (!isOpen) return;
    setResult(null);
    setError(null);
    setPhase('');
    void listImportedArchives().then(
      (list) => {
        setRows(list);
        setSelected(new Set(list.map((r) => r.id)));
      },
      (e: unknown) => setError(e instanceof Error ? e.message : String(e)),
    );
  }, [isOpen]);

  const toggle = (id: string) => {
    if (merging) return;
    const next = new Set(selected);
    if (next.has(id)) next.delete(id);
    else next.add(id);
    setSelected(next);
  };

  const merge = async () => {
    const paths = rows.filter((r) => selected.has(r.id)).map((r) => r.filePath);
    if (paths.length < 2) {
      setError('Please select at least 2 archives to merge.');
      return;
    }
    setError(null);
    const output = await pickMasterPath(name);
    if (!output) return;
    setMerging(true);
    setPhase('Combining archives and deduplicating messages...');
    try {
      const done = await mergeArchives({
        sourceArchivePaths: paths,
        outputMasterPath: output,
        // As typed: the key comes from these very characters.
        encryptionPassphrase: passphrase.trim() === '' ? null : passphrase,
        onProgress: (p) => setPhase(p.phase),
      });
      setResult(done);
      onMerged?.(done);
    } catch (e) {
      setError(e instanceof Error && e.message ? e.message : 'Failed to merge archives');
    } finally {
      setMerging(false);
    }
  };

  const close = () => {
    if (!merging) onClose();
  };

  return (
    <Modal isOpen={isOpen} onClose={close} title="Consolidate & Merge Dovrell Archives" width="w-[560px]">
      <div className="space-y-4 p-4 text-sm" data-testid="merge-dialog">
        <p className="text-text-secondary">Combine multiple backup dumps into one master archive with automatic deduplication</p>
        {result ? (
          <div className="space-y-2">
            <p className="font-semibold">Archives Merged Successfully!</p>
            <dl className="grid grid-cols-2 gap-2">
              <dt>Combined Messages</dt>
              <dd data-figure="Combined Messages">{result.totalCombinedMessages}</dd>
              <dt>Duplicates Removed</dt>
              <dd data-figure="Duplicates Removed">{result.duplicatesSkipped}</dd>
              <dt>Failed</dt>
              <dd data-figure="Failed">{result.failedMessagesCount}</dd>
              <dt>Source Dumps Merged</dt>
              <dd data-figure="Source Dumps Merged">{result.totalSourceArchives}</dd>
              <dt>Master Archive Size</dt>
              <dd data-figure="Master Archive Size">{mb(result.totalSizeBytes, 2)} MB</dd>
            </dl>
            <p className="break-all text-xs text-text-tertiary">Saved to: {result.masterFilePath}</p>
          </div>
        ) : (
          <>
            <div className="space-y-1">
              <p className="font-medium">
                Select Archives to Combine ({selected.size} selected) <span className="text-xs text-text-tertiary">Requires 2+ archives</span>
              </p>
              {rows.length === 0 ? (
                <p className="text-text-tertiary">No imported archives found. Please import archives in the Archive Viewer first.</p>
              ) : (
                <ul className="max-h-48 space-y-1 overflow-auto">
                  {rows.map((r) => (
                    <li key={r.id}>
                      <button
                        type="button"
                        aria-pressed={selected.has(r.id)}
                        className={`w-full rounded border px-2 py-1 text-left ${selected.has(r.id) ? 'border-accent' : 'border-border-primary'}`}
                        onClick={() => toggle(r.id)}
                      >
                        <span className="block font-medium">{fileName(r)}</span>
                        <span className="block text-xs text-text-tertiary">
                          {r.accountEmail} • {r.totalMessages} msgs • {mb(r.archiveSizeBytes, 1)} MB • {new Date(r.createdAtUtc).toLocaleDateString()}
                        </span>
                      </button>
                    </li>
                  ))}
                </ul>
              )}
            </div>
            <label className="block space-y-1">
              <span className="font-medium">Master Archive File Name</span>
              <input className="w-full rounded border border-border-primary px-2 py-1" value={name} {...inputHandlers((e) => setName(e.target.value))} />
            </label>
            <label className="block space-y-1">
              <span className="font-medium">Protect Master Archive with Password (Optional)</span>
              <input
                type="password"
                className="w-full rounded border border-border-primary px-2 py-1"
                placeholder="Leave blank for unencrypted master archive"
                value={passphrase}
                {...inputHandlers((e) => setPassphrase(e.target.value))}
              />
            </label>
            {merging && <p className="text-text-secondary" data-testid="merge-phase">{phase}</p>}
          </>
        )}
        <DialogError error={error} />
        <RunFooter
          running={merging}
          finished={result !== null}
          onClose={close}
          action={
            <Button variant="primary" disabled={merging || selected.size < 2} onClick={() => void merge()}>
              {merging ? 'Merging Dumps...' : `Merge ${selected.size} Archives`}
            </Button>
          }
        />
      </div>
    </Modal>
  );
}
