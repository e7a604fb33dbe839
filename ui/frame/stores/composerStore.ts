// The one composer of a window.
import { create } from 'zustand';

export type ComposerMode = 'new' | 'reply' | 'replyAll' | 'forward';

export interface ComposerAttachmentRecord {
  id: string;
  [field: string]: unknown;
}

export interface ComposerOptions {
  mode?: ComposerMode;
  to?: string[];
  cc?: string[];
  bcc?: string[];
  subject?: string;
  bodyHtml?: string;
  threadId?: string | null;
  inReplyToMessageId?: string | null;
  draftId?: string | null;
}

interface ComposerFields {
  isOpen: boolean;
  mode: ComposerMode;
  to: string[];
  cc: string[];
  bcc: string[];
  subject: string;
  bodyHtml: string;
  threadId: string | null;
  inReplyToMessageId: string | null;
  showCcBcc: boolean;
  draftId: string | null;
  undoSendTimer: ReturnType<typeof setTimeout> | null;
  undoSendVisible: boolean;
  // Counts the openings of this window's composer. An opening while a
  // message is open changes nothing else that says a new message began, and
  // whatever was started for the earlier one (its editor text, its draft
  // save) tells by this whether it still belongs.
  openCount: number;
  attachments: ComposerAttachmentRecord[];
  viewMode: 'modal' | 'fullpage';
  fromEmail: string | null;
  lastSavedAt: number | null;
  isSaving: boolean;
  signatureHtml: string;
  signatureId: string | null;
}

export interface ComposerState extends ComposerFields {
  openComposer(options?: ComposerOptions): void;
  closeComposer(): void;
  setTo(to: string[]): void;
  setCc(cc: string[]): void;
  setBcc(bcc: string[]): void;
  setSubject(subject: string): void;
  setBodyHtml(bodyHtml: string): void;
  setShowCcBcc(show: boolean): void;
  setDraftId(id: string | null): void;
  setUndoSendTimer(timer: ReturnType<typeof setTimeout> | null): void;
  setUndoSendVisible(visible: boolean): void;
  setLastSavedAt(at: number | null): void;
  setIsSaving(saving: boolean): void;
  setFromEmail(email: string | null): void;
  setViewMode(mode: 'modal' | 'fullpage'): void;
  setSignatureHtml(html: string): void;
  setSignatureId(id: string | null): void;
  addAttachment(record: ComposerAttachmentRecord): void;
  removeAttachment(id: string): void;
  clearAttachments(): void;
}

// Everything that opening or closing resets. The undo-send timer and its
// toast are left out on purpose: a send waiting out its undo delay outlives
// the message that is opened after it.
function resetFields(): Omit<ComposerFields, 'undoSendTimer' | 'undoSendVisible' | 'openCount'> {
  return {
    isOpen: false,
    mode: 'new',
    to: [],
    cc: [],
    bcc: [],
    subject: '',
    bodyHtml: '',
    threadId: null,
    inReplyToMessageId: null,
    showCcBcc: false,
    draftId: null,
    attachments: [],
    viewMode: 'modal',
    fromEmail: null,
    lastSavedAt: null,
    isSaving: false,
    signatureHtml: '',
    signatureId: null,
  };
}

export const useComposerStore = create<ComposerState>()((set) => ({
  ...resetFields(),
  undoSendTimer: null,
  undoSendVisible: false,
  openCount: 0,

  openComposer: (options = {}) => {
    const cc = options.cc ?? [];
    const bcc = options.bcc ?? [];
    set((s) => ({
      ...resetFields(),
      openCount: s.openCount + 1,
      isOpen: true,
      mode: options.mode ?? 'new',
      to: options.to ?? [],
      cc,
      bcc,
      subject: options.subject ?? '',
      bodyHtml: options.bodyHtml ?? '',
      threadId: options.threadId ?? null,
      inReplyToMessageId: options.inReplyToMessageId ?? null,
      draftId: options.draftId ?? null,
      showCcBcc: cc.length > 0 || bcc.length > 0,
    }));
  },
  closeComposer: () => set(resetFields()),
  setTo: (to) => set({ to }),
  setCc: (cc) => set({ cc }),
  setBcc: (bcc) => set({ bcc }),
  setSubject: (subject) => set({ subject }),
  setBodyHtml: (bodyHtml) => set({ bodyHtml }),
  setShowCcBcc: (showCcBcc) => set({ showCcBcc }),
  setDraftId: (draftId) => set({ draftId }),
  setUndoSendTimer: (undoSendTimer) => set({ undoSendTimer }),
  setUndoSendVisible: (undoSendVisible) => set({ undoSendVisible }),
  setLastSavedAt: (lastSavedAt) => set({ lastSavedAt }),
  setIsSaving: (isSaving) => set({ isSaving }),
  setFromEmail: (fromEmail) => set({ fromEmail }),
  setViewMode: (viewMode) => set({ viewMode }),
  setSignatureHtml: (signatureHtml) => set({ signatureHtml }),
  setSignatureId: (signatureId) => set({ signatureId }),
  addAttachment: (record) => set((s) => ({ attachments: [...s.attachments, record] })),
  removeAttachment: (id) => set((s) => ({ attachments: s.attachments.filter((a) => a.id !== id) })),
  clearAttachments: () => set({ attachments: [] }),
}));
