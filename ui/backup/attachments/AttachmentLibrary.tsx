// Every named attachment of the first enabled account in one page: the 200
// newest, narrowed in memory by text, type, sender, age and size, with a
// preview, a download and a jump to the conversation.
import { Download, ExternalLink, Eye, LayoutGrid, List, Paperclip, X } from 'lucide-react';
import { useCallback, useEffect, useMemo, useState, type ReactNode } from 'react';

import { choiceHandlers } from '../../frame/kit';
import { useAccountStore } from '../../store/accountStore';
import {
  getAccountAttachments,
  getAttachmentSenderCounts,
  type LibraryAttachmentRow,
  type SenderCountRow,
} from '../../store/messages';
import { formatFileSize, isPreviewableFile } from '../../views/files/attachmentUtils';
import { FileIcon } from '../../views/files/FileIcon';
import { AttachmentPreviewModal } from '../../views/message/AttachmentPreviewModal';
import { errorText } from '../viewer/viewerText';
import { downloadLibraryAttachment } from './download';
import {
  ATTACHMENT_AGE_FILTERS,
  ATTACHMENT_SIZE_FILTERS,
  ATTACHMENT_TYPE_FILTERS,
  NO_FILTERS,
  filterAttachments,
  formatRelativeAge,
  formatShortDate,
  nameText,
  senderText,
  type AgeFilter,
  type LibraryFilters,
  type SizeFilter,
  type TypeFilter,
} from './libraryFilters';
import { inputHandlers } from '../../frame/kit/choice';

// The page holds the newest this many; when it is full it says so, so a
// count of 200 is not read as the account's total.
export const LIBRARY_SIZE = 200;

export const SYNC_DONE_EVENT = 'tamsel-sync-done';

export interface AttachmentLibraryProps {
  // Opens the conversation in the "all" view.
  onJumpToThread(threadId: string): void;
  // The frame's empty state with the paper-clip icon.
  renderEmpty(title: string, subtitle: string): ReactNode;
}

interface Loaded {
  entries: LibraryAttachmentRow[];
  senders: SenderCountRow[];
}

const EMPTY: Loaded = { entries: [], senders: [] };

function useFirstEnabledAccountId(): string | null {
  return useAccountStore((s) => s.accounts.find((a) => a.isActive)?.id ?? null);
}

const sameLists = (a: Loaded, b: Loaded) =>
  a.entries.length === b.entries.length && a.senders.length === b.senders.length && JSON.stringify(a) === JSON.stringify(b);

function useLibrary(accountId: string | null) {
  const [loaded, setLoaded] = useState<Loaded>(EMPTY);
  const [loading, setLoading] = useState(false);

  // An account change shows the loading state; the reload after a sync runs
  // unseen and draws the grid again only when the lists changed.
  const load = useCallback(async (id: string | null, live: () => boolean, quiet: boolean) => {
    if (!id) {
      setLoaded(EMPTY);
      return;
    }
    if (!quiet) setLoading(true);
    try {
      const [entries, senders] = await Promise.all([getAccountAttachments(id, LIBRARY_SIZE, 0), getAttachmentSenderCounts(id)]);
      const next = { entries, senders };
      if (live()) setLoaded((old) => (sameLists(old, next) ? old : next));
    } catch (error) {
      // The previous lists stay.
      console.error('Failed to load attachments:', error);
    } finally {
      if (live() && !quiet) setLoading(false);
    }
  }, []);

  useEffect(() => {
    let live = true;
    void load(accountId, () => live, false);
    const reload = () => void load(accountId, () => live, true);
    window.addEventListener(SYNC_DONE_EVENT, reload);
    return () => {
      live = false;
      window.removeEventListener(SYNC_DONE_EVENT, reload);
    };
  }, [accountId, load]);

  return { ...loaded, loading };
}

interface EntryActions {
  preview(entry: LibraryAttachmentRow): void;
  download(entry: LibraryAttachmentRow): void;
  jump(entry: LibraryAttachmentRow): void;
}

function HoverButtons({ entry, actions }: { entry: LibraryAttachmentRow; actions: EntryActions }) {
  const button = 'rounded p-1 hover:bg-bg-hover';
  return (
    <div className="flex gap-1 opacity-0 group-hover:opacity-100 focus-within:opacity-100">
      {isPreviewableFile(entry.mime_type, entry.filename) && (
        <button type="button" title="Preview" aria-label="Preview" className={button} onClick={() => actions.preview(entry)}>
          <Eye size={14} />
        </button>
      )}
      <button type="button" title="Download" aria-label="Download" className={button} onClick={() => actions.download(entry)}>
        <Download size={14} />
      </button>
      <button type="button" title="Jump to email" aria-label="Jump to email" className={button} onClick={() => actions.jump(entry)}>
        <ExternalLink size={14} />
      </button>
    </div>
  );
}

function AttachmentCard({ entry, actions, now }: { entry: LibraryAttachmentRow; actions: EntryActions; now: number }) {
  const open = () => (isPreviewableFile(entry.mime_type, entry.filename) ? actions.preview(entry) : actions.download(entry));
  return (
    <div data-attachment-entry={entry.id} className="group flex flex-col gap-1 rounded-lg border border-border-primary p-3">
      <button type="button" className="text-3xl" onClick={open} aria-label={nameText(entry)}>
        <FileIcon mimeType={entry.mime_type} size={32} />
      </button>
      <div className="truncate text-sm font-medium" data-field="name">{nameText(entry)}</div>
      <div className="truncate text-xs text-text-secondary" data-field="sender">{senderText(entry)}</div>
      <div className="flex justify-between text-xs text-text-tertiary">
        <span data-field="size">{formatFileSize(entry.size ?? 0)}</span>
        <span data-field="age">{formatRelativeAge(entry.date, now)}</span>
      </div>
      <HoverButtons entry={entry} actions={actions} />
    </div>
  );
}

function AttachmentListRow({ entry, actions }: { entry: LibraryAttachmentRow; actions: EntryActions }) {
  return (
    <div data-attachment-entry={entry.id} className="group flex items-center gap-3 border-b border-border-primary px-3 py-2">
      <FileIcon mimeType={entry.mime_type} />
      <span className="min-w-0 flex-1 truncate text-sm" data-field="name">{nameText(entry)}</span>
      <span className="hidden w-40 truncate text-xs text-text-secondary md:block" data-field="sender">{senderText(entry)}</span>
      <span className="hidden w-28 text-xs text-text-tertiary md:block" data-field="date">{formatShortDate(entry.date)}</span>
      <span className="w-20 text-right text-xs text-text-tertiary" data-field="size">{formatFileSize(entry.size ?? 0)}</span>
      <HoverButtons entry={entry} actions={actions} />
    </div>
  );
}

const selectClass = 'rounded border border-border-primary bg-bg-primary px-2 py-1 text-xs';

export function AttachmentLibrary({ onJumpToThread, renderEmpty }: AttachmentLibraryProps) {
  const accountId = useFirstEnabledAccountId();
  const { entries, senders, loading } = useLibrary(accountId);
  const [filters, setFilters] = useState<LibraryFilters>(NO_FILTERS);
  const [view, setView] = useState<'grid' | 'list'>('grid');
  const [previewed, setPreviewed] = useState<LibraryAttachmentRow | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const now = Date.now();
  const shown = useMemo(() => filterAttachments(entries, filters, Date.now()), [entries, filters]);
  const set = <K extends keyof LibraryFilters>(key: K, value: LibraryFilters[K]) => setFilters((f) => ({ ...f, [key]: value }));

  const actions: EntryActions = {
    preview: (entry) => {
      if (isPreviewableFile(entry.mime_type, entry.filename)) setPreviewed(entry);
    },
    download: (entry) => {
      downloadLibraryAttachment(entry, accountId).catch((error) => {
        console.error('Download failed:', error);
        setFailure(`Download failed: ${errorText(error)}`);
      });
    },
    jump: (entry) => {
      if (entry.thread_id) onJumpToThread(entry.thread_id);
    },
  };

  let body: ReactNode;
  if (loading) body = <p className="p-6 text-center text-sm text-text-tertiary">Loading attachments...</p>;
  else if (entries.length === 0) body = renderEmpty('No attachments yet', 'Attachments from your emails will appear here');
  else if (shown.length === 0) body = renderEmpty('No matching attachments', 'Try adjusting your filters or search query');
  else if (view === 'grid')
    body = (
      <div className="grid gap-3 p-4" style={{ gridTemplateColumns: 'repeat(auto-fill, minmax(180px, 1fr))' }}>
        {shown.map((e) => <AttachmentCard key={e.id} entry={e} actions={actions} now={now} />)}
      </div>
    );
  else body = <div>{shown.map((e) => <AttachmentListRow key={e.id} entry={e} actions={actions} />)}</div>;

  return (
    <div data-page="AttachmentLibrary" className="flex h-full min-h-0 flex-1 flex-col">
      <header className="flex flex-wrap items-center gap-2 border-b border-border-primary px-4 py-3">
        <Paperclip size={18} />
        <h1 className="text-base font-semibold">
          Attachments <span data-field="count" className="text-text-tertiary">({shown.length})</span>
        </h1>
        {entries.length >= LIBRARY_SIZE && (
          <span data-field="capped" className="text-xs text-text-tertiary">
            {`Showing the newest ${LIBRARY_SIZE}`}
          </span>
        )}
        <input
          type="search"
          placeholder="Search attachments..."
          value={filters.search}
          {...inputHandlers((e) => set('search', e.target.value))}
          className="min-w-40 flex-1 rounded border border-border-primary bg-bg-primary px-2 py-1 text-sm"
        />
        <select aria-label="Type" className={selectClass} value={filters.type} {...choiceHandlers((value) => set('type', value as TypeFilter))}>
          {ATTACHMENT_TYPE_FILTERS.map((o) => <option key={o.value} value={o.value}>{o.label}</option>)}
        </select>
        <select aria-label="Sender" className={selectClass} value={filters.sender} {...choiceHandlers((value) => set('sender', value))}>
          <option value="all">All senders</option>
          {senders.map((s) => (
            <option key={s.from_address} value={s.from_address}>{`${s.from_name || s.from_address} (${s.count})`}</option>
          ))}
        </select>
        <select aria-label="Age" className={selectClass} value={filters.age} {...choiceHandlers((value) => set('age', value as AgeFilter))}>
          {ATTACHMENT_AGE_FILTERS.map((o) => <option key={o.value} value={o.value}>{o.label}</option>)}
        </select>
        <select aria-label="Size" className={selectClass} value={filters.size} {...choiceHandlers((value) => set('size', value as SizeFilter))}>
          {ATTACHMENT_SIZE_FILTERS.map((o) => <option key={o.value} value={o.value}>{o.label}</option>)}
        </select>
        <button type="button" title="Grid view" aria-label="Grid view" aria-pressed={view === 'grid'} onClick={() => setView('grid')} className="rounded p-1 hover:bg-bg-hover">
          <LayoutGrid size={16} />
        </button>
        <button type="button" title="List view" aria-label="List view" aria-pressed={view === 'list'} onClick={() => setView('list')} className="rounded p-1 hover:bg-bg-hover">
          <List size={16} />
        </button>
      </header>
      <div className="min-h-0 flex-1 overflow-auto">{body}</div>
      {failure && (
        <div role="alert" data-toast="download-failed" className="fixed bottom-4 right-4 flex items-center gap-2 rounded bg-danger px-3 py-2 text-sm text-white shadow">
          <span>{failure}</span>
          <button type="button" aria-label="Dismiss" onClick={() => setFailure(null)}>
            <X size={14} />
          </button>
        </div>
      )}
      {previewed && accountId && (
        <AttachmentPreviewModal attachment={previewed} accountId={accountId} messageId={previewed.message_id} onClose={() => setPreviewed(null)} />
      )}
    </div>
  );
}
