// Browsing ".dovrell" archives without a mail server: the imported archives,
// one open at a time, its folders and messages, a search over one or every
// archive, bodies shown as the reading pane shows mail, checksum checks,
// exports and saves, reply and forward, and the restore wizard. It never
// changes an archive. An unlocked archive's key stays in its native handle;
// the passphrase is dropped as soon as the archive is open.
import { Archive, Eye, EyeOff, Folder, Paperclip, RefreshCw, Save, ShieldCheck, Trash2, Upload } from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';

import { choiceHandlers } from '../../frame/kit';
import type { ComposerRequest } from '../../views/viewFrame';
import { shownAttachmentName } from '../../views/files/attachmentUtils';
import { MessageBody } from '../../views/message/MessageBody';
import type { ImportedArchive } from '../backupService';
import type { ParsedBodies } from '../archive/nativeArchive';
import type { ArchiveIndexEntry, ArchiveSession, ArchiveVerification } from '../archive/types';
import {
  filterArchiveMessages,
  getCachedArchive,
  getOpenArchive,
  importArchive,
  listImportedArchives,
  removeImportedArchive,
  searchAllArchives,
  type ArchiveSearchHit,
} from '../catalogue';
import { useDashboardDialog } from '../dashboardHooks';
import { folderButtons } from './folderButtons';
import { NO_FILE_SELECTED, exportMessage, pickArchiveFile, readBodies, saveArchivedAttachment } from './viewerActions';
import {
  archiveDate,
  countText,
  errorText,
  formatDateTime,
  forwardBody,
  forwardSubject,
  kilobytes,
  needsPassphrase,
  replyBody,
  replySubject,
  verificationText,
} from './viewerText';
import { inputHandlers } from '../../frame/kit/choice';

export interface ArchiveViewerProps {
  openComposer(request: ComposerRequest): void;
}

type Listed = ArchiveIndexEntry | ArchiveSearchHit;

const isHit = (m: Listed): m is ArchiveSearchHit => 'sourceArchiveFilePath' in m;
const keyOf = (m: Listed) => (isHit(m) ? `${m.sourceArchiveFilePath}\u0000${m.id}` : m.id);

// The typed search waits this long after the last key before it runs over
// every archive.
export const SEARCH_DEBOUNCE_MS = 250;

interface PassphraseRequest {
  path: string;
  // An archive picked by "Open .dovrell" is registered once it opens.
  importing: boolean;
}

type Body = { kind: 'none' } | { kind: 'loading'; key: string } | { kind: 'loaded'; key: string; bodies: ParsedBodies };

function useDebounced<T>(value: T, ms: number): T {
  const [settled, setSettled] = useState(value);
  useEffect(() => {
    const timer = setTimeout(() => setSettled(value), ms);
    return () => clearTimeout(timer);
  }, [value, ms]);
  return settled;
}

function Banner({ tone, text, onDismiss, name }: { tone: 'ok' | 'bad'; text: string; onDismiss(): void; name: string }) {
  const colours = tone === 'ok' ? 'bg-green-50 text-green-800' : 'bg-red-50 text-red-800';
  return (
    <div role={tone === 'bad' ? 'alert' : 'status'} data-banner={name} className={`flex items-center gap-2 px-4 py-2 text-sm ${colours}`}>
      <span className="flex-1" data-banner-text>{text}</span>
      <button type="button" onClick={onDismiss} className="text-xs underline">Dismiss</button>
    </div>
  );
}

function PassphraseDialog({ onCancel, onUnlock }: { onCancel(): void; onUnlock(passphrase: string): void }) {
  const [text, setText] = useState('');
  const [shown, setShown] = useState(false);
  const submit = () => {
    if (text !== '') onUnlock(text);
  };
  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/40" role="dialog" aria-modal="true" aria-label="Encrypted Archive" data-dialog="archive-passphrase">
      <div className="w-[420px] rounded-lg bg-surface-modal p-5 shadow-xl">
        <h2 className="mb-2 text-base font-semibold">Encrypted Archive</h2>
        <p className="mb-3 text-sm text-text-secondary">
          This .dovrell file is protected with AES-256-GCM encryption. Enter the passphrase to unlock:
        </p>
        <div className="mb-4 flex gap-2">
          <input
            autoFocus
            type={shown ? 'text' : 'password'}
            placeholder="Enter decryption passphrase"
            value={text}
            {...inputHandlers((e) => setText(e.target.value))}
            onKeyDown={(e) => e.key === 'Enter' && submit()}
            className="flex-1 rounded border border-border-primary bg-bg-primary px-2 py-1 text-sm"
          />
          <button type="button" aria-label={shown ? 'Hide passphrase' : 'Show passphrase'} onClick={() => setShown((s) => !s)}>
            {shown ? <EyeOff size={16} /> : <Eye size={16} />}
          </button>
        </div>
        <div className="flex justify-end gap-2">
          <button type="button" data-action="cancel" onClick={onCancel} className="rounded px-3 py-1 text-sm">Cancel</button>
          <button type="button" data-action="unlock" onClick={submit} className="rounded bg-accent px-3 py-1 text-sm text-white">Unlock Archive</button>
        </div>
      </div>
    </div>
  );
}

export function ArchiveViewer({ openComposer }: ArchiveViewerProps) {
  const [archives, setArchives] = useState<ImportedArchive[]>([]);
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [session, setSession] = useState<ArchiveSession | null>(null);
  const [folder, setFolder] = useState('all');
  const [search, setSearch] = useState('');
  const [allMode, setAllMode] = useState(false);
  const [hits, setHits] = useState<ArchiveSearchHit[]>([]);
  const [searching, setSearching] = useState(false);
  const [selectedKey, setSelectedKey] = useState<string | null>(null);
  const [body, setBody] = useState<Body>({ kind: 'none' });
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [verification, setVerification] = useState<ArchiveVerification | null>(null);
  const [verifying, setVerifying] = useState(false);
  const [asking, setAsking] = useState<PassphraseRequest | null>(null);
  const [restoring, setRestoring] = useState(false);
  const RestoreDialog = useDashboardDialog('restore');
  const started = useRef(false);
  const debouncedSearch = useDebounced(search, SEARCH_DEBOUNCE_MS);

  const show = useCallback((opened: ArchiveSession) => {
    setSession(opened);
    setFolder('all');
    setSelectedKey(opened.messages[0]?.id ?? null);
  }, []);

  const reloadList = useCallback(async () => {
    const list = await listImportedArchives();
    setArchives(list);
    return list;
  }, []);

  const clearView = () => {
    setError(null);
    setVerification(null);
    setSelectedKey(null);
    setBody({ kind: 'none' });
  };

  const openEntry = useCallback(
    async (entry: ImportedArchive) => {
      setSelectedId(entry.id);
      setError(null);
      setVerification(null);
      setSelectedKey(null);
      setBody({ kind: 'none' });
      setSession(null);
      setBusy(true);
      try {
        show(await getCachedArchive(entry.filePath));
      } catch (e) {
        const message = errorText(e);
        if (needsPassphrase(message)) setAsking({ path: entry.filePath, importing: false });
        else setError(message);
      } finally {
        setBusy(false);
      }
    },
    [show],
  );

  useEffect(() => {
    if (started.current) return;
    started.current = true;
    reloadList()
      .then((list) => {
        if (list.length > 0) void openEntry(list[0]);
      })
      .catch((e) => console.error('Failed to load archive list:', e));
  }, [reloadList, openEntry]);

  const afterImport = async (opened: ArchiveSession) => {
    const list = await reloadList();
    show(opened);
    setSelectedId(list.find((a) => a.filePath === opened.filePath)?.id ?? null);
  };

  const onImport = async () => {
    setError(null);
    setBusy(true);
    let path: string | null = null;
    try {
      path = await pickArchiveFile();
      await afterImport(await importArchive(path));
    } catch (e) {
      const message = errorText(e);
      if (message.includes(NO_FILE_SELECTED)) return;
      if (needsPassphrase(message) && path) setAsking({ path, importing: true });
      else setError(message);
    } finally {
      setBusy(false);
    }
  };

  const onUnlock = async (passphrase: string) => {
    const request = asking;
    if (!request || passphrase === '') return;
    setAsking(null);
    setBusy(true);
    try {
      if (request.importing) await afterImport(await importArchive(request.path, passphrase));
      else show(await getCachedArchive(request.path, passphrase));
    } catch (e) {
      setError(errorText(e) || 'Failed to decrypt archive');
    } finally {
      setBusy(false);
    }
  };

  const onRemove = async () => {
    const entry = archives.find((a) => a.id === selectedId);
    if (!entry) return;
    try {
      await removeImportedArchive(entry.id, entry.filePath);
    } catch (e) {
      setError(errorText(e));
      return;
    }
    setSession(null);
    setSelectedId(null);
    clearView();
    await reloadList().catch((e) => console.error('Failed to load archive list:', e));
  };

  const onVerify = async () => {
    if (!session) return;
    setVerifying(true);
    try {
      setVerification(await (await getOpenArchive(session.filePath)).verify());
    } catch (e) {
      setError(`Integrity check failed: ${errorText(e)}`);
    } finally {
      setVerifying(false);
    }
  };

  // The all-archives list follows the settled text, the folder and the switch.
  useEffect(() => {
    if (!allMode) return;
    let live = true;
    setSearching(true);
    searchAllArchives(debouncedSearch, folder)
      .then((found) => {
        if (!live) return;
        setHits(found);
        setSelectedKey((key) => key ?? (found[0] ? keyOf(found[0]) : null));
      })
      .catch((e) => console.error('Global search error:', e))
      .finally(() => live && setSearching(false));
    return () => {
      live = false;
    };
  }, [allMode, debouncedSearch, folder]);

  const listed: Listed[] = useMemo(
    () => (allMode ? hits : session ? filterArchiveMessages(session.messages, search, folder) : []),
    [allMode, hits, session, search, folder],
  );
  const selected: Listed | null = useMemo(() => {
    if (!selectedKey) return null;
    return listed.find((m) => keyOf(m) === selectedKey) ?? session?.messages.find((m) => m.id === selectedKey) ?? null;
  }, [listed, selectedKey, session]);
  const sourcePath = selected ? (isHit(selected) ? selected.sourceArchiveFilePath : session?.filePath ?? null) : null;

  useEffect(() => {
    if (!selected || !sourcePath) {
      setBody({ kind: 'none' });
      return;
    }
    const key = keyOf(selected);
    let live = true;
    setBody({ kind: 'loading', key });
    readBodies(sourcePath, selected.emlPath).then(
      (bodies) => live && setBody({ kind: 'loaded', key, bodies }),
      // An entry that cannot be read shows its snippet.
      () => live && setBody({ kind: 'none' }),
    );
    return () => {
      live = false;
    };
  }, [selected, sourcePath]);

  const loaded = body.kind === 'loaded' && selected && body.key === keyOf(selected) ? body.bodies : null;

  const reply = () => {
    if (!selected) return;
    openComposer({
      mode: 'reply',
      to: selected.from?.address ? [selected.from.address] : [],
      subject: replySubject(selected.subject),
      bodyHtml: replyBody(selected, loaded?.bodyText),
    });
  };
  const forward = () => {
    if (!selected) return;
    openComposer({ mode: 'forward', to: [], subject: forwardSubject(selected.subject), bodyHtml: forwardBody(selected, loaded?.bodyText) });
  };
  const exportEml = async () => {
    if (!selected || !sourcePath || !loaded) return;
    try {
      await exportMessage(sourcePath, selected.emlPath, selected.subject);
    } catch (e) {
      setError(`Failed to export .eml: ${errorText(e)}`);
    }
  };
  const saveAttachment = async (attachment: ArchiveIndexEntry['attachments'][number]) => {
    if (!sourcePath) return;
    try {
      await saveArchivedAttachment(sourcePath, attachment);
    } catch (e) {
      setError(`Failed to save attachment: ${errorText(e)}`);
    }
  };

  const createdAt = session?.manifest?.createdAt;
  const sourceEmail = session?.manifest?.sourceAccount?.email ?? '';
  const column = 'flex min-h-0 flex-col border-r border-border-primary';

  let bodyView: React.ReactNode;
  if (loaded && (loaded.bodyHtml || loaded.bodyText)) {
    bodyView = (
      <MessageBody
        html={loaded.bodyHtml}
        text={loaded.bodyText}
        messageId={selected ? keyOf(selected) : ''}
        accountId=""
        fromAddress={null}
        senderAllowlisted={false}
      />
    );
  } else if (body.kind === 'loading' || !selected?.snippet) {
    bodyView = <p className="text-sm text-text-tertiary">{selected?.snippet || (body.kind === 'loading' ? 'Loading message content...' : '')}</p>;
  } else {
    bodyView = <p className="whitespace-pre-wrap text-sm" data-body="snippet">{selected.snippet}</p>;
  }

  return (
    <div data-page="ArchiveViewer" className="flex h-full min-h-0 flex-1 flex-col">
      <header className="flex items-center gap-3 border-b border-border-primary px-4 py-3">
        <Archive size={20} />
        <div className="min-w-0 flex-1">
          <div className="flex items-center gap-2">
            <h1 className="text-base font-semibold">Offline Archive Explorer</h1>
            <span className="rounded bg-bg-tertiary px-1.5 py-0.5 text-[10px]">Read-Only .dovrell</span>
          </div>
          <p className="truncate text-xs text-text-tertiary" data-field="source">
            {session
              ? `Source: ${sourceEmail} • ${archiveDate(createdAt)}`
              : 'Open or import an existing .dovrell archive to browse without a mail server'}
          </p>
        </div>
        {session && RestoreDialog && (
          <button type="button" title="Restore archive emails into a connected live account" onClick={() => setRestoring(true)} className="flex items-center gap-1 rounded border px-2 py-1 text-xs">
            <Upload size={14} /> Restore to Server
          </button>
        )}
        {session && (
          <button type="button" title="Verify SHA-256 Checksums" disabled={verifying} onClick={() => void onVerify()} className="flex items-center gap-1 rounded border px-2 py-1 text-xs">
            {verifying ? <RefreshCw size={14} className="animate-spin" /> : <ShieldCheck size={14} />}
            {verifying ? 'Verifying...' : 'Verify Integrity'}
          </button>
        )}
        <button type="button" disabled={busy} onClick={() => void onImport()} className="flex items-center gap-1 rounded bg-accent px-2 py-1 text-xs text-white disabled:opacity-60">
          <Archive size={14} /> Open .dovrell
        </button>
      </header>
      {verification && (
        <Banner name="verification" tone={verification.isValid ? 'ok' : 'bad'} text={verificationText(verification)} onDismiss={() => setVerification(null)} />
      )}
      {error && <Banner name="error" tone="bad" text={error} onDismiss={() => setError(null)} />}
      <div className="flex min-h-0 flex-1">
        <aside className={`${column} w-56 p-3`}>
          <label className="mb-1 text-xs font-medium text-text-secondary" htmlFor="archive-select">Loaded Archive</label>
          <select
            id="archive-select"
            value={selectedId ?? ''}
            {...choiceHandlers((id) => {
              const entry = archives.find((a) => a.id === id);
              if (entry) void openEntry(entry);
            })}
            className="mb-3 rounded border border-border-primary bg-bg-primary px-1 py-1 text-xs"
          >
            {archives.length === 0 ? (
              <option value="">No archives loaded</option>
            ) : (
              <>
                {selectedId === null && <option value="" />}
                {archives.map((a) => (
                  <option key={a.id} value={a.id}>{`${a.accountEmail} (${archiveDate(a.createdAtUtc)})`}</option>
                ))}
              </>
            )}
          </select>
          <div className="mb-1 text-xs font-medium text-text-secondary">Folders</div>
          <nav className="flex min-h-0 flex-1 flex-col overflow-auto" data-list="folders">
            {session && (
              <>
                <button type="button" data-folder="all" aria-pressed={folder === 'all'} onClick={() => setFolder('all')} className="flex justify-between rounded px-2 py-1 text-left text-xs hover:bg-bg-hover">
                  <span>All Mail</span>
                  <span data-field="count">{session.messages.length}</span>
                </button>
                {folderButtons(session.folders).map((f) => (
                  <button type="button" key={f.key} data-folder={f.key} aria-pressed={folder === f.key} onClick={() => setFolder(f.key)} className="flex justify-between rounded px-2 py-1 text-left text-xs hover:bg-bg-hover">
                    <span className="truncate">{f.label}</span>
                    <span data-field="count">{f.messageCount}</span>
                  </button>
                ))}
              </>
            )}
          </nav>
          {selectedId && (
            <button type="button" title="Remove from history list" onClick={() => void onRemove()} className="mt-2 flex items-center gap-1 text-xs text-danger">
              <Trash2 size={12} /> Remove From List
            </button>
          )}
        </aside>
        <section className={`${column} w-80`}>
          <div className="border-b border-border-primary p-2">
            <input
              type="search"
              value={search}
              {...inputHandlers((e) => setSearch(e.target.value))}
              placeholder={allMode ? 'Search across ALL archive dumps...' : 'Search in current archive...'}
              className="w-full rounded border border-border-primary bg-bg-primary px-2 py-1 text-sm"
            />
            <div className="mt-1 flex items-center justify-between text-xs text-text-tertiary">
              <label title="Search every archive of your local collection at once" className="flex items-center gap-1">
                <input type="checkbox" role="switch" checked={allMode} onChange={(e) => setAllMode(e.target.checked)} />
                {`All Dumps (${archives.length})`}
              </label>
              {searching && allMode && <RefreshCw size={12} className="animate-spin" aria-label="Searching" />}
              <span data-field="listed">{countText(listed.length, 'msg', 'msgs')}</span>
            </div>
          </div>
          <div className="min-h-0 flex-1 overflow-auto" data-list="messages">
            {listed.length === 0 ? (
              <p className="p-4 text-center text-xs text-text-tertiary">No archived messages found</p>
            ) : (
              listed.map((m) => (
                <button
                  type="button"
                  key={keyOf(m)}
                  data-message={m.id}
                  aria-pressed={keyOf(m) === selectedKey}
                  onClick={() => setSelectedKey(keyOf(m))}
                  className={`block w-full border-b border-border-primary px-3 py-2 text-left ${keyOf(m) === selectedKey ? 'bg-bg-selected' : 'hover:bg-bg-hover'}`}
                >
                  <div className="flex justify-between gap-2 text-xs">
                    <span className="truncate font-medium">{m.from?.name || m.from?.address}</span>
                    <span className="shrink-0 text-text-tertiary">{formatDateTime(m.date)}</span>
                  </div>
                  {isHit(m) && (
                    <span className="mt-0.5 inline-flex items-center gap-1 rounded bg-bg-tertiary px-1 text-[10px]" data-field="source-archive">
                      <Folder size={10} /> {m.sourceArchiveName}
                    </span>
                  )}
                  <div className="truncate text-sm">{m.subject || '(no subject)'}</div>
                  <div className="truncate text-xs text-text-tertiary">{m.snippet}</div>
                  {m.attachments?.length > 0 && (
                    <div className="text-[10px] text-text-tertiary">{countText(m.attachments.length, 'attachment', 'attachments')}</div>
                  )}
                </button>
              ))
            )}
          </div>
        </section>
        <main className="flex min-h-0 min-w-0 flex-1 flex-col overflow-auto" data-pane="archived-message">
          {!selected ? (
            <p className="m-auto text-sm text-text-tertiary">Select an archived message to inspect</p>
          ) : (
            <>
              <div className="flex items-center gap-2 border-b border-border-primary px-4 py-2 text-xs text-text-tertiary">
                <span className="flex-1">{`Archived Offline Snapshot • Folder: ${selected.folderPath}`}</span>
                <button type="button" title="Reply to this message with your active email account" onClick={reply}>Reply</button>
                <button type="button" title="Forward this archived message" onClick={forward}>Forward</button>
                <button type="button" title="Export raw RFC 822 MIME message to disk" disabled={!loaded} onClick={() => void exportEml()}>Export .EML</button>
              </div>
              <div className="p-4">
                <h2 className="mb-2 text-lg font-semibold" data-field="subject">{selected.subject || '(no subject)'}</h2>
                <div className="text-sm" data-field="from">{`From: ${selected.from?.name ?? ''} <${selected.from?.address ?? ''}>`}</div>
                <div className="text-sm" data-field="to">{`To: ${(selected.to ?? []).map((r) => r.address).join(', ')}`}</div>
                {selected.cc?.length > 0 && <div className="text-sm" data-field="cc">{`Cc: ${selected.cc.map((r) => r.address).join(', ')}`}</div>}
                <div className="mb-3 text-xs text-text-tertiary">
                  {`${formatDateTime(selected.date)} • SHA-256: ${(selected.sha256 ?? '').slice(0, 12)}...`}
                </div>
                {selected.attachments?.length > 0 && (
                  <div className="mb-3 rounded border border-border-primary p-2" data-box="attachments">
                    <div className="mb-1 flex items-center gap-1 text-xs font-medium">
                      <Paperclip size={12} /> {`Attachments (${selected.attachments.length})`}
                    </div>
                    {selected.attachments.map((a) => (
                      <div key={a.attachmentId ?? a.archivePath} className="flex items-center gap-2 text-xs" data-attachment={a.filename}>
                        <span className="flex-1 truncate">{shownAttachmentName(a.filename ?? '')}</span>
                        <span className="text-text-tertiary">({kilobytes(a.sizeBytes)})</span>
                        <button type="button" title="Save attachment to disk" aria-label="Save attachment to disk" onClick={() => void saveAttachment(a)}>
                          <Save size={12} />
                        </button>
                      </div>
                    ))}
                  </div>
                )}
                <div data-body="archived">{bodyView}</div>
              </div>
            </>
          )}
        </main>
      </div>
      {asking && (
        <PassphraseDialog
          onCancel={() => setAsking(null)}
          onUnlock={(passphrase) => void onUnlock(passphrase)}
        />
      )}
      {restoring && session && RestoreDialog && (
        <RestoreDialog archivePath={session.filePath} accountId={null} onClose={() => setRestoring(false)} onCompleted={() => undefined} />
      )}
    </div>
  );
}
