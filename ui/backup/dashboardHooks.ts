// The backup dashboard's openings for the restore wizard, the merge dialog and
// the server-storage purge dialog. Those dialogs live in their own modules and
// install themselves here at start-up; the dashboard only reads this registry,
// so neither side imports the other. Until a dialog is installed the button
// that opens it is not shown.
import { useSyncExternalStore, type ComponentType } from 'react';

export interface RestoreDialogProps {
  // The archive chosen in the history table; null lets the wizard ask for one.
  archivePath: string | null;
  // The account selected on the dashboard (the wizard's default target), or null.
  accountId: string | null;
  onClose: () => void;
  // Called once after a restore has finished, before or instead of onClose.
  onCompleted: () => void;
}

export interface MergeDialogProps {
  // The account selected on the dashboard, or null.
  accountId: string | null;
  onClose: () => void;
  // Called once after a merge has finished; the dashboard reloads its jobs.
  onCompleted: () => void;
}

export interface PurgeDialogProps {
  // The account whose server storage is cleaned; the button is disabled without one.
  accountId: string;
  onClose: () => void;
  // Called once after a purge has finished; the dashboard reloads its jobs.
  onCompleted: () => void;
}

export interface DashboardDialogs {
  restore: ComponentType<RestoreDialogProps>;
  merge: ComponentType<MergeDialogProps>;
  purge: ComponentType<PurgeDialogProps>;
}

export type DashboardDialogName = keyof DashboardDialogs;

const installed: { [K in DashboardDialogName]?: DashboardDialogs[K] } = {};
const listeners = new Set<() => void>();

function notify(): void {
  for (const listener of [...listeners]) listener();
}

// Installs the dialog under its name, replacing an earlier one. The returned
// function removes it again, but only while it is still the installed one.
export function installDashboardDialog<K extends DashboardDialogName>(
  name: K,
  component: DashboardDialogs[K],
): () => void {
  installed[name] = component;
  notify();
  return () => {
    if (installed[name] !== component) return;
    delete installed[name];
    notify();
  };
}

export function getDashboardDialog<K extends DashboardDialogName>(name: K): DashboardDialogs[K] | null {
  return installed[name] ?? null;
}

export function subscribeDashboardDialogs(listener: () => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

// The installed dialog, or null; a view re-renders when it is installed later.
export function useDashboardDialog<K extends DashboardDialogName>(name: K): DashboardDialogs[K] | null {
  return useSyncExternalStore(subscribeDashboardDialogs, () => getDashboardDialog(name));
}
