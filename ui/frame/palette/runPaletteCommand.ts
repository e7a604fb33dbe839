import { runShortcutAction } from '../keys/shortcutActions';
import { openComposerFromOutside } from '../desktop/composerOpener';
import { closeThread, navigateTo } from '../router/navigation';
import { useUiStore } from '../stores/uiStore';
import type { PaletteRun } from './paletteCommands';

export async function runPaletteCommand(run: PaletteRun): Promise<void> {
  const ui = useUiStore.getState();
  switch (run.kind) {
    case 'action':
      return runShortcutAction(run.actionId);
    case 'navigate':
      return navigateTo(run.view);
    case 'closeThread':
      return closeThread();
    case 'showTaskPanel':
      return ui.setTaskSidebarVisible(true);
    case 'toggleTaskPanel':
      return ui.toggleTaskSidebar();
    case 'theme':
      return ui.setTheme(run.theme);
    case 'template':
      await openComposerFromOutside({ mode: 'new', to: [], subject: run.template.subject ?? '', bodyHtml: run.template.bodyHtml });
  }
}
