// The spine of the main window: listeners, the start-up chain, the mount
// behind the splash, the sync status line and the theme.
import { Outlet, useRouter } from '@tanstack/react-router';
import { useEffect, useRef, useState } from 'react';

import { AddAccountWizard } from '../accounts/AddAccountWizard';
import { AskInbox } from '../assistant/panels/AskInbox';
import { invoke } from '../shell/invoke';
import { ThreadDragDropProvider } from '../views/dnd/ThreadDragDropProvider';
import { UpdateToast } from './desktop/UpdateToast';
import { engines } from './engines';
import { ShortcutsHelpDialog } from './keys/ShortcutsHelpDialog';
import { useKeyboardShortcuts } from './keys/useKeyboardShortcuts';
import { CommandPalette } from './palette/CommandPalette';
import { useComposerStore } from './stores/composerStore';
import { ErrorBoundary } from './ErrorBoundary';
import { OfflineBanner, Sidebar, TitleBar } from './FrameShell';
import { stopAttachmentPreCache, stopBundleChecker, stopFollowUpChecker, stopQueueProcessor, stopScheduledSendChecker, stopSnoozeChecker, stopUpdateChecker } from './jobs/jobs';
import { getCurrentThreadId, navigateTo } from './router/navigation';
import { dismissSplash } from './splash';
import { afterAccountAdded } from './startup/accountAdded';
import { runStartupChain, startupJobs, type StartupJobs } from './startup/chain';
import {
  listenConnectivity,
  listenFocusSync,
  listenTrayCheckMail,
  listenWindowEvents,
  suppressNativeContextMenu,
} from './startup/listeners';
import { frameServices, type FrameServices } from './startup/services';
import { createSyncStatusLine } from './startup/syncStatusLine';
import { useUiStore } from './stores/uiStore';
import { applyThemePreferences } from './theme/applyTheme';
import { driveBackgroundMotion, pageMotionHost } from './theme/backgroundMotion';
import { ContextMenuHost } from '../views/menus/ContextMenuHost';
import { MoveToFolderDialog } from '../views/menus/MoveToFolderDialog';

export const MOUNT_DELAY_MS = 1100;

// The thread list's selection follows every resolved navigation.
export function useRouteSelectionSync(services: Pick<FrameServices, 'getSelectedThreadId' | 'selectThread'>): void {
  const router = useRouter();
  useEffect(
    () =>
      router.subscribe('onResolved', () => {
        const threadId = getCurrentThreadId();
        if (threadId !== services.getSelectedThreadId()) services.selectThread(threadId);
      }),
    [router, services],
  );
}

// Shared with the pop-out windows: the four theme rules on the document.
export function useThemeApplication(): void {
  const theme = useUiStore((s) => s.theme);
  const fontScale = useUiStore((s) => s.fontScale);
  const reduceMotion = useUiStore((s) => s.reduceMotion);
  const colorTheme = useUiStore((s) => s.colorTheme);
  useEffect(
    () => applyThemePreferences({ theme, fontScale, reduceMotion, colorTheme }),
    [theme, fontScale, reduceMotion, colorTheme],
  );
}

function LoadingScreen() {
  return (
    <div className="flex h-full flex-col items-center justify-center gap-4 bg-bg-primary">
      <div className="h-10 w-10 animate-spin rounded-full border-4 border-accent/20 border-t-accent" />
      <p className="animate-pulse text-sm text-text-secondary">Loading your inbox...</p>
    </div>
  );
}

// Without its database the program has nothing to show; saying so beats an
// empty window that looks as if all mail were gone. The page has still
// finished booting, hence the same marker as the frame.
function StartupFailure({ error }: { error: unknown }) {
  return (
    <div id="app-ready" data-startup="failed" role="alert" className="flex h-full flex-col items-center justify-center gap-2 bg-bg-primary p-8 text-center">
      <p className="text-sm font-medium text-text-primary">Orvalix could not open its local database</p>
      <p className="max-w-lg text-xs text-text-secondary">{error instanceof Error ? error.message : String(error)}</p>
    </div>
  );
}

function AnimatedBackground() {
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => (ref.current ? driveBackgroundMotion(pageMotionHost(ref.current)).stop : undefined), []);
  return (
    <div ref={ref} className="animated-bg" aria-hidden="true">
      {[1, 2, 3, 4, 5].map((n) => (
        <div key={n} className={`blob blob-${n}`} />
      ))}
    </div>
  );
}

// Along the bottom of the main column, in a row of its own: the sidebar's
// foot (Settings, the count of changes waiting to be sent) stays in sight,
// and the page above it shrinks rather than being covered (a bar laid over
// it took the clicks meant for whatever sat at the page's bottom edge).
function StatusLine({ text }: { text: string }) {
  const failed = text.startsWith('Sync failed');
  return (
    <div
      role="status"
      data-testid="sync-status"
      className={`status-line shrink-0 py-1 text-center text-xs text-white ${failed ? 'bg-danger/90' : 'bg-accent/90'}`}
    >
      {text}
    </div>
  );
}

export interface AppRootViewProps {
  services: FrameServices;
  jobs?: StartupJobs;
  closeSplashscreen?: () => Promise<unknown>;
}

const closeSplashWindow = () => invoke('close_splashscreen');

export function AppRootView({ services, jobs = startupJobs, closeSplashscreen = closeSplashWindow }: AppRootViewProps) {
  const [mounted, setMounted] = useState(false);
  const [migrationError, setMigrationError] = useState<unknown>(null);
  const [statusText, setStatusText] = useState<string | null>(null);
  const [addAccountOpen, setAddAccountOpen] = useState(false);
  const [paletteOpen, setPaletteOpen] = useState(false);
  const [shortcutsOpen, setShortcutsOpen] = useState(false);
  const [askOpen, setAskOpen] = useState(false);
  const [moveDialog, setMoveDialog] = useState<{ open: boolean; threadIds: string[] }>({ open: false, threadIds: [] });
  const sidebarCollapsed = useUiStore((s) => s.sidebarCollapsed);

  const composerOpen = useComposerStore((s) => s.isOpen);
  const composerTo = useComposerStore((s) => s.to);

  useRouteSelectionSync(services);
  useKeyboardShortcuts();
  useEffect(() => listenConnectivity(services, useUiStore.getState()), [services]);
  useEffect(() => listenFocusSync(services), [services]);
  useEffect(suppressNativeContextMenu, []);
  useEffect(
    () =>
      listenWindowEvents({
        togglePalette: () => setPaletteOpen((v) => !v),
        toggleShortcutsHelp: () => setShortcutsOpen((v) => !v),
        toggleAskInbox: () => setAskOpen((v) => !v),
        openMoveToFolder: (threadIds) => setMoveDialog({ open: true, threadIds }),
      }),
    [],
  );
  useEffect(() => listenTrayCheckMail(services), [services]);
  // Whenever local mail changed the unread count may have; it is pushed to
  // the badge only when it did.
  useEffect(() => {
    const recount = () => void services.updateUnreadBadge().catch(() => {});
    window.addEventListener('tamsel-sync-done', recount);
    return () => window.removeEventListener('tamsel-sync-done', recount);
  }, [services]);

  // Runs once for the page's life; the status listener is in place before the
  // first step ends, so no status of the first synchronisation is missed.
  // The page's services, jobs and host call never change during its life.
  const fixed = useRef({ services, jobs, closeSplashscreen });
  useEffect(() => {
    const { services, jobs, closeSplashscreen } = fixed.current;
    const line = createSyncStatusLine({
      setText: setStatusText,
      friendlyConnectionError: (text) => services.friendlyConnectionError(text),
      raiseSyncDone: () => window.dispatchEvent(new Event('tamsel-sync-done')),
      updateUnreadBadge: () => void services.updateUnreadBadge().catch(() => {}),
      startBackfill: (accountId) =>
        void services.backfillUncategorizedThreads(accountId).catch((e) => console.error('Backfill error:', e)),
    });
    const offStatus = services.onSyncStatus(line.handle);
    let unmounted = false;
    let mailtoUnlisten: (() => void) | null = null;
    const timers: ReturnType<typeof setTimeout>[] = [];

    void runStartupChain(services, jobs).then((result) => {
      mailtoUnlisten = result.mailtoUnlisten;
      if (unmounted) return mailtoUnlisten?.();
      timers.push(
        setTimeout(() => {
          setMigrationError(result.migrationError);
          setMounted(true);
          dismissSplash();
          void closeSplashscreen().catch(() => {});
        }, MOUNT_DELAY_MS),
      );
    });

    return () => {
      unmounted = true;
      timers.forEach(clearTimeout);
      offStatus();
      line.dispose();
      services.stopBackgroundSync();
      stopSnoozeChecker();
      stopScheduledSendChecker();
      stopFollowUpChecker();
      stopBundleChecker();
      stopQueueProcessor();
      stopAttachmentPreCache();
      stopUpdateChecker();
      services.stopBackupScheduler();
      void Promise.resolve(services.unregisterGlobalComposeShortcut()).catch(() => {});
      mailtoUnlisten?.();
    };
  }, []);

  useThemeApplication();

  if (!mounted) return <LoadingScreen />;
  if (migrationError !== null) return <StartupFailure error={migrationError} />;

  // The Composer and UndoSendToast come in through the engines.
  const { Composer, UndoSendToast } = engines;
  return (
    <div
      id="app-ready"
      className="flex h-full flex-col"
      data-add-account={addAccountOpen || undefined}
      data-palette={paletteOpen || undefined}
      data-shortcuts-help={shortcutsOpen || undefined}
      data-ask-inbox={askOpen || undefined}
      data-move-dialog={moveDialog.open || undefined}
      data-composer={composerOpen || undefined}
      data-composer-to={composerOpen ? composerTo.join(',') : undefined}
    >
      <OfflineBanner />
      <AnimatedBackground />
      <TitleBar />
      <ThreadDragDropProvider>
        <div className="flex min-h-0 flex-1">
          <ErrorBoundary name="Sidebar">
            <Sidebar collapsed={sidebarCollapsed} onAddAccount={() => setAddAccountOpen(true)} />
          </ErrorBoundary>
          <main className="flex min-w-0 flex-1 flex-col">
            <div className="flex min-h-0 flex-1 flex-col">
              <Outlet />
            </div>
            {statusText !== null && <StatusLine text={statusText} />}
          </main>
        </div>
      </ThreadDragDropProvider>
      {Composer && (
        <ErrorBoundary name="Composer">
          <Composer />
        </ErrorBoundary>
      )}
      {UndoSendToast && <UndoSendToast />}
      <UpdateToast />
      <ErrorBoundary name="CommandPalette">
        <CommandPalette isOpen={paletteOpen} onClose={() => setPaletteOpen(false)} />
      </ErrorBoundary>
      <ShortcutsHelpDialog isOpen={shortcutsOpen} onClose={() => setShortcutsOpen(false)} />
      <ErrorBoundary name="AskInbox">
        <AskInbox
          isOpen={askOpen}
          onClose={() => setAskOpen(false)}
          openThread={(threadId) => void navigateTo('all', { threadId })}
        />
      </ErrorBoundary>
      {addAccountOpen && (
        <ErrorBoundary name="AddAccountWizard">
          <AddAccountWizard
            onClose={() => setAddAccountOpen(false)}
            onSuccess={() => {
              setAddAccountOpen(false);
              void afterAccountAdded(services).catch((e) => console.error('After adding the account:', e));
            }}
          />
        </ErrorBoundary>
      )}
      <ErrorBoundary name="ContextMenuHost">
        <ContextMenuHost />
      </ErrorBoundary>
      <ErrorBoundary name="MoveToFolderDialog">
        <MoveToFolderDialog
          isOpen={moveDialog.open}
          threadIds={moveDialog.threadIds}
          onClose={() => setMoveDialog((d) => ({ ...d, open: false }))}
        />
      </ErrorBoundary>
    </div>
  );
}

// The root route's component.
export function AppRoot() {
  return <AppRootView services={frameServices} />;
}
