// Lists one destination's bucket, and fetches, opens or deletes its archives.
import { useCallback, useEffect, useRef, useState } from 'react';
import { Button, Modal } from '../../frame/kit';
import type { BackupDestination } from '../backupService';
import { importArchive } from '../catalogue';
import { prefixOf } from '../objectStorage';
import { textOf, useBackupStore } from './backupStore';
import { formatArchiveSize } from './format';
import { alertUser, confirmUser } from './prompts';

export interface CloudBackupBrowserProps {
  destination: BackupDestination;
  onClose: () => void;
  onNavigate?: (view: string) => void;
}

export function CloudBackupBrowser({ destination, onClose, onNavigate }: CloudBackupBrowserProps) {
  const archives = useBackupStore((s) => s.remoteArchives[destination.id]);
  const load = useBackupStore((s) => s.loadRemoteArchives);
  const download = useBackupStore((s) => s.downloadRemoteArchive);
  const remove = useBackupStore((s) => s.deleteRemoteArchive);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [busyKey, setBusyKey] = useState<string | null>(null);

  // The listing under way: a new one, or closing the dialog, cancels it.
  const listing = useRef<AbortController | null>(null);

  const refresh = useCallback(async () => {
    listing.current?.abort();
    const stop = new AbortController();
    listing.current = stop;
    setLoading(true);
    setError(null);
    try {
      await load(destination.id, stop.signal);
    } catch (e) {
      if (!stop.signal.aborted) setError(textOf(e));
    } finally {
      if (!stop.signal.aborted) setLoading(false);
    }
  }, [destination.id, load]);

  useEffect(() => {
    void refresh();
    return () => listing.current?.abort();
  }, [refresh]);

  const run = async (key: string, body: () => Promise<void>) => {
    setBusyKey(key);
    setError(null);
    try {
      await body();
    } catch (e) {
      setError(textOf(e));
    } finally {
      setBusyKey(null);
    }
  };

  const open = (key: string) =>
    run(key, async () => {
      const path = await download(destination.id, key);
      await importArchive(path);
      onClose();
      onNavigate?.('archives');
    });
  const fetch = (key: string) =>
    run(key, async () => {
      await download(destination.id, key);
      await alertUser('Archive downloaded successfully from cloud!');
    });
  const drop = (key: string) =>
    run(key, async () => {
      if (!(await confirmUser(`Are you sure you want to delete '${key}' from cloud storage?`))) return;
      await remove(destination.id, key);
    });

  const list = archives ?? [];
  return (
    <Modal isOpen onClose={onClose} width="w-[44rem]" title={`Cloud Backups: ${destination.name}`}>
      <div className="flex flex-col gap-3 p-4 text-sm" data-dialog="cloud-browser">
        <div className="flex items-center justify-between">
          <span>
            Bucket: {destination.bucketName} ({destination.region || 'auto'})
          </span>
          <Button size="sm" variant="secondary" onClick={() => void refresh()}>
            Refresh
          </Button>
        </div>
        {error && (
          <div role="alert" className="text-red-600">
            {error}
          </div>
        )}
        {loading && archives === undefined ? (
          <div>Loading cloud archives...</div>
        ) : list.length === 0 ? (
          <div>
            <div>No archives found in this bucket</div>
            <div className="text-text-tertiary">Prefix: {prefixOf(destination)}/</div>
          </div>
        ) : (
          <table className="w-full text-left">
            <thead>
              <tr>
                <th>Archive File</th>
                <th>Size</th>
                <th>Modified</th>
                <th>Actions</th>
              </tr>
            </thead>
            <tbody>
              {list.map((a) => {
                const busy = busyKey === a.key;
                const modified = a.lastModified ? new Date(a.lastModified) : null;
                return (
                  <tr key={a.key} data-key={a.key}>
                    <td>{a.filename}</td>
                    <td>{formatArchiveSize(a.sizeBytes)}</td>
                    <td>{modified && !Number.isNaN(modified.getTime()) ? modified.toLocaleDateString() : '-'}</td>
                    <td className="flex gap-1">
                      <Button size="xs" disabled={busy} title="Download and view in Offline Archive Viewer" onClick={() => void open(a.key)}>
                        {busy ? '…' : 'Open'}
                      </Button>
                      <Button size="xs" variant="secondary" disabled={busy} title="Download to Downloads folder" aria-label="Download" onClick={() => void fetch(a.key)}>
                        {busy ? '…' : 'Download'}
                      </Button>
                      <Button size="xs" variant="danger" disabled={busy} title="Delete from Cloud" aria-label="Delete" onClick={() => void drop(a.key)}>
                        {busy ? '…' : 'Delete'}
                      </Button>
                    </td>
                  </tr>
                );
              })}
            </tbody>
          </table>
        )}
        <div className="flex justify-end">
          <Button variant="ghost" onClick={onClose}>
            Close
          </Button>
        </div>
      </div>
    </Modal>
  );
}
