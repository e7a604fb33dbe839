// Opening the thread and composer pop-out windows.
import { invoke } from '../../shell/invoke';
import { setFocus, show } from '../../shell/window';
import { useAccountStore } from '../../store/accountStore';
import { engines } from '../engines';
import { useComposerStore, type ComposerState } from '../stores/composerStore';
import {
  COMPOSER_WINDOW,
  composerWindowQuery,
  decodeBody,
  encodeBody,
  THREAD_WINDOW,
  threadWindowLabel,
  threadWindowUrl,
  type ComposerWindowFields,
} from './popoutQuery';

// A body past this size is carried as a draft rather than in the address.
export const MAX_CARRIED_BODY_CHARS = 512 * 1024;
export const POPOUT_REFUSED_NOTICE = 'The message could not be moved to its own window; it stays here.';

async function windowLabels(): Promise<string[]> {
  const labels = await invoke<unknown>('window:get_all_windows');
  return Array.isArray(labels) ? labels.filter((l): l is string => typeof l === 'string') : [];
}

async function createWindow(options: Record<string, unknown>): Promise<boolean> {
  try {
    await invoke('webview:create_webview_window', { options: { center: true, ...options } });
    return true;
  } catch (error) {
    console.error('Failed to create pop-out window:', error);
    return false;
  }
}

export interface ThreadWindowDeps {
  windowLabels(): Promise<string[]>;
  show(label: string): Promise<void>;
  setFocus(label: string): Promise<void>;
  createWindow(options: Record<string, unknown>): Promise<boolean>;
}

const defaultThreadWindowDeps: ThreadWindowDeps = { windowLabels, show, setFocus, createWindow };

// Opens of a window still under way, by label.
const opening = new Map<string, Promise<void>>();

async function openOrFocusThreadWindow(
  label: string,
  thread: { id: string; accountId: string; subject: string | null },
  deps: ThreadWindowDeps,
): Promise<void> {
  try {
    if ((await deps.windowLabels()).includes(label)) {
      await deps.show(label);
      await deps.setFocus(label);
      return;
    }
    await deps.createWindow({
      label,
      url: threadWindowUrl(thread.accountId, thread.id),
      title: thread.subject || 'Thread',
      ...THREAD_WINDOW,
      dragDropEnabled: false,
    });
  } catch (error) {
    console.error('Failed to open pop-out window:', error);
  }
}

// A second open of the same thread (a double click) waits for the first, so
// it finds the window and focuses it instead of failing to create another.
export function openThreadWindow(
  thread: { id: string; accountId: string; subject: string | null },
  deps: ThreadWindowDeps = defaultThreadWindowDeps,
): Promise<void> {
  const label = threadWindowLabel(thread.accountId, thread.id);
  const run = (opening.get(label) ?? Promise.resolve()).then(() => openOrFocusThreadWindow(label, thread, deps));
  opening.set(label, run);
  void run.then(() => {
    if (opening.get(label) === run) opening.delete(label);
  });
  return run;
}

export interface PopOutDeps {
  saveDraft(): Promise<boolean>;
  notice(text: string): void;
  createWindow(options: Record<string, unknown>): Promise<boolean>;
  closeSource(): void;
  now(): number;
}

const defaultPopOutDeps: PopOutDeps = {
  saveDraft: () => engines.saveComposerDraft(),
  notice: (text) => window.alert(text),
  createWindow,
  closeSource: () => {
    engines.stopDraftAutoSave();
    useComposerStore.getState().closeComposer();
  },
  now: Date.now,
};

// Attachments cannot travel in an address, and neither can a huge body: the
// message goes as a draft then, and if it cannot be saved, it stays here.
export async function popOutComposer(
  state: ComposerState = useComposerStore.getState(),
  activeAccountId: string | null = useAccountStore.getState().activeAccountId,
  deps: PopOutDeps = defaultPopOutDeps,
): Promise<boolean> {
  try {
    const fields: ComposerWindowFields = {
      account: activeAccountId,
      mode: state.mode,
      to: state.to,
      cc: state.cc,
      bcc: state.bcc,
      subject: state.subject,
      bodyHtml: state.bodyHtml,
      threadId: state.threadId,
      inReplyToMessageId: state.inReplyToMessageId,
      draftId: state.draftId,
      fromEmail: state.fromEmail,
    };
    const carried = state.bodyHtml.length <= MAX_CARRIED_BODY_CHARS && decodeBody(encodeBody(state.bodyHtml)) === state.bodyHtml;
    if (state.attachments.length > 0 || !carried) {
      const saved = await deps.saveDraft().catch(() => false);
      const draftId = useComposerStore.getState().draftId ?? state.draftId;
      if (!saved || !draftId) {
        deps.notice(POPOUT_REFUSED_NOTICE);
        return false;
      }
      fields.draftId = draftId;
      if (!carried) fields.bodyHtml = '';
    }
    const created = await deps.createWindow({
      label: `compose-${deps.now()}`,
      url: `index.html?${composerWindowQuery(fields)}`,
      title: state.subject || 'New Message',
      ...COMPOSER_WINDOW,
    });
    if (!created) return false;
    deps.closeSource();
    return true;
  } catch (error) {
    console.error('Failed to pop out composer:', error);
    return false;
  }
}
