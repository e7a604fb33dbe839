// What the end-to-end tests of the conversation view read and set: the
// composer's fields, settings no tab control can give (the avatar service's
// address; a sync period longer than the tab's year, for fixtures whose dates
// are fixed), the stored contact, and a message menu without an account,
// which no message of the page opens. Present only when the page is driven
// by automation (navigator.webdriver). Settings a tab offers go through the
// tab, so the hook refuses every other key.
import { getContactByEmail } from '../../store/contacts';
import { setSetting } from '../../store/settings';
import { useComposerStore } from '../stores/composerStore';
import { useContextMenuStore } from '../stores/contextMenuStore';

export const VIEW_TEST_HOOKS_PROPERTY = '__orvalixViewTestHooks';

const UNOFFERED_SETTINGS: readonly string[] = ['avatar_service_base_url', 'sync_period_days'];

export const viewTestHooks = {
  composer: () => {
    const s = useComposerStore.getState();
    return { isOpen: s.isOpen, mode: s.mode, to: s.to, cc: s.cc, subject: s.subject, bodyHtml: s.bodyHtml, threadId: s.threadId, inReplyToMessageId: s.inReplyToMessageId };
  },
  setSetting: async (key: string, value: string) => {
    if (!UNOFFERED_SETTINGS.includes(key)) throw new Error(`"${key}" is set through the Settings page`);
    await setSetting(key, value);
  },
  storedContact: async (address: string) => {
    const contact = await getContactByEmail(address);
    return contact ? [contact] : [];
  },
  openMessageMenu: (data: Record<string, unknown>) => useContextMenuStore.getState().openMenu('message', { x: 300, y: 300 }, data),
};

export function installViewTestHooks(win: Window | undefined = typeof window === 'undefined' ? undefined : window): boolean {
  if (win?.navigator?.webdriver !== true) return false;
  if (Object.prototype.hasOwnProperty.call(win, VIEW_TEST_HOOKS_PROPERTY)) return true;
  Object.defineProperty(win, VIEW_TEST_HOOKS_PROPERTY, { value: Object.freeze({ ...viewTestHooks }), writable: false, configurable: false });
  return true;
}
