// The sender of the open conversation: picture, name, the latest
// authentication outcome, the stored contact with its notes, counts and
// dates of their mail, recent files, colleagues and conversations.
import { Copy, Mail, Star, X } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';

import { useAccountStore } from '../../store/accountStore';
import {
  getContactByEmail,
  getLatestAuthResults,
  getRecentAttachmentsFromSender,
  getRecentThreadsFromSender,
  getSameDomainContacts,
  getSenderStats,
  renameContact,
  setContactNotes,
  upsertContact,
  type ContactRow,
  type DomainContactRow,
  type SenderAttachmentRow,
  type SenderStats,
  type SenderThreadRow,
} from '../../store/contacts';
import { threadItemOf } from '../../store/threadItems';
import { getThreadById, getThreadLabelIds } from '../../store/threads';
import { useThreadStore } from '../../store/threadStore';
import { formatFileSize } from '../files/attachmentUtils';
import { FileIcon } from '../files/FileIcon';
import { AuthResultsBadge } from '../message/AuthResultsBadge';
import { formatMessageDate } from '../safety/dates';
import { viewFrame } from '../viewFrame';
import { avatarDeps, resolveContactAvatar, type AvatarDeps } from './avatar';
import { inputHandlers } from '../../frame/kit/choice';

export const NOTES_SAVE_DELAY_MS = 1000;
const CONFIRM_MS = 1500;

export interface ContactSidebarProps {
  email: string;
  name: string | null;
  accountId: string;
  onClose(): void;
  avatar?: AvatarDeps;
}

interface Loaded {
  contact: ContactRow | null;
  stats: SenderStats | null;
  threads: SenderThreadRow[];
  files: SenderAttachmentRow[];
  colleagues: DomainContactRow[];
  authResults: string | null;
}

const EMPTY: Loaded = { contact: null, stats: null, threads: [], files: [], colleagues: [], authResults: null };

const initialOf = (text: string) => (text.charAt(0) || '?').toUpperCase();

async function openRecentConversation(threadId: string): Promise<void> {
  const { openThread } = viewFrame();
  if (useThreadStore.getState().threadMap.has(threadId)) return openThread(threadId);
  const accountId = useAccountStore.getState().activeAccountId;
  if (!accountId) return;
  // A conversation of another account is not in this account's rows.
  const row = await getThreadById(accountId, threadId);
  if (!row) return;
  const item = threadItemOf(row, await getThreadLabelIds(accountId, threadId));
  const store = useThreadStore.getState();
  store.setThreads([...store.threads, item]);
  await openThread(threadId);
}

export function ContactSidebar({ email, name, accountId, onClose, avatar = avatarDeps }: ContactSidebarProps) {
  const [loaded, setLoaded] = useState<Loaded>(EMPTY);
  const [picture, setPicture] = useState<string | null>(null);
  const [vip, setVip] = useState(false);
  const [notes, setNotes] = useState('');
  const [notesOpen, setNotesOpen] = useState(false);
  const [editing, setEditing] = useState(false);
  const [nameText, setNameText] = useState('');
  const [copied, setCopied] = useState(false);
  const [added, setAdded] = useState(false);
  const notesTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const timers = useRef<ReturnType<typeof setTimeout>[]>([]);
  const run = useRef(0);

  const loadContact = async (current: number) => {
    const contact = await getContactByEmail(email);
    if (current !== run.current) return;
    setLoaded((l) => ({ ...l, contact }));
    setNotes(contact?.notes ?? '');
    if (contact?.avatar_url) setPicture(contact.avatar_url);
    else {
      const url = await resolveContactAvatar(email, avatar).catch(() => null);
      if (current === run.current) setPicture(url);
    }
  };

  useEffect(() => {
    const current = ++run.current;
    setLoaded(EMPTY);
    setPicture(null);
    setEditing(false);
    const settle = <T,>(p: Promise<T>, apply: (v: T) => void) =>
      p.then((v) => current === run.current && apply(v)).catch((e) => console.warn('[ContactSidebar]', e));
    void settle(loadContact(current), () => {});
    void settle(getSenderStats(email), (stats) => setLoaded((l) => ({ ...l, stats })));
    void settle(getRecentThreadsFromSender(email), (threads) => setLoaded((l) => ({ ...l, threads })));
    void settle(getRecentAttachmentsFromSender(email), (files) => setLoaded((l) => ({ ...l, files })));
    void settle(getSameDomainContacts(email), (colleagues) => setLoaded((l) => ({ ...l, colleagues })));
    void settle(getLatestAuthResults(email), (authResults) => setLoaded((l) => ({ ...l, authResults })));
    void settle(viewFrame().isVipSender(accountId, email), setVip);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [email, accountId]);

  // Leaving the panel drops a pending notes store with the other timers.
  useEffect(
    () => () => {
      if (notesTimer.current) clearTimeout(notesTimer.current);
      timers.current.forEach(clearTimeout);
    },
    [],
  );

  const confirm = (set: (v: boolean) => void) => {
    set(true);
    timers.current.push(setTimeout(() => set(false), CONFIRM_MS));
  };

  const storeNotes = (text: string) => {
    if (notesTimer.current) clearTimeout(notesTimer.current);
    notesTimer.current = null;
    setContactNotes(email, text).catch((e) => console.warn('[ContactSidebar]', e));
  };

  const { contact, stats, threads, files, colleagues, authResults } = loaded;
  const displayName = contact?.display_name || name || email.split('@')[0];
  const at = email.indexOf('@');
  const domain = at < 0 ? null : email.slice(at + 1);

  const saveName = () => {
    if (!contact) return;
    const trimmed = nameText.trim();
    const stored = trimmed === '' ? null : trimmed;
    renameContact(contact.id, stored).catch((e) => console.warn('[ContactSidebar]', e));
    setLoaded((l) => (l.contact ? { ...l, contact: { ...l.contact, display_name: stored } } : l));
    setEditing(false);
  };

  return (
    <aside className="flex h-full w-72 flex-col gap-4 overflow-y-auto border-l border-border-secondary bg-bg-primary p-4" data-contact-sidebar={email}>
      <div className="flex justify-end">
        <button type="button" title="Close contact sidebar" aria-label="Close contact sidebar" onClick={onClose} className="rounded p-1 hover:bg-bg-hover">
          <X size={14} />
        </button>
      </div>
      <div className="flex flex-col items-center gap-2 text-center">
        {picture ? (
          <img src={picture} alt="" className="h-16 w-16 rounded-full object-cover" data-avatar={picture} />
        ) : (
          <span className="flex h-16 w-16 items-center justify-center rounded-full bg-accent/15 text-xl font-semibold text-accent" data-avatar-initial>
            {initialOf(displayName)}
          </span>
        )}
        {editing ? (
          <div className="flex items-center gap-1">
            <input
              autoFocus
              value={nameText}
              {...inputHandlers((e) => setNameText(e.target.value))}
              onKeyDown={(e) => {
                if (e.key === 'Enter') saveName();
                if (e.key === 'Escape') setEditing(false);
              }}
              className="rounded border border-border-primary bg-bg-secondary px-2 py-1 text-sm"
            />
            <button type="button" title="Save name" onClick={saveName} className="rounded px-2 py-1 text-xs hover:bg-bg-hover">
              Save
            </button>
          </div>
        ) : (
          <p className="flex items-center gap-1 text-sm font-semibold text-text-primary" data-contact-name>
            {displayName}
            <AuthResultsBadge authResults={authResults} />
          </p>
        )}
        <p className="text-xs text-text-tertiary">{email}</p>
      </div>
      <div className="flex justify-center gap-2">
        <button
          type="button"
          onClick={() => viewFrame().openComposer({ mode: 'new', to: [email] })}
          className="flex items-center gap-1 rounded border border-border-primary px-2 py-1 text-xs hover:bg-bg-hover"
        >
          <Mail size={12} /> Send email
        </button>
        <button
          type="button"
          onClick={() => void navigator.clipboard?.writeText(email).then(() => confirm(setCopied), () => {})}
          className="flex items-center gap-1 rounded border border-border-primary px-2 py-1 text-xs hover:bg-bg-hover"
        >
          <Copy size={12} /> {copied ? 'Copied!' : 'Copy email'}
        </button>
        <button
          type="button"
          data-vip={vip || undefined}
          onClick={() => {
            const next = !vip;
            (next ? viewFrame().addVipSender(accountId, email, name) : viewFrame().removeVipSender(accountId, email)).then(
              () => setVip(next),
              (e) => console.warn('[ContactSidebar]', e),
            );
          }}
          className="flex items-center gap-1 rounded border border-border-primary px-2 py-1 text-xs hover:bg-bg-hover"
        >
          <Star size={12} fill={vip ? 'currentColor' : 'none'} /> {vip ? 'Remove VIP' : 'Mark as VIP'}
        </button>
      </div>
      {contact
        ? !editing && (
            <button
              type="button"
              onClick={() => {
                setNameText(contact.display_name ?? name ?? '');
                setEditing(true);
              }}
              className="self-center text-xs text-accent hover:underline"
            >
              Edit name
            </button>
          )
        : (
            <button
              type="button"
              onClick={() =>
                void upsertContact(email, name)
                  .then(() => getContactByEmail(email))
                  .then((c) => {
                    setLoaded((l) => ({ ...l, contact: c }));
                    setNotes(c?.notes ?? '');
                    confirm(setAdded);
                  })
                  .catch((e) => console.warn('[ContactSidebar]', e))
              }
              className="self-center text-xs text-accent hover:underline"
            >
              {added ? 'Added!' : 'Add to Contacts'}
            </button>
          )}
      {stats && (
        <div className="text-xs text-text-secondary" data-sender-stats>
          <p>{stats.emailCount} emails</p>
          {stats.firstEmail !== null && <p>First email: {formatMessageDate(stats.firstEmail)}</p>}
          {stats.lastEmail !== null && <p>Last email: {formatMessageDate(stats.lastEmail)}</p>}
        </div>
      )}
      {contact && (
        <div>
          <button type="button" onClick={() => setNotesOpen((v) => !v)} className="text-xs font-semibold text-text-primary">
            Notes
          </button>
          {notesOpen && (
            <textarea
              rows={3}
              placeholder="Add a note..."
              value={notes}
              data-contact-notes
              {...inputHandlers((e) => {
                const text = e.target.value;
                setNotes(text);
                if (notesTimer.current) clearTimeout(notesTimer.current);
                notesTimer.current = setTimeout(() => storeNotes(text), NOTES_SAVE_DELAY_MS);
              })}
              onBlur={(e) => storeNotes(e.target.value)}
              className="mt-1 w-full rounded border border-border-primary bg-bg-secondary p-2 text-xs"
            />
          )}
        </div>
      )}
      {files.length > 0 && (
        <section>
          <h3 className="mb-1 text-xs font-semibold text-text-primary">Shared Files</h3>
          {files.map((f, i) => (
            <div key={`${f.filename}-${i}`} className="flex items-start gap-2 py-1 text-xs">
              <FileIcon mimeType={f.mime_type} />
              <span className="min-w-0">
                <span className="block truncate">{f.filename}</span>
                <span className="text-text-tertiary">
                  {f.size != null ? `${formatFileSize(f.size)} · ` : ''}
                  {formatMessageDate(f.date)}
                </span>
              </span>
            </div>
          ))}
        </section>
      )}
      {colleagues.length > 0 && domain && (
        <section>
          <h3 className="mb-1 text-xs font-semibold text-text-primary">Others at @{domain}</h3>
          {colleagues.map((c) => (
            <div key={c.email} className="flex items-center gap-2 py-1 text-xs">
              {c.avatar_url ? (
                <img src={c.avatar_url} alt="" className="h-5 w-5 rounded-full" />
              ) : (
                <span className="flex h-5 w-5 items-center justify-center rounded-full bg-bg-tertiary">{initialOf(c.display_name || c.email)}</span>
              )}
              <span className="min-w-0">
                <span className="block truncate">{c.display_name || c.email.split('@')[0]}</span>
                <span className="block truncate text-text-tertiary">{c.email}</span>
              </span>
            </div>
          ))}
        </section>
      )}
      {threads.length > 0 && (
        <section>
          <h3 className="mb-1 text-xs font-semibold text-text-primary">Recent Conversations</h3>
          {threads.map((t) => (
            <button
              key={t.thread_id}
              type="button"
              onClick={() => void openRecentConversation(t.thread_id).catch((e) => console.warn('[ContactSidebar]', e))}
              className="block w-full truncate rounded px-1 py-1 text-left text-xs hover:bg-bg-hover"
            >
              {t.subject || '(No subject)'}
              {t.last_message_at != null && <span className="ml-1 text-text-tertiary">{formatMessageDate(t.last_message_at)}</span>}
            </button>
          ))}
        </section>
      )}
    </aside>
  );
}
