// The palette's commands. Wherever a command is also a shortcut action it
// names that action, so the palette and the keys run the same code.
import type { MessageTemplate } from '../engines';

export type PaletteRun =
  | { kind: 'action'; actionId: string }
  | { kind: 'navigate'; view: string }
  | { kind: 'closeThread' }
  | { kind: 'showTaskPanel' }
  | { kind: 'toggleTaskPanel' }
  | { kind: 'theme'; theme: 'light' | 'dark' | 'system' }
  | { kind: 'template'; template: MessageTemplate };

export interface PaletteCommand {
  id: string;
  label: string;
  shortcut?: string;
  category: string;
  run: PaletteRun;
  // Closes the palette before acting (the action may open something of its own).
  closeFirst?: boolean;
}

const go = (id: string, label: string, view: string, shortcut?: string): PaletteCommand => ({
  id,
  label,
  shortcut,
  category: 'Navigation',
  run: { kind: 'navigate', view },
});

export function buildPaletteCommands(view: string, templates: readonly MessageTemplate[]): PaletteCommand[] {
  return [
    go('go-inbox', 'Go to Inbox', 'inbox', 'g i'),
    go('go-starred', 'Go to Starred', 'starred', 'g s'),
    go('go-sent', 'Go to Sent', 'sent', 'g t'),
    go('go-drafts', 'Go to Drafts', 'drafts', 'g d'),
    go('go-snoozed', 'Go to Snoozed', 'snoozed'),
    go('go-trash', 'Go to Trash', 'trash'),
    go('go-all', 'Go to All Mail', 'all'),
    { id: 'compose', label: 'Compose New Email', shortcut: 'c', category: 'Actions', run: { kind: 'action', actionId: 'action.compose' } },
    { id: 'deselect', label: 'Close Thread', shortcut: 'Esc', category: 'Actions', run: { kind: 'closeThread' } },
    {
      id: 'spam',
      label: view === 'spam' ? 'Not Spam' : 'Report Spam',
      shortcut: '!',
      category: 'Actions',
      run: { kind: 'action', actionId: 'action.spam' },
      closeFirst: true,
    },
    { id: 'task-create', label: 'Create Task', category: 'Tasks', run: { kind: 'showTaskPanel' }, closeFirst: true },
    {
      id: 'task-extract',
      label: 'Create Task from Email (AI)',
      shortcut: 't',
      category: 'Tasks',
      run: { kind: 'action', actionId: 'action.createTaskFromEmail' },
      closeFirst: true,
    },
    { id: 'task-view', label: 'View Tasks', shortcut: 'g k', category: 'Tasks', run: { kind: 'navigate', view: 'tasks' } },
    { id: 'task-toggle-panel', label: 'Toggle Task Panel', category: 'Tasks', run: { kind: 'toggleTaskPanel' } },
    { id: 'ask-ai', label: 'Ask AI about your inbox', category: 'AI', run: { kind: 'action', actionId: 'app.askInbox' }, closeFirst: true },
    { id: 'toggle-sidebar', label: 'Toggle Sidebar', shortcut: 'Ctrl+Shift+E', category: 'Settings', run: { kind: 'action', actionId: 'app.toggleSidebar' } },
    { id: 'theme-light', label: 'Switch to Light Theme', category: 'Settings', run: { kind: 'theme', theme: 'light' } },
    { id: 'theme-dark', label: 'Switch to Dark Theme', category: 'Settings', run: { kind: 'theme', theme: 'dark' } },
    { id: 'theme-system', label: 'Use System Theme', category: 'Settings', run: { kind: 'theme', theme: 'system' } },
    ...templates.map(
      (template): PaletteCommand => ({
        id: `template-${template.id}`,
        label: `Insert: ${template.name}`,
        category: 'Templates',
        run: { kind: 'template', template },
      }),
    ),
  ];
}

export function filterCommands(commands: readonly PaletteCommand[], query: string): PaletteCommand[] {
  const q = query.toLowerCase();
  if (q === '') return [...commands];
  return commands.filter((c) => c.label.toLowerCase().includes(q) || c.category.toLowerCase().includes(q));
}

// Groups in the order of their first command.
export function groupCommands(commands: readonly PaletteCommand[]): [string, PaletteCommand[]][] {
  const groups = new Map<string, PaletteCommand[]>();
  for (const c of commands) groups.set(c.category, [...(groups.get(c.category) ?? []), c]);
  return [...groups];
}

export function moveSelection(index: number, key: 'ArrowDown' | 'ArrowUp', count: number): number {
  if (count === 0) return 0;
  return key === 'ArrowDown' ? Math.min(count - 1, index + 1) : Math.max(0, index - 1);
}
