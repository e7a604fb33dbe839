// Hands the frame the conversation view and the unsubscribe parser, and the
// views what the frame keeps: its stores, route, navigation, stock
// components and the hosted-mail drafts deletion.
import { getMessagesForThread } from '../../store/messages';
import { installViewHooks } from '../../views/hooks';
import { installViewFrame } from '../../views/viewFrame';
import { ErrorBoundary } from '../ErrorBoundary';
import { Modal } from '../kit/Modal';
import { PopupMenu } from '../kit/PopupMenu';
import { ReadingPaneSkeleton } from '../kit/Skeletons';
import { addVipSender, isVipSender, removeVipSender } from '../notifications/vipSenders';
import { openThreadWindow } from '../popout/openPopout';
import { getCurrentView, openThread, useCurrentView } from '../router/navigation';
import { useComposerStore } from '../stores/composerStore';
import { useContextMenuStore } from '../stores/contextMenuStore';
import { useUiStore } from '../stores/uiStore';
import { extractUnsubscribeLink } from '../../views/message/unsubscribe';
import { ThreadView } from '../../views/thread/ThreadView';
import { engines, wireEngines } from '../engines';
import { wireUnsubscribe } from './unsubscribeWiring';
import { installViewTestHooks } from './viewTestHooks';

export function wireThreadViews(): void {
  installViewFrame({
    usePreferences: (select) => useUiStore(select),
    toggleContactSidebar: () => useUiStore.getState().toggleContactSidebar(),
    setContactSidebarVisible: (visible) => useUiStore.getState().setContactSidebarVisible(visible),
    toggleTaskSidebar: () => useUiStore.getState().toggleTaskSidebar(),
    setSyncingFolder: (name) => useUiStore.getState().setSyncingFolder(name),
    useCurrentView,
    getCurrentView,
    openComposer: (request) => useComposerStore.getState().openComposer(request),
    useOpenMenu: (select) => useContextMenuStore(select),
    openMenu: (kind, position, data) => useContextMenuStore.getState().openMenu(kind, position, data),
    openThread,
    openThreadWindow,
    isVipSender: (accountId, address) => isVipSender(accountId, address),
    addVipSender: (accountId, address, name) => addVipSender(accountId, address, name),
    removeVipSender: (accountId, address) => removeVipSender(accountId, address),
    kit: { Modal, PopupMenu, ErrorBoundary, ReadingPaneSkeleton },
  });
  wireEngines({
    ThreadView,
    extractUnsubscribeLink: (source) => extractUnsubscribeLink(source.listUnsubscribe),
    getUnsubscribeSources: async (accountId, threadId) =>
      (await getMessagesForThread(accountId, threadId)).map((m) => ({
        listUnsubscribe: m.list_unsubscribe,
        listUnsubscribePost: m.list_unsubscribe_post,
        fromAddress: m.from_address,
        fromName: m.from_name,
      })),
  });
  installViewHooks({ deleteThreadDrafts: (accountId, threadId) => engines.deleteThreadDrafts(accountId, threadId) });
  wireUnsubscribe();
  installViewTestHooks();
}
